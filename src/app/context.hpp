// The application context: the build-time data that startup hands to the shell (its
// configuration values, package information, icons, asset table and the permission authority).
// Made once, from constant data, on the context-creation thread.
#pragma once

#include <memory>

#include "app/context/assets.hpp"
#include "app/context/package.hpp"
#include "shell/context.hpp"
#include "shell/core/shell_config.hpp"

namespace app {

struct AppContext {
  shell::Context shell;
  shell::ShellConfig config;
  app::context::PackageInfo package;
};

// Never fails on this build's constant data; a failure on it would be a broken build, and it
// stops the process with the thread's panic report.
AppContext build_generated_context(app::context::AssetTable assets);

}  // namespace app
