// JSON values that keep what the record reader needs to be exact: member order, duplicate
// members (an object is a list of members, never a map), the literal form of numbers and the
// position of every value in the text. Texts are UTF-8; the parser rejects invalid UTF-8 and
// reads a lone surrogate escape as U+FFFD, as browsers read strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace shell::json {

enum class Type { Null, Bool, Number, String, Array, Object };

// 1-based line and column (columns count bytes), as in "at line 3 column 14". An error reported
// at the very start of a line (or of an empty text) has column 0.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

struct Member;

class Value {
 public:
  Value() = default;  // null
  static Value null();
  static Value boolean(bool b);
  static Value string(std::string s);
  // A number from its literal text (as it stands in JSON, for example "-12", "1.5e3").
  static Value number_literal(std::string literal);
  static Value number(double d);
  static Value integer(std::int64_t i);
  // Two overloads, not a default argument: a default `{}` here would need Member complete.
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();

  Type type() const noexcept { return type_; }
  bool is_null() const noexcept { return type_ == Type::Null; }
  bool is_bool() const noexcept { return type_ == Type::Bool; }
  bool is_number() const noexcept { return type_ == Type::Number; }
  bool is_string() const noexcept { return type_ == Type::String; }
  bool is_array() const noexcept { return type_ == Type::Array; }
  bool is_object() const noexcept { return type_ == Type::Object; }

  bool as_bool() const noexcept { return bool_; }
  const std::string& as_string() const noexcept { return text_; }
  // Numbers: `text_` holds the literal. An integer literal has no fraction and no exponent.
  bool is_integer_literal() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;  // integer literal in range only
  std::optional<std::int64_t> as_i64() const noexcept;   // integer literal in range only
  double as_double() const noexcept;                     // any number
  const std::string& number_text() const noexcept { return text_; }

  const std::vector<Value>& items() const noexcept { return items_; }
  std::vector<Value>& items() noexcept { return items_; }
  const std::vector<Member>& members() const noexcept { return members_; }
  // First member of that key, or null when there is none.
  const Value* find(std::string_view key) const noexcept;
  // Appends a member (duplicates are kept, as in parsed text).
  void push_member(std::string key, Value value);
  void push_member(Member member);
  void push_item(Value value);

  // Where the value starts in the parsed text, and where it ends (just past its last byte).
  Position begin() const noexcept { return begin_; }
  Position end() const noexcept { return end_; }
  void set_positions(Position b, Position e) noexcept {
    begin_ = b;
    end_ = e;
  }

  // The reader's usual description of a value in error texts: "null", "boolean `true`",
  // "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
  std::string describe() const;

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position begin_;
  Position end_;
};

// One member of an object, in document order.
struct Member {
  std::string key;
  Position key_position;
  Value value;
  // Just past the key's closing quote: a reader that rejects a key reports the quote itself.
  Position key_end;
};

struct ParseError {
  std::string description;  // without position, e.g. "expected value", "trailing characters"
  Position position;
  // "<description> at line L column C"
  std::string text() const;
};

// Parses one JSON document; only white space may follow the value. Nesting deeper than
// `max_depth` is an error ("recursion limit exceeded"), so hostile input cannot exhaust the stack.
struct ParseOutcome {
  std::optional<Value> value;
  ParseError error;
  bool ok() const noexcept { return value.has_value(); }
};
ParseOutcome parse(std::string_view text, std::size_t max_depth = 128);

// Writers. All compact (no white space).
// A JSON string literal: quote and backslash escaped, U+0000..U+001F escaped (\b \f \n \r \t by
// letter, others as \u00XX), every other character written as it is.
std::string quote(std::string_view text);
// Shortest decimal text that reads back to the same double; whole numbers get ".0";
// non-finite values are written as null. Magnitudes from 1e16 up and below 1e-5 take the
// exponent form ("1e300", "1.5e-7"), which is still a valid JSON number.
std::string format_double(double value);
// Serialises a value (members in order, duplicates included; numbers by their literal text).
std::string write(const Value& value);

}  // namespace shell::json
