/*
 * Scans the compiled-in table for an exact name and returns a fresh copy of the text with a
 * sourceURL trailer.
 */
#include "app/page_scripts.hpp"

namespace app::page_scripts {

std::optional<std::string> find(std::string_view name) {
  for (const auto& entry : all()) {
    if (entry.name == name) {
      std::string text(entry.text());
      text += "\n//# sourceURL=vekk://page_scripts/";
      text += name;
      text += ".js\n";
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace app::page_scripts
