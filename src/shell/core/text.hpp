// UTF-8 text as the program meets it in titles, labels, file names and log lines: decoding one
// character, Unicode white space, well-formedness and excerpts. Pure functions of their arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell::text {

// Decodes the UTF-8 sequence at `i` into `out`; returns its length, 0 when it is not well formed
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& out);

// True for the characters of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// `text` without the characters of Unicode's White_Space property at either end. A byte that
// is not well-formed UTF-8 is not white space.
std::string_view trim_unicode_space(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// True for the characters that change the direction of the text around them without showing:
// the marks (U+200E, U+200F, U+061C), the embeddings and overrides (U+202A to U+202E) and the
// isolates (U+2066 to U+2069).
bool is_bidi_control(char32_t c);

// A title for the window system (task bars, window lists, the title bar): `text` without C0 and
// C1 controls, DEL and the bidirectional controls, a byte that is not well-formed UTF-8 read as
// U+FFFD. A page's title could otherwise reverse or hide what the window system shows around it
// (a right-to-left override runs on into the next item of a window list).
std::string window_title(std::string_view text);

// An address a page chose, cut to a length fit for one log line (a data: address can run to
// megabytes).
std::string log_excerpt(std::string_view text);

}  // namespace shell::text
