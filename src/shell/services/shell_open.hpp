// The shell "open" service: pages open web, mail and telephone addresses with the desktop's
// default handler. The address comes from the page, so only those four kinds are accepted and
// nothing is ever run through a shell or a command line.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell::services {

// Whether the service opens `address`: an http, https, mailto or tel URL. The error says why not.
Status check_openable(std::string_view address);

class ShellOpen final : public Service {
 public:
  std::string_view name() const override { return "shell"; }
  bool on_command(std::string_view command, Invocation& call) override;
};

}  // namespace shell::services
