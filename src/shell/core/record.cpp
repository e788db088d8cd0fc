// The record reader's rules: both record forms, the scalar field types and their error texts.
#include "shell/core/record.hpp"

#include <utility>

namespace shell::record {
namespace {

std::string quoted_key(std::string_view key) { return "`" + std::string(key) + "`"; }

// Reads a whole number of type T. Any JSON number that is not a whole number in 64-bit range
// (fraction, exponent, huge literal) is described as floating point and is the wrong type.
template <typename T>
Outcome read_whole(const json::Value& value, T& out, std::string_view expected) {
  if (!value.is_number()) return invalid_type(value, expected);
  // Signed comes first because it covers negatives. That leaves the unsigned attempt with whole
  // numbers above the signed 64-bit maximum, such as 9223372036854775808, which must fail as a
  // wrong value and not as a wrong type.
  if (const auto signed_value = value.as_i64()) {
    // std::in_range compares without converting signs, so -1 is refused for u32, and 300 for u8,
    // before the cast could wrap them.
    if (!std::in_range<T>(*signed_value)) return invalid_value(value, expected);
    out = static_cast<T>(*signed_value);
    return std::nullopt;
  }
  if (const auto unsigned_value = value.as_u64()) {
    if (!std::in_range<T>(*unsigned_value)) return invalid_value(value, expected);
    out = static_cast<T>(*unsigned_value);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

// The result indexes the schema's fields; a key listed twice in a table would only ever reach its
// first entry.
std::optional<std::size_t> index_of(const std::vector<detail::Key>& keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].key == key) return i;
  }
  return std::nullopt;
}

// Fields are read in document order, and the first failure ends the walk with earlier fields
// already stored. Missing keys are looked for only afterwards, in schema order, so a bad value is
// reported ahead of an absent field.
Outcome read_object_form(
    const std::vector<detail::Key>& keys, const json::Value& value,
    const std::function<Outcome(std::size_t, const json::Value&)>& read_field) {
  std::vector<bool> seen(keys.size(), false);
  for (const json::Member& member : value.members()) {
    const auto index = index_of(keys, member.key);
    if (!index) continue;  // keys of other records or of newer documents are not ours to judge
    if (seen[*index]) {
      // The second occurrence is refused before its value is looked at, so even two equal
      // values are an error: the document is ambiguous.
      const json::Position quote_end{member.key_end.line,
                                     member.key_end.column > 0 ? member.key_end.column - 1 : 0};
      // In {"a":1,"a":2} the second key's `key_end` is column 11, so the failure names column 10,
      // its closing quote.
      return Failure{"duplicate field " + quoted_key(member.key), quote_end};
    }
    seen[*index] = true;
    if (Outcome failure = read_field(*index, member.value)) return failure;
  }
  // Absent optional and defaulted keys never reach `read_field`, so their members keep what the
  // record held before.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!seen[i] && keys[i].presence == Presence::Required) {
      return Failure{"missing field " + quoted_key(keys[i].key), stop_position(value)};
    }
  }
  return std::nullopt;
}

// Position alone ties an item to its field, so reordering a schema changes what existing arrays
// mean.
Outcome read_array_form(std::string_view record_name, const std::vector<detail::Key>& keys,
                        const json::Value& value,
                        const std::function<Outcome(std::size_t, const json::Value&)>& read_field) {
  const std::vector<json::Value>& items = value.items();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Past the end of the array only defaulted fields may be left out: with three keys, only the
    // last defaulted, two items suffice and one does not.
    if (i < items.size()) {
      if (Outcome failure = read_field(i, items[i])) return failure;
    } else if (keys[i].presence != Presence::Defaulted) {
      return Failure{"invalid length " + std::to_string(items.size()) + ", expected struct " +
                         std::string(record_name) + " with " + std::to_string(keys.size()) +
                         " elements",
                     stop_position(value)};
    }
  }
  // Checked after the fields, so a wrong type among the expected items is reported before the
  // surplus.
  if (items.size() > keys.size()) {
    return Failure{
        "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array",
        stop_position(value)};
  }
  return std::nullopt;
}

}  // namespace

std::string Failure::text_with_position() const {
  return description + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

// `end` lies one past the last byte, hence the step back: a document of just `5` ends at column 2
// and stops at 1. Column 0 is kept, as the unsigned subtraction would wrap.
json::Position stop_position(const json::Value& value) {
  const json::Position end = value.end();
  return {end.line, end.column > 0 ? end.column - 1 : 0};
}

Failure invalid_type(const json::Value& found, std::string_view expected) {
  return {"invalid type: " + found.describe() + ", expected " + std::string(expected),
          stop_position(found)};
}

Failure invalid_value(const json::Value& found, std::string_view expected) {
  return {"invalid value: " + found.describe() + ", expected " + std::string(expected),
          stop_position(found)};
}

Outcome FieldType<bool>::read(const json::Value& value, bool& out) {
  if (!value.is_bool()) return invalid_type(value, "a boolean");
  out = value.as_bool();
  return std::nullopt;
}

void FieldType<bool>::write(bool value, std::string& out) { out += value ? "true" : "false"; }

Outcome FieldType<std::string>::read(const json::Value& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.as_string();
  return std::nullopt;
}

void FieldType<std::string>::write(const std::string& value, std::string& out) {
  out += json::quote(value);
}

// Whole numbers are accepted too, so `5` reads as 5.0.
Outcome FieldType<double>::read(const json::Value& value, double& out) {
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.as_double();
  return std::nullopt;
}

void FieldType<double>::write(double value, std::string& out) { out += json::format_double(value); }

Outcome FieldType<std::uint32_t>::read(const json::Value& value, std::uint32_t& out) {
  return read_whole(value, out, "u32");
}

void FieldType<std::uint32_t>::write(std::uint32_t value, std::string& out) {
  out += std::to_string(value);
}

Outcome FieldType<std::int64_t>::read(const json::Value& value, std::int64_t& out) {
  return read_whole(value, out, "i64");
}

void FieldType<std::int64_t>::write(std::int64_t value, std::string& out) {
  out += std::to_string(value);
}

Outcome FieldType<std::uint8_t>::read(const json::Value& value, std::uint8_t& out) {
  return read_whole(value, out, "u8");
}

// std::to_string promotes the byte to int, so 65 is written as `65`; appending it directly would
// add the character A.
void FieldType<std::uint8_t>::write(std::uint8_t value, std::string& out) {
  out += std::to_string(value);
}

// Copies the whole subtree, so the record does not depend on the parsed document staying alive.
// Duplicate members come along unrefused.
Outcome FieldType<Object>::read(const json::Value& value, Object& out) {
  if (!value.is_object()) return invalid_type(value, "a map");
  out.value = value;
  return std::nullopt;
}

void FieldType<Object>::write(const Object& value, std::string& out) {
  out += json::write(value.value);
}

namespace detail {

// The value's own type picks the form, so a nested record may use either, whatever its parent
// used. The index handed to `read_field` is a position in `keys`, whose order must match the
// fields it reads.
Outcome read_fields(std::string_view record_name, const std::vector<Key>& keys,
                    const json::Value& value,
                    const std::function<Outcome(std::size_t, const json::Value&)>& read_field) {
  if (value.is_object()) return read_object_form(keys, value, read_field);
  if (value.is_array()) return read_array_form(record_name, keys, value, read_field);
  return invalid_type(value, "struct " + std::string(record_name));
}

}  // namespace detail
}  // namespace shell::record
