#include <gtest/gtest.h>

#include "app/documents.hpp"

TEST(Documents, AreEmbedded) {
  EXPECT_NE(vekk::embedded::vekk_json().find("\"windows\""), std::string_view::npos);
  EXPECT_NE(vekk::embedded::capability_json().find("vekk-capability"), std::string_view::npos);
}
