// The cache home (XDG_CACHE_HOME) of this process. The engine lends its sandboxed web processes
// the whole cache home that GLib reports in this process, read-write, so that their font, shader
// and media caches persist; the user's cache home holds other programs' caches (signed-in
// sessions, tokens) too. This process therefore takes the application's own cache folder as its
// cache home, and programs started for the user get the user's cache home back.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace shell::cache_home {

// The user's cache home as the session gave it ($XDG_CACHE_HOME, else $HOME/.cache), read
// before confine() changed it; an error when neither is an absolute path.
Result<std::filesystem::path> user_cache_home();

// Makes the folder `identifier` in the user's cache home this process's cache home (created when
// missing), before GLib or the engine has read it. Returns why it could not, with nothing changed.
// Main thread, once, before the toolkit starts.
Status confine(const std::string& identifier);

// The environment for a program started for the user: this process's, with the user's own cache
// home.
std::vector<std::string> user_environment();

// Gives the programs that `context` launches the user's own cache home.
void give_user_cache_home(GAppLaunchContext* context);

}  // namespace shell::cache_home
