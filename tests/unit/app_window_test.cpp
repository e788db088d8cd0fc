/*
 * Checks four separate rules: how window labels are numbered, how a window's configuration is
 * written as a script, how a zoom percentage becomes a factor, and which addresses may be opened
 * outside the application. Only the label test keeps state between calls, in a MultiWindowState
 * that its threads share.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "app/invoke.hpp"
#include "app/window.hpp"
#include "shell/services/shell_open.hpp"

namespace {

// The window list is empty, so the labels counted below do not come from configured windows.
app::config::VekkConfig product_config() {
  auto config = app::config::read_vekk_config(
      R"({"windows":[],"user_agent":{"macos":"","linux":"","windows":""},
    "system_tray":{"macos":false,"linux":false,"windows":false},"system_tray_path":"","proxy_url":""})");
  EXPECT_TRUE(config.ok());
  return std::move(config).value();
}

}  // namespace

TEST(WindowLabels, NumberFromOneAndNeverRepeat) {
  app::config::MultiWindowState state(shell::ShellConfig{}, product_config());
  EXPECT_EQ(app::window::next_window_label(state), "vekk-1");
  EXPECT_EQ(app::window::next_window_label(state), "vekk-2");

  std::vector<std::thread> threads;
  // Sized before the threads start; each thread appends only to its own list, so the lists need no
  // lock.
  std::vector<std::vector<std::string>> labels(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) labels[t].push_back(app::window::next_window_label(state));
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (auto& list : labels) distinct.insert(list.begin(), list.end());
  // 8 threads with 500 labels each give 4000; a repeated label would make the set smaller.
  EXPECT_EQ(distinct.size(), 4000u);
  // Two labels before the threads and 4000 from them make this one number 4003, so no number was
  // skipped either.
  EXPECT_EQ(app::window::next_window_label(state), "vekk-4003");
}

TEST(PageConfigScript, IsTheAssignmentWithoutSemicolon) {
  auto config = app::config::read_vekk_config(
      R"({"windows":[{"url":"https://a.example/","hide_title_bar":false,
    "fullscreen":false,"maximize":false,"width":1200,"height":780.5,"resizable":true,"url_type":"web",
    "always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,"activation_shortcut":"",
    "hide_on_close":true,"incognito":false,"enable_wasm":false,"enable_drag_drop":false,"start_to_tray":false}],
    "user_agent":{"macos":"","linux":"","windows":""},"system_tray":{"macos":false,"linux":false,"windows":false},
    "system_tray_path":"","proxy_url":""})");
  ASSERT_TRUE(config.ok()) << config.error().text();
  std::string script = app::window::page_config_script(config->windows.front());
  // rfind from position 0 can match only at the start, so this is a prefix test, which also fixes
  // url as the first key.
  EXPECT_EQ(script.rfind("window.vekkConfig = {\"url\":\"https://a.example/\",", 0), 0u) << script;
  EXPECT_EQ(script.back(), '}');
  // A whole number is written with a decimal part: 1200 becomes 1200.0.
  EXPECT_NE(script.find("\"width\":1200.0,\"height\":780.5"), std::string::npos) << script;
}

TEST(SetZoom, FactorIsClamped) {
  // The factor is the percentage divided by 100 and held between 0.3 and 2.0: 150 gives 1.5, 250
  // is cut to 2.0, and both 20 and -50 are raised to 0.3.
  struct Case {
    double percent, factor;
  } cases[] = {{100, 1.0}, {250, 2.0}, {200, 2.0}, {30, 0.3}, {20, 0.3}, {-50, 0.3}, {150, 1.5}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(app::invoke::zoom_factor(c.percent), c.factor) << c.percent;
}

TEST(ShellOpen, OpensOnlyWebMailAndTelephoneAddresses) {
  for (const char* ok : {"https://example.com/a?b#c", "http://127.0.0.1:8080/",
                         "mailto:a@b.example", "tel:+4912345", "HTTPS://EXAMPLE.COM/"})
    EXPECT_TRUE(shell::services::check_openable(ok).ok()) << ok;
  // Bare paths, option-like text and the empty string get the same refusal as a scheme outside the
  // four.
  for (const char* refused :
       {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://host/share",
        "ftp://example.com/", "", "x-scheme-handler:foo", "--help", "~/.bashrc"}) {
    auto status = shell::services::check_openable(refused);
    ASSERT_FALSE(status.ok()) << refused;
    EXPECT_NE(status.error().text().find("only http, https, mailto and tel"), std::string::npos);
  }
}
