#include <gtest/gtest.h>

#include <string>

#include "app/window_hooks.hpp"

TEST(WindowHooks, OnlyBlankPopUpsWhenNewWindowIsOff) {
  struct Case {
    const char* url;
    bool blank;
  } cases[] = {
      {"about:blank", true},         {"about:blank?x=1", true},     {"about:blank#top", true},
      {"ABOUT:blank", true},         {"about:srcdoc", false},       {"about:blankx", false},
      {"https://a.test/", false},    {"data:text/html,x", false},   {"", false},
      {"javascript:1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::window::is_blank_popup_url(c.url), c.blank) << c.url;
}

TEST(WindowHooks, PopUpTitleIsTheHostOrTheWholeUrl) {
  EXPECT_EQ(app::window::popup_title("https://Example.COM:8443/path?q"), "example.com");
  EXPECT_EQ(app::window::popup_title("http://[::1]:8080/"), "[::1]");
  EXPECT_EQ(app::window::popup_title("about:blank"), "about:blank");
  EXPECT_EQ(app::window::popup_title("data:text/html,hello"), "data:text/html,hello");
}

TEST(WindowHooks, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\xC2\xA0\xE2\x80\x83\xE3\x80\x80", ""},  // no-break, em and ideographic spaces
      {" \tTitle\n", "Title"},
      {"\xC2\xA0Title with  inner space\xE2\x80\xA8", "Title with  inner space"},
      {"\xE2\x80\x8BZero width", "\xE2\x80\x8BZero width"},  // U+200B is not white space
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::window::trim_unicode_space(c.text), c.trimmed) << c.text;
}
