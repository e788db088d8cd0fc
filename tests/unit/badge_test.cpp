/*
 * Checks that the next badge count is one more than the current one, held between 1 and 99,999,
 * and that text is measured in Unicode scalar values, not bytes.
 */
#include "app/badge.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace app::badge;

TEST(Badge, NextCount) {
  EXPECT_EQ(next_badge_count(0), 1);
  EXPECT_EQ(next_badge_count(2), 3);
  EXPECT_EQ(next_badge_count(42), 43);
  EXPECT_EQ(next_badge_count(99'999), 99'999);
  EXPECT_EQ(next_badge_count(-7), 1);
  // Adding one here would overflow, yet the result must be the cap.
  EXPECT_EQ(next_badge_count(std::numeric_limits<std::int64_t>::max()), 99'999);
}

TEST(Badge, CountsScalarValues) {
  EXPECT_EQ(scalar_count("abc"), 3u);
  EXPECT_EQ(scalar_count("\xC3\xA9\xC3\xA9"), 2u);
  EXPECT_EQ(scalar_count("\xF0\x9F\x98\x80"), 1u);
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\xC3\xA9";
  EXPECT_EQ(scalar_count(sixteen), 16u);
  EXPECT_EQ(sixteen.size(), 32u);
}

}  // namespace
