// Semantic versions after semver.org 2.0.0 (declared in package.hpp).
#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/context/package.hpp"

namespace app::context {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty identifier as well, so callers check the length themselves.
bool is_numeric(std::string_view id) { return std::all_of(id.begin(), id.end(), is_digit); }

// A character as it appears in an error text: printable ASCII in quotes, anything else as a byte
// value, so that an error never carries a control character or a broken UTF-8 sequence.
std::string describe(char c) {
  // Plain char may be signed; without the cast a byte from 0x80 up could become negative and print
  // as a long hexadecimal number.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", byte);
  return buf;
}

shell::Error invalid(std::string text) {
  return shell::Error(shell::ErrorKind::InvalidInput, std::move(text));
}

// A single pass from left to right over borrowed text. Each step starts at pos_ and leaves it on
// the first character it did not consume, so the steps must run in the order of the grammar. The
// first error ends the parse.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  shell::Result<SemVer> parse() {
    if (text_.empty()) return invalid("empty string, expected a semantic version");
    SemVer v;
    auto major = number("major");
    if (!major) return std::move(major).error();
    v.major = *major;
    if (auto dot = expect_dot("major"); !dot) return std::move(dot).error();
    auto minor = number("minor");
    if (!minor) return std::move(minor).error();
    v.minor = *minor;
    if (auto dot = expect_dot("minor"); !dot) return std::move(dot).error();
    auto patch = number("patch");
    if (!patch) return std::move(patch).error();
    v.patch = *patch;

    // For "1.2.3-rc.1+5" pos_ is 5 here; identifiers then returns "rc.1" and stops at the "+" at
    // 10, which the next check picks up. The pre-release has to come first, because a "-" after
    // "+" is an ordinary identifier character.
    if (peek('-')) {
      ++pos_;
      auto pre = identifiers(Part::PreRelease);
      if (!pre) return std::move(pre).error();
      v.pre_release = std::move(*pre);
    }
    if (peek('+')) {
      ++pos_;
      auto build = identifiers(Part::BuildMetadata);
      if (!build) return std::move(build).error();
      v.build_metadata = std::move(*build);
    }
    if (pos_ < text_.size()) {
      return invalid("unexpected character " + describe(text_[pos_]) +
                     " after patch version number");
    }
    return v;
  }

 private:
  enum class Part { PreRelease, BuildMetadata };

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  shell::Result<std::uint64_t> number(const char* what) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) {
      if (pos_ == text_.size()) {
        return invalid(std::string("unexpected end of input while parsing ") + what +
                       " version number");
      }
      return invalid("unexpected character " + describe(text_[pos_]) + " while parsing " + what +
                     " version number");
    }
    // A lone "0" is valid, while "01" is not.
    if (digits.size() > 1 && digits[0] == '0') {
      return invalid(std::string("invalid leading zero in ") + what + " version number");
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char d : digits) {
      const auto digit = static_cast<std::uint64_t>(d - '0');
      // Tests before multiplying, as unsigned overflow would wrap silently. With value
      // 1844674407370955161 a next digit of 5 gives exactly the maximum and passes; for 6 the
      // bound drops to 1844674407370955160 and the number is refused.
      if (value > (kMax - digit) / 10) {
        return invalid(std::string("value of ") + what +
                       " version number is too large for 64 bits");
      }
      value = value * 10 + digit;
    }
    return value;
  }

  // Moves past the dot on success; on failure pos_ stays on the offending character so that the
  // message can name it.
  shell::Status expect_dot(const char* after) {
    if (peek('.')) {
      ++pos_;
      return {};
    }
    if (pos_ == text_.size()) {
      return invalid(std::string("unexpected end of input after ") + after +
                     " version number, expected '.'");
    }
    return invalid("unexpected character " + describe(text_[pos_]) + " after " + after +
                   " version number, expected '.'");
  }

  // Reads dot-separated identifiers: a pre-release ends at "+" or the end of the text, build
  // metadata at the end.
  shell::Result<std::string> identifiers(Part part) {
    const bool pre = part == Part::PreRelease;
    const std::string what = pre ? "pre-release" : "build metadata";
    // Only a pre-release may stop at "+"; in build metadata a second "+" is an unexpected
    // character.
    const auto at_end = [&] { return pos_ == text_.size() || (pre && peek('+')); };
    const std::size_t start = pos_;
    for (;;) {
      const std::size_t id_start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(id_start, pos_ - id_start);
      // Checked before the empty test, so "1.0.0-$" names the "$" instead of reporting an empty
      // identifier.
      if (!at_end() && !peek('.')) {
        return invalid("unexpected character " + describe(text_[pos_]) + " in " + what);
      }
      // Covers "1.0.0-", "1.0.0-a..b" and a trailing dot as in "1.0.0-a.", where the loop runs
      // once more and finds nothing.
      if (id.empty()) return invalid("empty identifier segment in " + what);
      // Numbers in a pre-release take part in precedence, so they must be canonical.
      if (pre && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
        // Refuses "01" but accepts "0" and "0a"; build metadata may contain "001".
        return invalid("invalid leading zero in " + what + " identifier");
      }
      if (at_end()) break;
      ++pos_;  // the dot
    }
    // Copies the whole run with its dots, so the result does not depend on the parsed text staying
    // alive.
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

shell::Result<SemVer> SemVer::parse(std::string_view text) { return Parser(text).parse(); }

// For a parsed version this gives back the same text, because parse accepts only one spelling of
// each number.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build_metadata.empty()) out += "+" + build_metadata;
  return out;
}

}  // namespace app::context
