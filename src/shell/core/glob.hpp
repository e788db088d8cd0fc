// Glob patterns over labels (window and webview labels): "*" matches any run of characters,
// "?" exactly one character, everything else itself, case-sensitively. "vekk" matches only
// "vekk"; "vekk-*" matches every label that starts with "vekk-". A pattern is compiled once and
// matched many times, so permission checks never re-read pattern text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::glob {

class Pattern {
 public:
  // One piece of a compiled pattern.
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun };
    Kind kind = Kind::Literal;
    std::string text;  // Literal only
  };

  // Every text is a valid pattern: a character that is not a wildcard stands for itself.
  explicit Pattern(std::string_view pattern);
  // A pattern made of tokens that another syntax produced (the URL pattern's components).
  static Pattern from_tokens(std::string source, std::vector<Token> tokens);

  bool matches(std::string_view text) const noexcept;
  // The text the pattern was made from.
  const std::string& source() const noexcept { return source_; }
  // True when the pattern has no wildcard, so it matches exactly one text.
  bool is_literal() const noexcept;

 private:
  Pattern() = default;
  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace shell::glob
