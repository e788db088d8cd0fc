/*
 * Answers pages that ask for a known folder or want a path text worked on. path_command reads the
 * arguments, calls base_directory or a path_text function, and answers with a JSON string, or with
 * a JSON boolean for is_absolute. base_directory gathers its folders from GLib, the application's
 * PathResolver, cache_home and the running executable's link. A folder that cannot be determined
 * travels back as an error and becomes the text of the rejection.
 */
#include "shell/bridge/path_commands.hpp"

#include <glib.h>

#include "shell/cache_home.hpp"
#include "shell/core/args.hpp"
#include "shell/core/json.hpp"
#include "shell/core/path_text.hpp"

namespace shell::bridge {
namespace {

Result<std::filesystem::path> absolute(const char* dir, const char* what) {
  // GLib returns null for a special folder that is not configured, so null is tested before the
  // first character is read. An empty or relative text fails the second test and gives the same
  // error.
  if (!dir || dir[0] != '/')
    return Error(ErrorKind::NotFound, std::string("unknown path: ") + what);
  return std::filesystem::path(dir);
}

Result<std::filesystem::path> special(GUserDirectory which, const char* what) {
  return absolute(g_get_user_special_dir(which), what);
}

Result<std::filesystem::path> below(Result<std::filesystem::path> base, const char* rest) {
  if (!base) return base;
  // rest must be relative, since the path operator would let an absolute one replace the base.
  // With "/home/u" and ".local/bin" the result is "/home/u/.local/bin".
  return *base / rest;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  // The error_code overload reports a failure without throwing, and the folder then falls back to
  // "/". A link to "/opt/app/bin/tool" gives "/opt/app/bin".
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("/") : exe.parent_path();
}

void answer_text(Invocation& call, const Result<std::string>& text) {
  if (text) {
    call.resolve(json::quote(*text));
  } else {
    call.reject(text.error().text());
  }
}

}  // namespace

Result<std::filesystem::path> base_directory(const PathResolver& paths, std::int64_t directory) {
  // The numbers come from page scripts, so they are an interface: renumbering a case would hand
  // pages a different folder without any error. Values outside 1 to 23, zero and negatives
  // included, reach the default.
  switch (directory) {
    case 1:
      return special(G_USER_DIRECTORY_MUSIC, "audio folder");
    case 2:
      // GLib is not asked here, because after confine() it reports the application's own cache
      // folder and not the user's.
      return cache_home::user_cache_home();
    case 3:
      return absolute(g_get_user_config_dir(), "config home");
    case 4:
    case 5:
      return absolute(g_get_user_data_dir(), "data home");
    case 6:
      return special(G_USER_DIRECTORY_DOCUMENTS, "documents folder");
    case 7:
      return paths.download_dir();
    case 8:
      return special(G_USER_DIRECTORY_PICTURES, "pictures folder");
    case 9:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public folder");
    case 10:
      return special(G_USER_DIRECTORY_VIDEOS, "videos folder");
    case 11:
      return executable_dir();
    case 12:
      return absolute(g_get_tmp_dir(), "temporary folder");
    case 13:
      return paths.app_config_dir();
    case 14:
    case 15:
      return paths.app_data_dir();
    case 16:
      return paths.app_cache_dir();
    case 17:
      return below(paths.app_data_dir(), "logs");
    case 18:
      return special(G_USER_DIRECTORY_DESKTOP, "desktop folder");
    case 19:
      return below(paths.home_dir(), ".local/bin");
    case 20:
      return below(absolute(g_get_user_data_dir(), "data home"), "fonts");
    case 21:
      return paths.home_dir();
    case 22:
      return absolute(g_get_user_runtime_dir(), "runtime folder");
    case 23:
      return special(G_USER_DIRECTORY_TEMPLATES, "templates folder");
    default:
      return Error(ErrorKind::InvalidInput, "unknown base directory " + std::to_string(directory));
  }
}

bool path_command(std::string_view command, Invocation& call) {
  const std::string key = "plugin:path|" + std::string(command);
  const json::Value& args = call.args();
  // These readers are lambdas so that arguments are read only once the command is known. An
  // unknown command thus returns false without an argument error having answered the call.
  auto text = [&](std::string_view name) { return args::get<std::string>(args, key, name); };
  auto list = [&]() { return args::get<std::vector<std::string>>(args, key, "paths"); };

  if (command == "resolve_directory") {
    auto directory = args::get<std::int64_t>(args, key, "directory");
    // The comma answers the call first and then returns true, meaning the command was recognised
    // even though it failed.
    if (!directory) return call.reject(directory.error().text()), true;
    auto rest = args::get<std::optional<std::string>>(args, key, "path");
    if (!rest) return call.reject(rest.error().text()), true;
    auto base = base_directory(call.app().path(), *directory);
    if (!base) return call.reject(base.error().text()), true;
    std::string path = base->string();
    // No path, or an empty one, leaves the folder itself as the answer.
    if (*rest && !(*rest)->empty()) {
      // The page names something inside the folder; it cannot name another place through it.
      std::string inner = path_text::normalize(**rest);
      // Only the start of the text is tested, so this depends on normalize having folded inner
      // ".." parts first; testing the raw text would miss "a/../../b". A name such as "..data"
      // passes, because a slash must follow the dots.
      if (path_text::is_absolute(inner) || inner == ".." || inner.starts_with("../"))
        return call.reject("Path must stay inside the folder: " + **rest), true;
      path = path_text::join({path, inner});
    }
    answer_text(call, path);
  } else if (command == "resolve" || command == "join") {
    auto parts = list();
    if (!parts) return call.reject(parts.error().text()), true;
    answer_text(call, command == "join" ? path_text::join(*parts) : path_text::resolve(*parts));
  } else if (command == "normalize" || command == "dirname" || command == "extname" ||
             command == "is_absolute") {
    auto path = text("path");
    if (!path) return call.reject(path.error().text()), true;
    // Exactly one of these four tests matches, as the enclosing condition admits only these names.
    // A name added there without its own line here would return true with no answer given.
    if (command == "normalize") answer_text(call, path_text::normalize(*path));
    if (command == "dirname") answer_text(call, path_text::dirname(*path));
    if (command == "extname") answer_text(call, path_text::extname(*path));
    if (command == "is_absolute") call.resolve(path_text::is_absolute(*path) ? "true" : "false");
  } else if (command == "basename") {
    auto path = text("path");
    if (!path) return call.reject(path.error().text()), true;
    auto ext = args::get<std::optional<std::string>>(args, key, "ext");
    if (!ext) return call.reject(ext.error().text()), true;
    answer_text(call, path_text::basename(*path, ext->value_or("")));
  } else {
    return false;
  }
  return true;
}

}  // namespace shell::bridge
