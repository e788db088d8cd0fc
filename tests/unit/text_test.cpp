#include "shell/core/text.hpp"

#include <gtest/gtest.h>

#include <string>

// Badge labels and window titles are trimmed of Unicode white space at both ends.
TEST(UnicodeSpace, TrimmedAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  hi  ", "hi"},
      {"\t\n hi \r", "hi"},
      {" \tTitle\n", "Title"},
      {"\xC2\xA0hi\xE3\x80\x80", "hi"},  // no-break space, ideographic space
      {"\xE2\x80\x83"
       "a b\xE2\x80\xA8",
       "a b"},                                   // em space, line separator
      {"\xC2\xA0\xE2\x80\x83\xE3\x80\x80", ""},  // no-break, em and ideographic spaces
      {"\xC2\xA0Title with  inner space\xE2\x80\xA8", "Title with  inner space"},
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not White_Space
      {"\xE2\x80\x8BZero width", "\xE2\x80\x8BZero width"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::text::trim_unicode_space(c.in), c.out) << c.in;
}

// What the window system is given as a window's title: controls and the characters that turn
// the direction of the text are dropped, everything else stands.
TEST(WindowTitle, DropsControlAndBidiCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Inbox (3)", "Inbox (3)"},
      {"", ""},
      {"a\tb\nc\rd", "abcd"},
      {std::string("x\0y\x1Fz", 5), "xyz"},
      {"del\x7F!", "del!"},
      {"c1\xC2\x80\xC2\x85\xC2\x9F.", "c1."},                          // U+0080, U+0085, U+009F
      {"\xC2\xA0nbsp\xC2\xA9", "\xC2\xA0nbsp\xC2\xA9"},                // U+00A0, U+00A9 stay
      {"\xE2\x80\xAEgnp.exe", "gnp.exe"},                              // U+202E
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD|", "|"},      // U+202A..U+202D
      {"l\xE2\x80\x8Er\xE2\x80\x8F.", "lr."},                          // U+200E, U+200F
      {"\xE2\x81\xA6i\xE2\x81\xA7j\xE2\x81\xA8k\xE2\x81\xA9", "ijk"},  // U+2066..U+2069
      {"\xD8\x9C\xD8\xB9", "\xD8\xB9"},  // U+061C, Arabic letter stays
      {"\xE2\x80\x8Dzwj\xE2\x80\xAF", "\xE2\x80\x8Dzwj\xE2\x80\xAF"},  // U+200D, U+202F stay
      {"\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x81\xA5\xE2\x81\xAA"},        // U+2065, U+206A stay
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
      {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(shell::text::window_title(c.in), c.out) << c.in;
}
