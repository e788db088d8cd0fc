/*
 * Assembles the package information from a product name and version text, refusing an empty name
 * and passing on the parser's error for a bad version.
 */
#include "app/context/package.hpp"

namespace app::context {

namespace {

constexpr std::string_view kAuthors = "The Vekk developers";
constexpr std::string_view kDescription =
    "A web site as a desktop application, with native windows, notifications and a tray.";

}  // namespace

shell::Result<PackageInfo> package_info(std::string_view product_name,
                                        std::string_view version_text) {
  if (product_name.empty()) {
    return shell::Error(shell::ErrorKind::InvalidInput, "the product name is empty");
  }
  auto version = SemVer::parse(version_text);
  if (!version) return std::move(version).error();
  // crate_name is not set here and keeps the default from its declaration.
  PackageInfo info;
  info.name = std::string(product_name);
  info.version = std::move(version).value();
  info.authors = std::string(kAuthors);
  info.description = std::string(kDescription);
  return info;
}

}  // namespace app::context
