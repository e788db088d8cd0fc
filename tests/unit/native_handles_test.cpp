#include <gtest/gtest.h>

#include "desktop/tabbing.hpp"
#include "desktop/web_auth.hpp"

// Handles without a window behind them (what a caller without a built window can pass) reach
// nothing: every desktop entry point refuses them instead of opening a null window or web view.
TEST(NativeHandles, EmptyHandlesReachNothing) {
  const shell::NativeHandles none;
  EXPECT_FALSE(none.has_webview());
  bool ran = false;
  EXPECT_EQ(desktop::install_new_tab_accelerator(none, [&] { ran = true; }),
            desktop::NewTabInstall::Failed);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(desktop::attach_auth_hooks(none, desktop::AuthHooks{}));
  EXPECT_FALSE(desktop::load_url(none, "https://example.com/"));
}
