// Where downloads go and what the user is told about them: the download folder from the
// configuration, safe file names that never overwrite an existing file, the four toast texts in
// English or Chinese, and the toast itself, shown in the page through its `vekkToast`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/core/result.hpp"

namespace app::download {

// Indexes the two message tables; the values are fixed.
enum class DownloadMessageKind : std::uint8_t {
  Start = 0,
  Success = 1,
  Failed = 2,
  CannotSave = 3
};

// The download folder of the application's configuration (`download_dir`), created with its
// parents when missing. Errors are texts for the page.
shell::Result<std::filesystem::path> get_download_dir(const shell::AppHandle& app);

// The same folder without creating it (it may not exist).
shell::Result<std::filesystem::path> find_download_dir(const shell::AppHandle& app);

// The same rules for a given setting, with the user's folders supplied by the caller.
using FolderLookup = std::function<shell::Result<std::filesystem::path>()>;
enum class Folder { Create, Find };
shell::Result<std::filesystem::path> download_dir_for(std::string_view setting,
                                                      const FolderLookup& system_download_dir,
                                                      const FolderLookup& home_dir,
                                                      Folder action = Folder::Create);

// The last segment (split at "/" and "\") that is not blank, trimmed, with control and
// bidirectional formatting characters made "_", without leading dots and without trailing dots
// and white space; "download" when nothing is left.
std::string sanitize_download_filename(std::string_view name);

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `name` cut to at most `max_bytes` bytes at the end of a whole UTF-8 character (a stray byte
// counts as one), keeping its tail: the extension (up to 32 bytes with its dot; a longer one is
// no extension) and a numeric "-N" before it, so that a shortened free name keeps its number. A
// name that fits is returned as it is.
std::string shorten_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

// The next name of the free-name rule below for `path`, whether or not it exists: "a.pdf" gives
// "a-1.pdf", "x-41.zip" gives "x-42.zip"; a number that cannot grow gives `path` itself.
std::string next_file_name(std::string_view path);

// The first path that names no directory entry yet (a symbolic link, even a dangling one, is an
// entry): the given one, or its name with "-1", "-2" ... (or the
// next number after an existing numeric suffix) before the extension.
std::string check_file_or_append(std::string_view path);

// The toast text of `kind`. A given language decides alone; else the first of LANG, LC_ALL,
// LC_MESSAGES and LANGUAGE that is set.
std::string get_download_message_with_lang(DownloadMessageKind kind,
                                           std::optional<std::string> language);

// True when the language text selects the Chinese texts (starts with "zh", or contains "CN", "TW"
// or "HK"; case-sensitive).
bool is_chinese_language(std::string_view language);

// Shows `message` in the window's page through `vekkToast`; does not wait for the page.
void show_toast(const shell::WebviewWindow& window, std::string_view message);

}  // namespace app::download
