// The page scripts compiled into the program (page_scripts/<name>.js), found by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::page_scripts {

struct Entry {
  std::string_view name;
  std::string_view (*text)() noexcept;
};

const std::vector<Entry>& all();

// The script's text with a source name, so that errors in the page console point at the real
// file; none when the program has no script of that name.
std::optional<std::string> find(std::string_view name);

}  // namespace app::page_scripts
