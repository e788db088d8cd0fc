#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "shell/http/status.hpp"

namespace {

TEST(HttpStatus, ReasonPhrases) {
  const struct {
    int status;
    std::optional<std::string_view> phrase;
  } cases[] = {
      // The ends of the table and codes on either side of a gap in it.
      {100, "Continue"},
      {511, "Network Authentication Required"},
      {203, "Non Authoritative Information"},
      {308, "Permanent Redirect"},
      {418, "I'm a teapot"},
      {404, "Not Found"},
      {306, std::nullopt},
      {99, std::nullopt},
      {512, std::nullopt},
      {599, std::nullopt},
      {0, std::nullopt},
      {-404, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::http::reason_phrase(c.status), c.phrase) << c.status;
}

}  // namespace
