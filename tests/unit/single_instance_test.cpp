// The startup id another launch hands over goes to the display server: only bounded text
// without control characters is kept.
#include "shell/services/single_instance.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecondLaunchStartupId, KeepsOnlyBoundedTextWithoutControlCharacters) {
  struct Case {
    std::string given;
    bool kept;
  };
  const Case cases[] = {
      {"openbox-1234-host-vekk-1_TIME56789", true},
      {"gnome-shell/vekk/1234-0-host_TIME1", true},
      {"caf\xc3\xa9_TIME1", true},
      {std::string(shell::services::kMaxStartupIdLength, 'a'), true},
      {std::string(shell::services::kMaxStartupIdLength + 1, 'a'), false},
      {"", false},
      {"line\nbreak", false},
      {"bell\x07", false},
      {"next\xc2\x85line", false},
      {"bad \xff utf-8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::services::checked_startup_id(c.given.c_str()), c.kept ? c.given : "")
        << c.given;
  }
  EXPECT_EQ(shell::services::checked_startup_id(nullptr), "");
}

}  // namespace
