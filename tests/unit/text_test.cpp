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
