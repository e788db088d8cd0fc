// Single instance: the first launch owns the identifier on the session bus (GApplication's
// uniqueness); a later launch hands its command line to the first one and ends with status 0
// once the first one's callback has run. Without a session bus every launch is its own instance.
// The later launch also hands over what its launcher gave it to end the launch feedback with (the
// startup notification id under X11, the activation token under Wayland), for the window that the
// first one presents in answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::services {

// Called in the running program, on the main thread, with the other
// launch's arguments, working folder and startup id: the one for this display (the activation
// token under Wayland, else the startup notification id; see WebviewWindow::set_startup_id),
// empty when the launch had none.
using SecondInstanceCallback =
    std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string& cwd,
                       const std::string& startup_id)>;

// A startup id that another launch sent, checked: at most kMaxStartupIdLength bytes of UTF-8
// without control characters; empty otherwise.
inline constexpr std::size_t kMaxStartupIdLength = 512;
std::string checked_startup_id(const char* id);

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
