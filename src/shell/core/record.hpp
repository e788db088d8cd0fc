// One reader for every record of the program. A record is described once, as a table of its
// fields (key, type, presence), and read from a JSON object (members by key) or from a JSON array
// (values in declaration order). Every record shares one set of rules and one set of error texts,
// so a configuration document and a command argument fail in the same words. The same table
// writes the record back as compact JSON.
//
// A record type R takes part by declaring `static const shell::record::Schema<R>& record_schema();`
// and listing its fields there:
//
//   static const Schema<Params> schema{"Params", {required<&Params::url>("url"),
//                                                 defaulted<&Params::silent>("silent")}};
//
// Defaults are the record's own member initializers, so a default lives in one place.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace shell::record {

// Why reading stopped, and where: the position a reader walking the text would have reached.
struct Failure {
  std::string description;
  json::Position position;
  // "<description> at line L column C"
  std::string text_with_position() const;
};

// The result of reading one value into its place: nothing on success.
using Outcome = std::optional<Failure>;

// The last byte of a value, where reading it stopped.
json::Position stop_position(const json::Value& value);
// "invalid type: <found>, expected <expected>"
Failure invalid_type(const json::Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
Failure invalid_value(const json::Value& found, std::string_view expected);

// How a value of type T is read from JSON and written back. Specialised below for the field
// types records use; records themselves are handled through their schema.
template <typename T>
struct FieldType;

template <>
struct FieldType<bool> {
  static Outcome read(const json::Value& value, bool& out);
  static void write(bool value, std::string& out);
};

template <>
struct FieldType<std::string> {
  static Outcome read(const json::Value& value, std::string& out);
  static void write(const std::string& value, std::string& out);
};

// Any JSON number.
template <>
struct FieldType<double> {
  static Outcome read(const json::Value& value, double& out);
  static void write(double value, std::string& out);
};

// Whole numbers only: a fraction or exponent is the wrong type, a whole number outside the range
// is the wrong value.
template <>
struct FieldType<std::uint32_t> {
  static Outcome read(const json::Value& value, std::uint32_t& out);
  static void write(std::uint32_t value, std::string& out);
};

template <>
struct FieldType<std::int64_t> {
  static Outcome read(const json::Value& value, std::int64_t& out);
  static void write(std::int64_t value, std::string& out);
};

template <>
struct FieldType<std::uint8_t> {
  static Outcome read(const json::Value& value, std::uint8_t& out);
  static void write(std::uint8_t value, std::string& out);
};

// A JSON object kept as it stands (members in order), for settings that are carried along but
// not interpreted field by field.
struct Object {
  json::Value value = json::Value::object();
};

template <>
struct FieldType<Object> {
  static Outcome read(const json::Value& value, Object& out);
  static void write(const Object& value, std::string& out);
};

// Null reads as none; anything else must be a T.
template <typename T>
struct FieldType<std::optional<T>> {
  static Outcome read(const json::Value& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T inner{};
    if (Outcome failure = FieldType<T>::read(value, inner)) return failure;
    out = std::move(inner);
    return std::nullopt;
  }
  static void write(const std::optional<T>& value, std::string& out) {
    if (value) {
      FieldType<T>::write(*value, out);
    } else {
      out += "null";
    }
  }
};

template <typename T>
struct FieldType<std::vector<T>> {
  static Outcome read(const json::Value& value, std::vector<T>& out) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.items().size());
    for (const json::Value& item : value.items()) {
      T inner{};
      if (Outcome failure = FieldType<T>::read(item, inner)) return failure;
      items.push_back(std::move(inner));
    }
    out = std::move(items);
    return std::nullopt;
  }
  static void write(const std::vector<T>& value, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      FieldType<T>::write(value[i], out);
    }
    out += ']';
  }
};

// Required: the key must be there. Defaulted: an absent key keeps the member's initializer, in
// the object form and at the end of the array form. Optional: an absent key is none in the
// object form, but the array form must still hold a value (null) in its place.
enum class Presence { Required, Defaulted, Optional };

template <typename R>
struct Field {
  std::string_view key;
  Presence presence;
  Outcome (*read)(const json::Value&, R&);
  void (*write)(const R&, std::string&);
};

namespace detail {

struct Key {
  std::string_view key;
  Presence presence;
};

// Walks a record's value in either form and hands each field's value to `read_field` with the
// field's index; reports the rule that a value breaks.
Outcome read_fields(std::string_view record_name, const std::vector<Key>& keys,
                    const json::Value& value,
                    const std::function<Outcome(std::size_t, const json::Value&)>& read_field);

template <typename M>
struct MemberPointer;
template <typename C, typename T>
struct MemberPointer<T C::*> {
  using Record = C;
  using Type = T;
};

}  // namespace detail

template <typename R>
class Schema {
 public:
  // `name` appears in error texts as "struct <name>"; it must outlive the schema (a literal).
  Schema(std::string_view name, std::initializer_list<Field<R>> fields)
      : name_(name), fields_(fields) {
    for (const Field<R>& field : fields_) keys_.push_back({field.key, field.presence});
  }

  std::string_view name() const noexcept { return name_; }
  std::size_t size() const noexcept { return fields_.size(); }

  Outcome read(const json::Value& value, R& out) const {
    return detail::read_fields(name_, keys_, value,
                               [&](std::size_t index, const json::Value& field_value) {
                                 return fields_[index].read(field_value, out);
                               });
  }

  // Compact JSON: every field, in declaration order.
  void write(const R& record, std::string& out) const {
    out += '{';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0) out += ',';
      out += json::quote(fields_[i].key);
      out += ':';
      fields_[i].write(record, out);
    }
    out += '}';
  }

 private:
  std::string_view name_;
  std::vector<Field<R>> fields_;
  std::vector<detail::Key> keys_;
};

template <typename R>
concept Described = requires {
  { R::record_schema() } -> std::same_as<const Schema<R>&>;
};

template <Described R>
struct FieldType<R> {
  static Outcome read(const json::Value& value, R& out) {
    return R::record_schema().read(value, out);
  }
  static void write(const R& value, std::string& out) { R::record_schema().write(value, out); }
};

// Field of a record, from a pointer to its member: `required<&Params::url>("url")`.
template <auto Member>
Field<typename detail::MemberPointer<decltype(Member)>::Record> field(std::string_view key,
                                                                      Presence presence) {
  using R = typename detail::MemberPointer<decltype(Member)>::Record;
  using T = typename detail::MemberPointer<decltype(Member)>::Type;
  return {
      key, presence,
      [](const json::Value& value, R& record) { return FieldType<T>::read(value, record.*Member); },
      [](const R& record, std::string& out) { FieldType<T>::write(record.*Member, out); }};
}
template <auto Member>
auto required(std::string_view key) {
  return field<Member>(key, Presence::Required);
}
template <auto Member>
auto defaulted(std::string_view key) {
  return field<Member>(key, Presence::Defaulted);
}
template <auto Member>
auto optional(std::string_view key) {
  return field<Member>(key, Presence::Optional);
}

// Whether an error text carries " at line L column C": documents read from text do, values that
// arrive already parsed (command arguments) do not.
enum class ErrorPosition { Omitted, Appended };

template <typename T>
Result<T> read(const json::Value& value, ErrorPosition where = ErrorPosition::Omitted) {
  T out{};
  if (Outcome failure = FieldType<T>::read(value, out)) {
    return Error(ErrorKind::InvalidData, where == ErrorPosition::Appended
                                             ? failure->text_with_position()
                                             : std::move(failure->description));
  }
  return out;
}

// Parses a JSON document and reads it as T. Every error, of the syntax or of the record, names
// the line and column where reading stopped.
template <typename T>
Result<T> read_document(std::string_view text) {
  json::ParseOutcome parsed = json::parse(text);
  if (!parsed.ok()) return Error(ErrorKind::InvalidData, parsed.error.text());
  return read<T>(*parsed.value, ErrorPosition::Appended);
}

template <typename T>
std::string write(const T& value) {
  std::string out;
  FieldType<T>::write(value, out);
  return out;
}

}  // namespace shell::record
