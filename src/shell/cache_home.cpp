/*
 * Keeps the session's cache home apart from the one this process switches to. The first use of
 * original() records the session's value, and confine() triggers that through user_cache_home()
 * before it overwrites the variable. The remaining functions read the record to build environments
 * for programs started for the user. The switch holds only if GLib has not yet cached its own
 * answer, so confine() compares afterwards and puts the variable back on a mismatch.
 */
#include "shell/cache_home.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace shell::cache_home {
namespace {

struct Original {
  std::once_flag once;
  std::optional<std::string> variable;  // XDG_CACHE_HOME as the session set it, if at all
  Result<std::filesystem::path> home = Error(ErrorKind::NotFound, "unknown path: cache home");
};

Original& original() {
  static Original state;
  std::call_once(state.once, [] {
    // Reads the variable directly, since g_get_user_cache_dir() would make GLib settle on the
    // user's folder before confine() could change it.
    if (const char* value = g_getenv("XDG_CACHE_HOME")) state.variable = value;
    // GLib's rule: a non-empty XDG_CACHE_HOME, else ".cache" in the home folder.
    std::filesystem::path home;
    // A variable that is set but empty falls through to HOME, yet stays recorded, so it is later
    // restored as empty and not as unset. With HOME at "/home/u" the result is "/home/u/.cache".
    if (state.variable && !state.variable->empty()) {
      home = *state.variable;
    } else if (const char* folder = g_getenv("HOME"); folder && *folder) {
      home = std::filesystem::path(folder) / ".cache";
    }
    // When neither variable gave a folder, home is empty, which is not absolute, so this case
    // becomes an error too.
    if (home.is_absolute())
      state.home = home;
    else
      state.home = Error(ErrorKind::NotFound, "unknown path: cache home is not absolute");
  });
  return state;
}

}  // namespace

Result<std::filesystem::path> user_cache_home() { return original().home; }

Status confine(const std::string& identifier) {
  auto user = user_cache_home();
  if (!user) return std::move(user).error();
  const std::filesystem::path own = *user / identifier;
  // Runs before the variable changes, so a failure here leaves the environment alone. An existing
  // folder counts as success.
  if (g_mkdir_with_parents(own.c_str(), 0700) != 0)
    return Error(ErrorKind::Io, "cannot create " + own.string() + ": " + std::strerror(errno));
  g_setenv("XDG_CACHE_HOME", own.c_str(), TRUE);
  // GLib keeps the first value it read; one read before this call stands.
  if (own != std::filesystem::path(g_get_user_cache_dir())) {
    if (original().variable)
      g_setenv("XDG_CACHE_HOME", original().variable->c_str(), TRUE);
    else
      g_unsetenv("XDG_CACHE_HOME");
    return Error(ErrorKind::Other, "the cache home was read before it could be set");
  }
  return {};
}

std::vector<std::string> user_environment() {
  std::vector<std::string> environment;
  gchar** current = g_get_environ();
  for (gchar** entry = current; entry && *entry; ++entry) {
    // The process's own entry is dropped here and the session's added after the loop, so the list
    // never carries both.
    if (g_str_has_prefix(*entry, "XDG_CACHE_HOME=")) continue;
    environment.emplace_back(*entry);
  }
  g_strfreev(current);
  if (original().variable) environment.push_back("XDG_CACHE_HOME=" + *original().variable);
  return environment;
}

void give_user_cache_home(GAppLaunchContext* context) {
  if (original().variable)
    g_app_launch_context_setenv(context, "XDG_CACHE_HOME", original().variable->c_str());
  else
    g_app_launch_context_unsetenv(context, "XDG_CACHE_HOME");
}

}  // namespace shell::cache_home
