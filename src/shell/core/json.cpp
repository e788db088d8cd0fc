// JSON values and the writer. Numbers keep their literal text; doubles are written in their
// shortest round-trip form so that what the program writes reads back to the same value.
#include "shell/core/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace shell::json {
namespace {

// The shortest decimal digits that read back to a finite double, and where the decimal point
// goes: |value| = 0.d1d2d3... * 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

Decimal decompose(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  int exp = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp);
  out.point = exp + 1;
  return out;
}

// The text of a double as a number with no exponent, whole numbers with ".0". Used in error
// descriptions, where "floating point `1000.0`" reads better than an exponent form.
std::string positional_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const Decimal d = decompose(value);
  const int length = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else if (d.point > 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  }
  return out;
}

// A string quoted for the "string \"...\"" descriptions of error texts: quotes, backslashes and
// control characters are escaped (the other control characters as \u{hex}) so that the
// description stays on one line.
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void write_to(const Value& value, std::string& out) {
  switch (value.type()) {
    case Type::Null:
      out += "null";
      break;
    case Type::Bool:
      out += value.as_bool() ? "true" : "false";
      break;
    case Type::Number:
      out += value.number_text().empty() ? "null" : value.number_text();
      break;
    case Type::String:
      out += quote(value.as_string());
      break;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) out += ',';
        first = false;
        write_to(item, out);
      }
      out += ']';
      break;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      for (const Member& member : value.members()) {
        if (!first) out += ',';
        first = false;
        out += quote(member.key);
        out += ':';
        write_to(member.value, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

Value Value::null() { return Value(); }

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::Bool;
  v.bool_ = b;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.type_ = Type::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::number_literal(std::string literal) {
  Value v;
  v.type_ = Type::Number;
  v.text_ = std::move(literal);
  return v;
}

Value Value::number(double d) {
  // JSON has no literal for infinities and NaN; they become null, as the writer does.
  if (!std::isfinite(d)) return Value();
  return number_literal(format_double(d));
}

Value Value::integer(std::int64_t i) { return number_literal(std::to_string(i)); }

void Value::push_item(Value value) { items_.push_back(std::move(value)); }

Value Value::array() { return array(std::vector<Value>{}); }

Value Value::array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object() {
  Value v;
  v.type_ = Type::Object;
  return v;
}

bool Value::is_integer_literal() const noexcept {
  return type_ == Type::Number && !text_.empty() && text_.find_first_of(".eE") == std::string::npos;
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
  if (!is_integer_literal()) return std::nullopt;
  if (text_.front() == '-') {
    // "-0" is a whole number too.
    if (text_.find_first_not_of("-0") == std::string::npos) return 0;
    return std::nullopt;
  }
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (!is_integer_literal()) return std::nullopt;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return out;
}

double Value::as_double() const noexcept {
  if (type_ != Type::Number || text_.empty()) return 0.0;
  double out = 0.0;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // The converter leaves `out` alone when the literal is beyond the range of a double; tell
    // overflow from underflow by the sign of the decimal exponent.
    const bool negative = text_.front() == '-';
    const std::size_t e = text_.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string::npos) {
      std::string_view digits(text_);
      digits.remove_prefix(e + 1);
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
      if (parsed.ec == std::errc::result_out_of_range) {
        exponent = digits.front() == '-' ? std::numeric_limits<long long>::min() / 2
                                         : std::numeric_limits<long long>::max() / 2;
      }
    }
    const std::string_view mantissa(text_.data(), e == std::string::npos ? text_.size() : e);
    const std::size_t first = mantissa.find_first_of("123456789");
    const std::size_t dot = mantissa.find('.');
    const long long dot_at =
        static_cast<long long>(dot == std::string::npos ? mantissa.size() : dot);
    // The power of ten of the first significant digit ("123" has 2, "0.0012" has -3).
    long long magnitude = exponent;
    if (first != std::string::npos) {
      const auto first_at = static_cast<long long>(first);
      magnitude += first_at < dot_at ? dot_at - first_at - 1 : dot_at - first_at;
    }
    const double limit = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -limit : limit;
  }
  if (ec != std::errc() || end != text_.data() + text_.size()) return 0.0;
  return out;
}

const Value* Value::find(std::string_view key) const noexcept {
  for (const Member& member : members_) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

void Value::push_member(std::string key, Value value) {
  Member member;
  member.key = std::move(key);
  member.value = std::move(value);
  members_.push_back(std::move(member));
}

void Value::push_member(Member member) { members_.push_back(std::move(member)); }

std::string Value::describe() const {
  switch (type_) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return bool_ ? "boolean `true`" : "boolean `false`";
    case Type::Number:
      if (const auto i = as_i64()) return "integer `" + std::to_string(*i) + "`";
      if (const auto u = as_u64()) return "integer `" + std::to_string(*u) + "`";
      return "floating point `" + positional_text(as_double()) + "`";
    case Type::String:
      return "string " + debug_quoted(text_);
    case Type::Array:
      return "sequence";
    case Type::Object:
      return "map";
  }
  return "null";
}

std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  // Positional form for magnitudes a reader expects to see written out, exponent form beyond;
  // the exponent form never carries a "+" and is always a valid JSON number.
  const Decimal d = decompose(value);
  const int length = static_cast<int>(d.digits.size());
  const int k = d.point - length;  // value = digits * 10^k
  std::string out = d.negative ? "-" : "";
  if (k >= 0 && d.point <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (d.point > 0 && d.point <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  } else if (d.point > -5 && d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else {
    out += d.digits.front();
    if (length > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.point - 1);
  }
  return out;
}

std::string write(const Value& value) {
  std::string out;
  write_to(value, out);
  return out;
}

}  // namespace shell::json
