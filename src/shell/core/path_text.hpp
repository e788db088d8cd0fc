// Path texts as the pages' path commands work with them: POSIX paths, "/" as the separator.
// Pure functions of their arguments (resolve reads the working folder).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace shell::path_text {

// "." and ".." folded, repeated separators merged; an empty text is ".". A trailing separator is
// kept, as the page's path libraries do.
std::string normalize(std::string_view path);
// The parts joined with "/" and normalised; empty parts are skipped.
std::string join(const std::vector<std::string>& parts);
// From the working folder, each part applied in turn (an absolute one starts over); always
// absolute and normalised, without a trailing separator.
std::string resolve(const std::vector<std::string>& parts);
bool is_absolute(std::string_view path);
// The folder part; an error for a path that has none ("/", "", "name").
Result<std::string> dirname(std::string_view path);
// The extension without the dot; an error when the last part has none.
Result<std::string> extname(std::string_view path);
// The last part, without `ext` when it ends with it (and is more than it); an error for "/" and "".
Result<std::string> basename(std::string_view path, std::string_view ext);

}  // namespace shell::path_text
