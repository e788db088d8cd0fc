// Reads the JSON objects of manifests and capability documents. Internal to the acl module.
// Every error names the document part it is about, e.g.
// "capability \"vekk-capability\": `webviews` must be a list of strings".
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace shell::acl::detail {

class ObjectReader {
 public:
  // `value` is borrowed and must outlive the reader.
  ObjectReader(const json::Value& value, std::string context);

  // The value must be an object whose keys are all in `known`, each at most once.
  Status check_keys(std::initializer_list<std::string_view> known) const;

  const json::Value* find(std::string_view key) const { return value_.find(key); }
  Result<std::string> required_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  // Absent reads as an empty list.
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optional_strings(std::string_view key) const;

  Error error(const std::string& text) const;
  const std::string& context() const noexcept { return context_; }

 private:
  const json::Value& value_;
  std::string context_;
};

// A list of strings, or an error naming `what`.
Result<std::vector<std::string>> read_strings(const json::Value& value, const ObjectReader& owner,
                                              std::string_view what);

}  // namespace shell::acl::detail
