/*
 * Checks two URL helpers: one decides whether a URL counts as a blank pop-up, the other derives a
 * pop-up's title.
 */
#include "app/window_hooks.hpp"

#include <gtest/gtest.h>

#include <string>

// A bare prefix match would wrongly accept about:blankx; only a query or fragment may follow.
TEST(WindowHooks, OnlyBlankPopUpsWhenNewWindowIsOff) {
  struct Case {
    const char* url;
    bool blank;
  } cases[] = {
      {"about:blank", true},      {"about:blank?x=1", true},   {"about:blank#top", true},
      {"ABOUT:blank", true},      {"about:srcdoc", false},     {"about:blankx", false},
      {"https://a.test/", false}, {"data:text/html,x", false}, {"", false},
      {"javascript:1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::window::is_blank_popup_url(c.url), c.blank) << c.url;
}

TEST(WindowHooks, PopUpTitleIsTheHostOrTheWholeUrl) {
  // The port is dropped and the host lowercased; an IPv6 host keeps its brackets.
  EXPECT_EQ(app::window::popup_title("https://Example.COM:8443/path?q"), "example.com");
  EXPECT_EQ(app::window::popup_title("http://[::1]:8080/"), "[::1]");
  EXPECT_EQ(app::window::popup_title("about:blank"), "about:blank");
  EXPECT_EQ(app::window::popup_title("data:text/html,hello"), "data:text/html,hello");
}
