/*
 * Gives typed access to the members of one JSON object and turns a wrong type into an error that
 * starts with the reader's context. A caller runs `check_keys` first, which proves the value is an
 * object without repeated keys, and then fetches members by name. Getters for optional members
 * keep three outcomes apart: an error, an absent member and a value.
 */
#include "shell/core/acl/document_reader.hpp"

#include <algorithm>
#include <utility>

namespace shell::acl::detail {

ObjectReader::ObjectReader(const json::Value& value, std::string context)
    : value_(value), context_(std::move(context)) {}

Error ObjectReader::error(const std::string& text) const {
  return Error(ErrorKind::InvalidData, context_ + ": " + text);
}

Status ObjectReader::check_keys(std::initializer_list<std::string_view> known) const {
  // Must come first, since `members()` is meaningful only for an object.
  if (!value_.is_object()) return error("expected an object, found " + value_.describe());
  const auto& members = value_.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& key = members[i].key;
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      return error("unknown key `" + key + "`");
    }
    // Compares with earlier members only, so a repeat is reported at its second appearance: for
    // keys a, b, a the match is found at i = 2, j = 0. The quadratic cost is small because a key
    // outside the short known list has already ended the loop.
    for (std::size_t j = 0; j < i; ++j) {
      if (members[j].key == key) return error("duplicate key `" + key + "`");
    }
  }
  return {};
}

Result<std::string> ObjectReader::required_string(std::string_view key) const {
  // Builds on the optional getter, so a wrong type is reported as such and "missing key" is left
  // for true absence.
  auto text = optional_string(key);
  if (!text) return std::move(text).error();
  if (!text->has_value()) return error("missing key `" + std::string(key) + "`");
  return std::move(**text);
}

Result<std::optional<std::string>> ObjectReader::optional_string(std::string_view key) const {
  const json::Value* member = find(key);
  if (member == nullptr) return std::optional<std::string>();
  // A member that is present but null is not a string and fails here; it does not count as absent.
  if (!member->is_string()) {
    return error("`" + std::string(key) + "` must be a string, found " + member->describe());
  }
  return std::optional<std::string>(member->as_string());
}

Result<std::optional<bool>> ObjectReader::optional_bool(std::string_view key) const {
  const json::Value* member = find(key);
  if (member == nullptr) return std::optional<bool>();
  if (!member->is_bool()) {
    return error("`" + std::string(key) + "` must be a boolean, found " + member->describe());
  }
  return std::optional<bool>(member->as_bool());
}

Result<std::vector<std::string>> ObjectReader::strings(std::string_view key) const {
  const json::Value* member = find(key);
  if (member == nullptr) return std::vector<std::string>();
  return read_strings(*member, *this, "`" + std::string(key) + "`");
}

Result<std::optional<std::vector<std::string>>> ObjectReader::optional_strings(
    std::string_view key) const {
  const json::Value* member = find(key);
  // Absence stays distinct from an empty list because platform lists depend on it: absent means
  // every platform, while `[]` means none.
  if (member == nullptr) return std::optional<std::vector<std::string>>();
  auto list = read_strings(*member, *this, "`" + std::string(key) + "`");
  if (!list) return std::move(list).error();
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Result<std::vector<std::string>> read_strings(const json::Value& value, const ObjectReader& owner,
                                              std::string_view what) {
  // The owner builds the errors, so they carry its context. One item of another type rejects the
  // whole list, and an empty array gives an empty vector.
  if (!value.is_array()) {
    return owner.error(std::string(what) + " must be a list of strings, found " + value.describe());
  }
  std::vector<std::string> out;
  out.reserve(value.items().size());
  for (const json::Value& item : value.items()) {
    if (!item.is_string()) {
      return owner.error(std::string(what) + " must be a list of strings, found an item " +
                         item.describe());
    }
    out.push_back(item.as_string());
  }
  return out;
}

}  // namespace shell::acl::detail
