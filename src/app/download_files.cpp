#include "app/download_files.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "app/config.hpp"
#include "shell/core/text.hpp"

namespace app::download {
namespace {

using shell::text::decode_utf8;
using shell::text::is_unicode_space;
using shell::text::is_valid_utf8;
using shell::text::trim_unicode_space;

constexpr std::array<std::string_view, 4> kEnglish = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed~",
    "Cannot save to the download directory~",
};

constexpr std::array<std::string_view, 4> kChinese = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败~",
    "无法保存到下载目录~",
};

// The free-name test: any directory entry counts as taken, a symbolic link too (also a dangling
// one, which the exclusive create would refuse all the same). A path with a NUL names no file.
bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Characters that would let a file name lie about itself or break a line that shows it: control
// characters (C0, DEL, C1), the two line separators, and the bidirectional formatting marks,
// embeddings, overrides and isolates (so "report" + U+202E + "fdp.exe" cannot read as a PDF).
bool is_unsafe_name_char(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_name_edge_char(char32_t c) { return c == '.' || is_unicode_space(c); }

// The longest extension, with its dot, that a shortened name keeps.
constexpr std::size_t kMaxKeptExtension = 32;

// An unsigned 32-bit decimal number: one or more ASCII digits after an optional "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

shell::Result<std::filesystem::path> download_dir_for(std::string_view setting,
                                                      const FolderLookup& system_download_dir,
                                                      const FolderLookup& home_dir, Folder action) {
  std::filesystem::path folder;
  if (setting.empty()) {
    auto dir = system_download_dir();
    if (!dir) return shell::Error(dir.error().kind, dir.error().text());
    folder = *dir;
  } else {
    if (setting == "~" || setting.rfind("~/", 0) == 0) {
      auto home = home_dir();
      if (!home) return shell::Error(home.error().kind, home.error().text());
      std::string_view rest = setting.size() > 2 ? setting.substr(2) : std::string_view();
      if (!rest.empty() && rest.front() == '/')
        return shell::Error(shell::ErrorKind::InvalidInput,
                            "Download directory after ~/ must be relative to the home directory");
      folder = rest.empty() ? *home : *home / std::string(rest);
    } else {
      folder = std::string(setting);
    }
    if (!folder.string().starts_with("/") || setting.find('\0') != std::string_view::npos)
      return shell::Error(shell::ErrorKind::InvalidInput,
                          "Download directory must be an absolute path or ~/path");
  }
  if (action == Folder::Find) return folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && !std::filesystem::is_directory(folder, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec)
    return shell::Error(shell::ErrorKind::Io, "Cannot create download directory " +
                                                  folder.string() + ": " + ec.message());
  return folder;
}

namespace {

shell::Result<std::filesystem::path> app_download_dir(const shell::AppHandle& app, Folder action) {
  auto state = app.try_state<app::config::MultiWindowState>();
  if (!state) return shell::Error(shell::ErrorKind::NotFound, "Missing app download configuration");
  const shell::PathResolver& paths = app.path();
  return download_dir_for(
      state->app_config.download_dir, [&] { return paths.download_dir(); },
      [&] { return paths.home_dir(); }, action);
}

}  // namespace

shell::Result<std::filesystem::path> get_download_dir(const shell::AppHandle& app) {
  return app_download_dir(app, Folder::Create);
}

shell::Result<std::filesystem::path> find_download_dir(const shell::AppHandle& app) {
  return app_download_dir(app, Folder::Find);
}

std::string sanitize_download_filename(std::string_view name) {
  // Walk the segments from the last to the first; the first one that is not blank decides.
  std::string_view segment;
  std::size_t end = name.size();
  for (;;) {
    std::size_t cut = end == 0 ? std::string_view::npos : name.find_last_of("/\\", end - 1);
    std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    segment = trim_unicode_space(name.substr(begin, end - begin));
    if (!segment.empty() || cut == std::string_view::npos) break;
    end = cut;
  }
  // Unsafe characters become "_"; leading dots go, so that a download never lands as a hidden
  // file, and trailing dots and white space go too, which some programs drop when they show or
  // open the name. "." and ".." come out empty.
  std::string safe;
  std::vector<std::pair<std::size_t, char32_t>> marks;  // where each character starts
  for (std::size_t i = 0; i < segment.size();) {
    char32_t c = 0;
    std::size_t n = decode_utf8(segment, i, c);
    if (n == 0) {
      marks.emplace_back(safe.size(), 0xFFFD);
      safe.push_back(segment[i++]);  // a stray byte is kept as it is
      continue;
    }
    marks.emplace_back(safe.size(), is_unsafe_name_char(c) ? U'_' : c);
    if (is_unsafe_name_char(c))
      safe.push_back('_');
    else
      safe.append(segment.substr(i, n));
    i += n;
  }
  std::size_t first = 0, last = marks.size();
  while (first < last && is_name_edge_char(marks[first].second)) ++first;
  while (last > first && is_name_edge_char(marks[last - 1].second)) --last;
  if (first == last) return "download";
  std::size_t from = marks[first].first;
  std::size_t to = last == marks.size() ? safe.size() : marks[last].first;
  return safe.substr(from, to - from);
}

std::string next_file_name(std::string_view given) {
  std::string path(given);
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return path;

  std::size_t dot = file.rfind('.');
  bool has_extension = dot != std::string::npos && dot != 0;
  std::string stem = has_extension ? file.substr(0, dot) : file;
  std::string extension = has_extension ? file.substr(dot + 1) : std::string();

  std::string new_stem;
  std::size_t dash = stem.rfind('-');
  std::optional<std::uint32_t> number;
  if (dash != std::string::npos) number = parse_u32(std::string_view(stem).substr(dash + 1));
  if (number) {
    if (*number == 0xFFFFFFFFu) return path;
    new_stem = stem.substr(0, dash) + "-" + std::to_string(*number + 1);
  } else {
    new_stem = stem + "-1";
  }
  return parent + (has_extension ? new_stem + "." + extension : new_stem);
}

std::string check_file_or_append(std::string_view given) {
  std::string path(given);
  while (path_exists(path)) {
    std::string next = next_file_name(path);
    if (next == path) return std::string(given);
    path = std::move(next);
  }
  return path;
}

std::string shorten_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // The tail that is kept: the extension, and a numeric suffix before it.
  std::size_t tail = name.size();
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && name.size() - dot <= kMaxKeptExtension)
    tail = dot;
  std::size_t dash = name.substr(0, tail).rfind('-');
  if (dash != std::string_view::npos && dash != 0 &&
      parse_u32(name.substr(dash + 1, tail - dash - 1)))
    tail = dash;
  if (name.size() - tail >= max_bytes) tail = name.size();  // nothing of the head would be left
  std::size_t budget = max_bytes - (name.size() - tail);
  // The head up to the last whole character that fits.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < tail;) {
    char32_t c = 0;
    std::size_t n = decode_utf8(name, i, c);
    if (n == 0) n = 1;
    if (i + n > budget) break;
    i += n;
    cut = i;
  }
  return std::string(name.substr(0, cut)) + std::string(name.substr(tail));
}

bool is_chinese_language(std::string_view language) {
  return language.starts_with("zh") || language.find("CN") != std::string_view::npos ||
         language.find("TW") != std::string_view::npos ||
         language.find("HK") != std::string_view::npos;
}

std::string get_download_message_with_lang(DownloadMessageKind kind,
                                           std::optional<std::string> language) {
  if (!language) {
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
      const char* value = std::getenv(name);
      if (value && is_valid_utf8(value)) {
        language = value;
        break;
      }
    }
  }
  bool chinese = language && is_chinese_language(*language);
  return std::string((chinese ? kChinese : kEnglish)[static_cast<std::size_t>(kind)]);
}

void show_toast(const shell::WebviewWindow& window, std::string_view message) {
  // The callers pass only the texts of the message tables, which hold no quote, backslash or
  // line break, so the text is placed in the string literal as it is. The toast is called as a
  // property of the window: a bare name would reach a site's own top-level `let` of that name.
  std::string script = "window.vekkToast(\"";
  script.append(message);
  script += "\");";
  if (auto status = window.eval(std::move(script)); !status)
    std::fprintf(stderr, "[Vekk] Failed to show toast: %s\n", status.error().text().c_str());
}

}  // namespace app::download
