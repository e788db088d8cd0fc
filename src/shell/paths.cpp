#include "shell/paths.hpp"

#include <glib.h>

#include "shell/cache_home.hpp"

namespace shell {
namespace {

Result<std::filesystem::path> absolute_dir(const char* dir, const char* what) {
  if (!dir || !*dir) return Error(ErrorKind::NotFound, std::string("unknown path: ") + what);
  std::filesystem::path p(dir);
  if (!p.is_absolute())
    return Error(ErrorKind::NotFound, std::string("unknown path: ") + what + " is not absolute");
  return p;
}

}  // namespace

Result<std::filesystem::path> PathResolver::data_home_dir() const {
  return absolute_dir(g_get_user_data_dir(), "data home");
}

Result<std::filesystem::path> PathResolver::app_data_dir() const {
  auto base = data_home_dir();
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> PathResolver::app_config_dir() const {
  auto base = absolute_dir(g_get_user_config_dir(), "config home");
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> PathResolver::app_cache_dir() const {
  // The user's cache home, not this process's own (see cache_home.hpp).
  auto base = cache_home::user_cache_home();
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> PathResolver::download_dir() const {
  // A user without a download entry in the XDG user-dirs gets "Downloads" in the home folder, the
  // name the user-dirs give it by default, rather than a failure of every download.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
    return absolute_dir(dir, "download folder");
  auto home = home_dir();
  if (!home) return home;
  return *home / "Downloads";
}

Result<std::filesystem::path> PathResolver::home_dir() const {
  // $HOME as the session set it. GLib would fall back to the user database when it is unset,
  // but a session without HOME is broken, and the other folders derived from it would not agree
  // with what other programs of the session use.
  const char* home = g_getenv("HOME");
  if (!home) return Error(ErrorKind::NotFound, "unknown path: home folder (HOME is not set)");
  if (!*home) return Error(ErrorKind::NotFound, "unknown path: home folder (HOME is empty)");
  return absolute_dir(home, "home folder");
}

}  // namespace shell
