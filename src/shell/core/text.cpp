/*
 * Decodes, checks and cleans UTF-8 text without shared state. The trimming, title and validity
 * functions walk the text with decode_utf8, advancing by the length it returns. A length of 0
 * marks a malformed byte, and each caller must then stop or step one byte itself, or its loop
 * would never end. The log excerpt looks only at bytes.
 */
#include "shell/core/text.hpp"

namespace shell::text {

// `i` must be below `text.size()`, because the lead byte is read unchecked; `out` is written only
// on success. For E2 82 AC the lead gives 2, then 0x82, then 0x20AC, with length 3.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  char32_t value, min;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 yields 0, below 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  // From the front: skip whole white-space characters.
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t n = decode_utf8(text, start, c);
    if (n == 0 || !is_unicode_space(c)) break;
    start += n;
  }
  // From the back: find the end of the last character that is not white space.
  std::size_t end = start, i = start;
  // Scans forward, moving `end` only past characters to keep: " a b " gives start 1 and end 4, so
  // "a b". All-space text gives an empty view.
  while (i < text.size()) {
    char32_t c;
    std::size_t n = decode_utf8(text, i, c);
    if (n == 0) {
      end = ++i;  // a stray byte is not white space
      continue;
    }
    i += n;
    if (!is_unicode_space(c)) end = i;
  }
  return text.substr(start, end - start);
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string window_title(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode_utf8(text, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Resumes at the next byte, so a truncated E2 82 becomes two replacement characters.
      ++i;
      continue;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control && !is_bidi_control(c)) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string log_excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 200;
  if (text.size() <= kLimit) return std::string(text);
  // `cut` indexes the first dropped byte; if a three-byte character starts at 199, it steps back
  // from 200 to 199.
  std::size_t cut = kLimit;
  // Not in the middle of a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode_utf8(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace shell::text
