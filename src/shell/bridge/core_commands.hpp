// The shell's own commands that pages can reach: "plugin:window|..." acts on the calling window
// and "plugin:webview|..." on its web view. Whether a page may call them is the permission
// authority's decision, made before these run.
#pragma once

#include <string_view>

#include "shell/app.hpp"

namespace shell::bridge {

// Returns false when `interface` has no such command.
bool handle_core_command(std::string_view interface, std::string_view command, Invocation& call);

}  // namespace shell::bridge
