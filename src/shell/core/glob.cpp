#include "shell/core/glob.hpp"

#include <cstddef>
#include <utility>

namespace shell::glob {
namespace {

// Length of the UTF-8 sequence that starts with `lead`, so that "?" and "*" step over whole
// characters and never stop inside one.
std::size_t sequence_length(char lead) noexcept {
  const auto c = static_cast<unsigned char>(lead);
  if (c >= 0xf0) return 4;
  if (c >= 0xe0) return 3;
  if (c >= 0xc0) return 2;
  return 1;
}

std::size_t step(std::string_view text, std::size_t pos) noexcept {
  const std::size_t next = pos + sequence_length(text[pos]);
  return next > text.size() ? text.size() : next;
}

void push_literal(std::vector<Pattern::Token>& tokens, char c) {
  if (tokens.empty() || tokens.back().kind != Pattern::Token::Kind::Literal) {
    tokens.push_back({Pattern::Token::Kind::Literal, {}});
  }
  tokens.back().text.push_back(c);
}

}  // namespace

Pattern::Pattern(std::string_view pattern) : source_(pattern) {
  for (char c : pattern) {
    if (c == '*') {
      // Consecutive stars match the same texts as one.
      if (tokens_.empty() || tokens_.back().kind != Token::Kind::AnyRun) {
        tokens_.push_back({Token::Kind::AnyRun, {}});
      }
    } else if (c == '?') {
      tokens_.push_back({Token::Kind::AnyOne, {}});
    } else {
      push_literal(tokens_, c);
    }
  }
}

Pattern Pattern::from_tokens(std::string source, std::vector<Token> tokens) {
  Pattern pattern;
  pattern.source_ = std::move(source);
  pattern.tokens_ = std::move(tokens);
  return pattern;
}

bool Pattern::is_literal() const noexcept {
  for (const Token& token : tokens_) {
    if (token.kind != Token::Kind::Literal) return false;
  }
  return true;
}

// Matches left to right; on a mismatch it lets the most recent "*" take one more character and
// retries from there. Going back to the latest star is enough: any match that an earlier star
// could make by growing, the latest star can make too. The cost is at most text length times
// pattern length.
bool Pattern::matches(std::string_view text) const noexcept {
  std::size_t token = 0;
  std::size_t pos = 0;
  std::size_t star_token = tokens_.size();  // none yet
  std::size_t star_pos = 0;
  while (true) {
    if (token < tokens_.size()) {
      const Token& current = tokens_[token];
      if (current.kind == Token::Kind::AnyRun) {
        star_token = token++;
        star_pos = pos;
        continue;
      }
      if (current.kind == Token::Kind::Literal && text.substr(pos).starts_with(current.text)) {
        pos += current.text.size();
        ++token;
        continue;
      }
      if (current.kind == Token::Kind::AnyOne && pos < text.size()) {
        pos = step(text, pos);
        ++token;
        continue;
      }
    } else if (pos == text.size()) {
      return true;
    }
    if (star_token == tokens_.size() || star_pos >= text.size()) return false;
    star_pos = step(text, star_pos);
    pos = star_pos;
    token = star_token + 1;
  }
}

}  // namespace shell::glob
