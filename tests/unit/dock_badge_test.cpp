/*
 * Checks the badge helpers on plain values: the next count, trimming of Unicode white space, and
 * counting of UTF-8 characters rather than bytes.
 */
#include "app/dock_badge.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace app::invoke;

TEST(DockBadge, NextCount) {
  // The result stays within 1 and 99'999. A negative count starts over as if it were 0, so -7
  // gives 1. The largest int64 must be capped before 1 is added, since signed overflow is
  // undefined.
  EXPECT_EQ(next_badge_count(0), 1);
  EXPECT_EQ(next_badge_count(2), 3);
  EXPECT_EQ(next_badge_count(42), 43);
  EXPECT_EQ(next_badge_count(99'999), 99'999);
  EXPECT_EQ(next_badge_count(-7), 1);
  EXPECT_EQ(next_badge_count(std::numeric_limits<std::int64_t>::max()), 99'999);
}

TEST(DockBadge, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  hi  ", "hi"},
      {"\t\n hi \r", "hi"},
      {"\xC2\xA0hi\xE3\x80\x80", "hi"},            // no-break space, ideographic space
      {"\xE2\x80\x83" "a b\xE2\x80\xA8", "a b"},   // em space, line separator
      {"   ", ""},
      {"", ""},
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},    // zero-width space is not White_Space
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(DockBadge, CountsScalarValues) {
  EXPECT_EQ(scalar_count("abc"), 3u);
  EXPECT_EQ(scalar_count("\xC3\xA9\xC3\xA9"), 2u);
  EXPECT_EQ(scalar_count("\xF0\x9F\x98\x80"), 1u);
  std::string sixteen;
  // Each piece is one two-byte character, so 16 of them make 32 bytes.
  for (int i = 0; i < 16; ++i) sixteen += "\xC3\xA9";
  EXPECT_EQ(scalar_count(sixteen), 16u);
  EXPECT_EQ(sixteen.size(), 32u);
}

}  // namespace
