// The JSON parser: a single pass of recursive descent over bytes. It records where every value
// starts and ends so that the record reader can report the position at which reading stopped,
// exactly as a streaming reader would. Error descriptions and positions follow the conventions
// most JSON tooling users already know: the column of a byte that was looked at but not taken
// ("expected value"), or of the last byte taken ("invalid escape").
// It is not built on RapidJSON's SAX reader: that reader names other positions for the same
// faults (the start of an escape, not its bad byte) and stops at the first of several, so the
// texts that configuration authors and page calls get would change, and a translation layer
// would be as large as this parser. Being the code most exposed to pages, it is fuzzed instead
// (tests/fuzz/json_records.cpp).
#include <algorithm>
#include <cmath>
#include <string>

#include "shell/core/json.hpp"

namespace shell::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at the start of `text` (lead byte >= 0x80), or 0 when
// it is malformed: overlong forms, encoded surrogates and code points above U+10FFFF included.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  ParseOutcome run() {
    ParseOutcome outcome;
    Value value;
    if (parse_value(value)) {
      skip_whitespace();
      if (index_ < text_.size()) {
        fail_at_peek("trailing characters");
      } else {
        outcome.value = std::move(value);
        return outcome;
      }
    }
    outcome.error = std::move(error_);
    return outcome;
  }

 private:
  // Position of the byte at `index_`, valid outside strings (line breaks occur only there).
  Position here() const { return {line_, static_cast<std::uint32_t>(index_ - line_start_ + 1)}; }

  // Line and column of the byte before `index`; column 0 means the start of a line.
  Position position_before(std::size_t index) const {
    Position p{1, 0};
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      if (text_[i] == '\n') {
        ++p.line;
        start = i + 1;
      }
    }
    p.column = static_cast<std::uint32_t>(index - start);
    return p;
  }

  // An error about the last byte taken.
  bool fail(const char* description) {
    error_ = {description, position_before(index_)};
    return false;
  }
  // An error about the next byte, looked at but not taken (or the last byte at the end).
  bool fail_at_peek(const char* description) {
    error_ = {description, position_before(std::min(text_.size(), index_ + 1))};
    return false;
  }

  bool at_end() const { return index_ >= text_.size(); }
  char peek() const { return text_[index_]; }

  void skip_whitespace() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r') {
        ++index_;
      } else if (c == '\n') {
        ++index_;
        ++line_;
        line_start_ = index_;
      } else {
        break;
      }
    }
  }

  bool parse_value(Value& out) {
    skip_whitespace();
    if (at_end()) return fail_at_peek("EOF while parsing a value");
    const Position begin = here();
    bool ok = false;
    switch (peek()) {
      case 'n':
        ok = parse_word("null");
        out = Value::null();
        break;
      case 't':
        ok = parse_word("true");
        out = Value::boolean(true);
        break;
      case 'f':
        ok = parse_word("false");
        out = Value::boolean(false);
        break;
      case '"': {
        std::string text;
        ok = parse_string(text);
        out = Value::string(std::move(text));
        break;
      }
      case '[':
        ok = parse_array(out);
        break;
      case '{':
        ok = parse_object(out);
        break;
      default:
        if (peek() == '-' || is_digit(peek())) {
          ok = parse_number(out);
        } else {
          return fail_at_peek("expected value");
        }
    }
    if (ok) out.set_positions(begin, here());
    return ok;
  }

  bool parse_word(std::string_view word) {
    ++index_;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return fail("EOF while parsing a value");
      if (text_[index_++] != word[i]) return fail("expected ident");
    }
    return true;
  }

  bool parse_number(Value& out) {
    const std::size_t start = index_;
    if (peek() == '-') ++index_;
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      ++index_;
      if (!at_end() && is_digit(peek())) return fail_at_peek("invalid number");
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++index_;
    } else {
      ++index_;
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      ++index_;
      if (at_end()) return fail_at_peek("EOF while parsing a value");
      if (!is_digit(peek())) return fail_at_peek("invalid number");
      while (!at_end() && is_digit(peek())) ++index_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++index_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        ++index_;
        return fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) ++index_;
    }
    out = Value::number_literal(std::string(text_.substr(start, index_ - start)));
    // A literal beyond the range of a double would read as infinity, which no record can use.
    if (!std::isfinite(out.as_double())) return fail("number out of range");
    return true;
  }

  bool parse_hex4(std::uint32_t& out) {
    if (text_.size() - index_ < 4) {
      index_ = text_.size();
      return fail("EOF while parsing a string");
    }
    out = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[index_ + static_cast<std::size_t>(i)]);
      if (digit < 0) valid = false;
      out = (out << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    index_ += 4;
    return valid || fail("invalid escape");
  }

  // Whether a "\u" escape starts at the next byte.
  bool unicode_escape_follows() const {
    return text_.size() - index_ >= 2 && text_[index_] == '\\' && text_[index_ + 1] == 'u';
  }

  // A pair of surrogate escapes reads as the one character it encodes. A lone surrogate (a high
  // one not followed by the escape of a low one, or a low one alone) reads as U+FFFD, as a
  // browser reads a string into a USVString: text that a page cut in the middle of a pair is
  // still text, and nothing is refused for it. The escape after a lone high surrogate stands on
  // its own; what follows without an escape is read as usual.
  bool parse_unicode_escape(std::string& out) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::uint32_t cp = 0;
    if (!parse_hex4(cp)) return false;
    while (cp >= 0xD800 && cp <= 0xDBFF) {
      if (!unicode_escape_follows()) {
        cp = kReplacement;
        break;
      }
      index_ += 2;
      std::uint32_t next = 0;
      if (!parse_hex4(next)) return false;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        break;
      }
      append_utf8(out, kReplacement);
      cp = next;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) cp = kReplacement;
    append_utf8(out, cp);
    return true;
  }

  bool parse_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    switch (text_[index_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail("invalid escape");
    }
  }

  bool parse_string(std::string& out) {
    ++index_;  // the opening quote
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++index_;
        return true;
      }
      if (c == '\\') {
        ++index_;
        if (!parse_escape(out)) return false;
      } else if (c < 0x20) {
        ++index_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++index_;
      } else {
        const std::size_t length = utf8_sequence_length(text_.substr(index_));
        if (length == 0) {
          ++index_;
          return fail("invalid unicode code point");
        }
        out.append(text_.substr(index_, length));
        index_ += length;
      }
    }
  }

  bool enter() {
    if (++depth_ > max_depth_) return fail_at_peek("recursion limit exceeded");
    ++index_;
    return true;
  }

  bool parse_array(Value& out) {
    if (!enter()) return false;
    out = Value::array();
    skip_whitespace();
    if (at_end()) return fail_at_peek("EOF while parsing a list");
    if (peek() != ']') {
      while (true) {
        Value item;
        if (!parse_value(item)) return false;
        out.push_item(std::move(item));
        skip_whitespace();
        if (at_end()) return fail_at_peek("EOF while parsing a list");
        if (peek() == ']') break;
        if (peek() != ',') return fail_at_peek("expected `,` or `]`");
        ++index_;
        skip_whitespace();
        if (!at_end() && peek() == ']') return fail_at_peek("trailing comma");
      }
    }
    ++index_;
    --depth_;
    return true;
  }

  bool parse_object(Value& out) {
    if (!enter()) return false;
    out = Value::object();
    skip_whitespace();
    if (at_end()) return fail_at_peek("EOF while parsing an object");
    if (peek() != '}') {
      bool first = true;
      while (true) {
        if (at_end()) return fail_at_peek("EOF while parsing a value");
        if (peek() != '"') {
          return fail_at_peek(!first && peek() == '}' ? "trailing comma" : "key must be a string");
        }
        Member member;
        member.key_position = here();
        if (!parse_string(member.key)) return false;
        member.key_end = here();
        skip_whitespace();
        if (at_end()) return fail_at_peek("EOF while parsing an object");
        if (peek() != ':') return fail_at_peek("expected `:`");
        ++index_;
        if (!parse_value(member.value)) return false;
        out.push_member(std::move(member));
        skip_whitespace();
        if (at_end()) return fail_at_peek("EOF while parsing an object");
        if (peek() == '}') break;
        if (peek() != ',') return fail_at_peek("expected `,` or `}`");
        ++index_;
        skip_whitespace();
        first = false;
      }
    }
    ++index_;
    --depth_;
    return true;
  }

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t index_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  ParseError error_;
};

}  // namespace

std::string ParseError::text() const {
  return description + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

ParseOutcome parse(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).run();
}

}  // namespace shell::json
