// The package information of the application context: the product's name, its version as a
// semantic version (semver.org 2.0.0), and the fixed texts that describe the application
// template.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace app::context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+"; empty when the version has none.
  std::string pre_release;
  std::string build_metadata;

  // Accepts exactly "MAJOR.MINOR.PATCH[-PRE][+BUILD]": no surrounding blanks, no "v" prefix, no
  // leading zeros in numbers or numeric pre-release identifiers, no empty identifiers, only ASCII
  // letters, digits and "-" in identifiers, and numbers that fit 64 bits.
  static shell::Result<SemVer> parse(std::string_view text);

  std::string to_string() const;

  // Equality is identity: the same numbers, pre-release and build metadata.
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name = "vekk";
};

// The package information of this program: `product_name` as the name, `version_text` parsed as
// a semantic version, and the template's fixed authors and description.
shell::Result<PackageInfo> package_info(std::string_view product_name,
                                        std::string_view version_text);

}  // namespace app::context
