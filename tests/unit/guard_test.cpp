#include "shell/core/guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Guard, StopsAndReportsWhatWasThrown) {
  static_assert(noexcept(shell::guarded("x", [] {})));
  testing::internal::CaptureStderr();
  int ran = 0;
  shell::guarded("The first hook", [&] {
    ++ran;
    throw std::runtime_error("the disk is full");
  });
  shell::guarded("The second hook", [&] {
    ++ran;
    throw 7;
  });
  shell::guarded("The third hook", [&] { ++ran; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Vekk] The first hook failed: the disk is full\n"
            "[Vekk] The second hook failed\n");
  EXPECT_EQ(ran, 3);
}

}  // namespace
