/*
 * Builds the application context from the embedded assets and checks its identity strings, icons,
 * asset lookup and command permissions. Fatal assertions guard the window icon, the tray, the
 * lookup function and the parsed address, because the lines after them dereference or call these.
 */
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/url.hpp"

TEST(AppContext, CarriesTheBuildsIdentityIconsAssetsAndPermissions) {
  app::AppContext context = app::build_generated_context(app::context::build_embedded_assets());

  EXPECT_EQ(context.shell.product_name, "Ombrel");
  EXPECT_EQ(context.shell.identifier, "online.ombrel.desktop");
  EXPECT_EQ(context.config.main_binary_name, "vekk-ombrel");
  EXPECT_TRUE(context.shell.page_bridge);

  EXPECT_EQ(context.package.name, "Ombrel");
  EXPECT_EQ(context.package.version, (app::context::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(context.package.crate_name, "vekk");

  ASSERT_TRUE(context.shell.default_window_icon && context.shell.tray);
  EXPECT_EQ(context.shell.tray->id, "vekk-tray");
  const auto& window_icon = *context.shell.default_window_icon;
  const auto& tray_icon = *context.shell.tray->icon;
  EXPECT_EQ(window_icon.width, 512u);
  // Four bytes per pixel, so a full 512 by 512 image takes 1,048,576 bytes.
  EXPECT_EQ(window_icon.rgba.size(), 512u * 512u * 4u);
  EXPECT_EQ(tray_icon.rgba.size(), 512u * 512u * 4u);
  EXPECT_NE(window_icon.rgba, tray_icon.rgba);

  ASSERT_TRUE(context.shell.asset_lookup);
  EXPECT_TRUE(context.shell.asset_lookup("/cli.js").has_value());
  // A path with no embedded asset gives an empty optional; no other asset is returned in its
  // place.
  EXPECT_FALSE(context.shell.asset_lookup("/index.html").has_value());

  // Only local pages are granted by the compiled-in capability; the configured site is added at
  // setup.
  auto& authority = *context.shell.authority;
  EXPECT_EQ(authority.allowed_key_count(), 50u);
  // check returns a refusal text or nothing, so a false result means that the local page may call
  // set_zoom.
  EXPECT_FALSE(authority.check("set_zoom", "vekk", "vekk", shell::acl::Origin::local()));
  auto site = shell::url::Url::parse("https://ombrel.online/app");
  ASSERT_TRUE(site.ok());
  EXPECT_EQ(authority.check("set_zoom", "vekk", "vekk", shell::acl::Origin::remote(*site)),
            "Command set_zoom not allowed by ACL");
}
