// Single instance: the first launch owns the identifier on the session bus (GApplication's
// uniqueness); a later launch hands its command line to the first one and ends with status 0
// once the first one's callback has run. Without a session bus every launch is its own instance.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::services {

// Called in the running program, on a worker thread of the async runtime, with the other
// launch's arguments and working folder.
using SecondInstanceCallback =
    std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string&)>;

class SingleInstance final : public Service {
 public:
  explicit SingleInstance(SecondInstanceCallback callback);
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  // In a later launch this does not return: the process ends with the first one's answer.
  Status initialize(AppHandle& app) override;
  void before_restart() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace shell::services
