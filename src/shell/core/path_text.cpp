/*
 * Cleans, joins and takes apart slash-separated paths as text, without asking whether they exist.
 * `join` and `resolve` build one string and pass it through `normalize`, which folds the parts
 * that `split` yields. `dirname`, `extname` and `basename` cut the text as given, so dots inside
 * it stay. The working folder is the one outside input, read when `resolve` meets no absolute
 * part.
 */
#include "shell/core/path_text.hpp"

#include <unistd.h>

#include <climits>

namespace shell::path_text {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The last part of the path, trailing separators ignored.
std::string_view last_part(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // Only a named part can be taken back: "a/../b" becomes "b", while "../.." must stay two
      // climbs.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb above its start; "/" cannot
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // Only a relative path can end up empty: "a/.." reads "." and "a/../" reads "./".
  if (out.empty()) return trailing ? "./" : ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // An absolute part does not start over here: "a" and "/b" give "a/b".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
  std::string path;
  // Walks backwards and stops at the last absolute part, as nothing before it matters: "/a", "/b",
  // "c" give "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(path); ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
  }
  if (!is_absolute(path)) {
    char cwd[PATH_MAX];
    // "/" stands in when the working folder cannot be read, which keeps the result absolute.
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
    path = path.empty() ? base : base + "/" + path;
  }
  std::string out = normalize(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Result<std::string> dirname(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  if (trimmed == "/" || trimmed.empty() || slash == std::string_view::npos)
    return Error(ErrorKind::InvalidInput,
                 "Couldn't get the parent directory of " + std::string(path));
  std::string_view parent = trimmed.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // An empty parent means the only slash was the leading one: "/a" gives "/".
  return std::string(parent.empty() ? "/" : parent);
}

Result<std::string> extname(std::string_view path) {
  std::string_view name = last_part(path);
  std::size_t dot = name.rfind('.');
  // Neither a leading nor a final dot starts an extension: ".profile" and "a." fail, "a.tar.gz"
  // gives "gz".
  if (name == "/" || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return Error(ErrorKind::InvalidInput, "Couldn't get the extension of " + std::string(path));
  return std::string(name.substr(dot + 1));
}

Result<std::string> basename(std::string_view path, std::string_view ext) {
  std::string_view name = last_part(path);
  if (name.empty() || name == "/" || name == "." || name == "..")
    return Error(ErrorKind::InvalidInput, "Couldn't get the base name of " + std::string(path));
  // A name equal to `ext` stays whole, so the result is never empty.
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
    name.remove_suffix(ext.size());
  return std::string(name);
}

}  // namespace shell::path_text
