// Parameters of a page-bridge command, taken from the command's argument object by key. The
// arguments come from a page, so every value is checked against the parameter's type with the
// record reader's rules, and a value that does not fit rejects the call with a text that names
// the key and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "shell/core/json.hpp"
#include "shell/core/record.hpp"
#include "shell/core/result.hpp"

namespace shell::args {

// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// The parameter `key` of `command` as a T. An optional T is none when the member is absent or
// null; any other T requires the member.
template <typename T>
Result<T> get(const json::Value& args, std::string_view command, std::string_view key) {
  const json::Value* value = args.is_object() ? args.find(key) : nullptr;
  if constexpr (detail::IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
  }
  if (value == nullptr) return Error(ErrorKind::InvalidInput, missing_key_text(command, key));
  T out{};
  if (record::Outcome failure = record::FieldType<T>::read(*value, out)) {
    return Error(ErrorKind::InvalidInput, invalid_args_text(key, command, failure->description));
  }
  return out;
}

inline Result<std::string> get_string(const json::Value& args, std::string_view command,
                                      std::string_view key) {
  return get<std::string>(args, command, key);
}

inline Result<std::optional<std::string>> get_optional_string(const json::Value& args,
                                                              std::string_view command,
                                                              std::string_view key) {
  return get<std::optional<std::string>>(args, command, key);
}

inline Result<std::int64_t> get_i64(const json::Value& args, std::string_view command,
                                    std::string_view key) {
  return get<std::int64_t>(args, command, key);
}

inline Result<std::optional<std::int64_t>> get_optional_i64(const json::Value& args,
                                                            std::string_view command,
                                                            std::string_view key) {
  return get<std::optional<std::int64_t>>(args, command, key);
}

inline Result<double> get_f64(const json::Value& args, std::string_view command,
                              std::string_view key) {
  return get<double>(args, command, key);
}

inline Result<std::uint8_t> get_u8(const json::Value& args, std::string_view command,
                                   std::string_view key) {
  return get<std::uint8_t>(args, command, key);
}

// A record parameter (a type with a record schema), in its object or array form.
template <record::Described T>
Result<T> get_record(const json::Value& args, std::string_view command, std::string_view key) {
  return get<T>(args, command, key);
}

}  // namespace shell::args
