/*
 * Checks the permission system from its documents up to single decisions. Helper functions read
 * the embedded manifests and capability, and most tests then either resolve them into a table of
 * grants or build an authority and ask it about a command, a webview label, a window label and an
 * origin. The expected command lists at the top are the reference for both paths, so a change to
 * the product's permissions has to be made here too. The last tests use small documents written
 * inline to reach errors, nested sets and scopes that the product's documents do not cover.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/documents.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/shell_manifests.hpp"
#include "shell/core/glob.hpp"

namespace {

using shell::acl::Authority;
using shell::acl::Capability;
using shell::acl::ManifestMap;
using shell::acl::Origin;

// The shell's manifests and the application's, as the program builds them.
ManifestMap all_manifests() {
  // The checks are EXPECT and not ASSERT because an ASSERT macro returns without a value, which
  // does not compile in a function that returns a map.
  auto manifests = shell::acl::shell_manifests();
  EXPECT_TRUE(manifests.ok()) << manifests.error().text();
  auto app = shell::acl::read_manifest_text(vekk::embedded::app_acl_json());
  EXPECT_TRUE(app.ok()) << app.error().text();
  EXPECT_TRUE(shell::acl::insert_manifest(*manifests, std::move(*app)).ok());
  return std::move(*manifests);
}

Capability product_capability() {
  auto capability = shell::acl::read_capability_text(vekk::embedded::capability_json());
  EXPECT_TRUE(capability.ok()) << capability.error().text();
  return std::move(*capability);
}

// Each call builds a new authority from new manifests, so a capability that one test adds at run
// time cannot change the counts or decisions in another.
std::unique_ptr<Authority> product_authority(const Capability& capability) {
  auto authority = Authority::build(all_manifests(), {capability});
  EXPECT_TRUE(authority.ok()) << authority.error().text();
  return std::move(*authority);
}

// The parse result is dereferenced unchecked, so the text must be a valid URL. This builds a
// remote origin directly, while Origin::from_url decides from the address whether the page is
// local.
Origin remote(std::string_view text) { return Origin::remote(*shell::url::Url::parse(text)); }

// These keys carry no plugin prefix. The eleven names also explain the 22 permissions expected in
// the application's manifest: one allow and one deny for each.
const std::vector<std::string> kAppCommands = {
    "clear_dock_badge",  "close_notification", "download_file",        "increment_dock_badge",
    "send_notification", "set_dock_badge",     "set_dock_badge_label", "set_title_bar_color",
    "set_zoom",          "update_theme_mode",  "webview_navigate"};
const std::vector<std::string> kNotificationCommands = {"is_permission_granted",
                                                        "request_permission",
                                                        "notify",
                                                        "register_action_types",
                                                        "register_listener",
                                                        "cancel",
                                                        "get_pending",
                                                        "remove_active",
                                                        "get_active",
                                                        "check_permissions",
                                                        "show",
                                                        "batch",
                                                        "list_channels",
                                                        "delete_channel",
                                                        "create_channel",
                                                        "permission_state"};
const std::vector<std::string> kPathCommands = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};
const std::vector<std::string> kWindowCommands = {
    "theme",          "start_dragging",         "toggle_maximize",   "is_fullscreen",
    "set_fullscreen", "set_resizable",          "maximize",          "minimize",
    "close",          "request_user_attention", "set_always_on_top", "is_always_on_top"};

// Builds the keys in the form the authority is asked with: application commands bare, plugin
// commands as "plugin:", the plugin name, a bar and the command. The "core:" part of a manifest
// key such as "core:window" does not appear in them.
std::set<std::string> expected_keys() {
  std::set<std::string> keys(kAppCommands.begin(), kAppCommands.end());
  for (const auto& c : kNotificationCommands) keys.insert("plugin:notification|" + c);
  for (const auto& c : kPathCommands) keys.insert("plugin:path|" + c);
  for (const auto& c : kWindowCommands) keys.insert("plugin:window|" + c);
  // These three bring the total to 11 + 16 + 8 + 12 + 3 = 50, the key count that the tests below
  // expect.
  keys.insert(
      {"plugin:shell|open", "plugin:webview|internal_toggle_devtools", "plugin:webview|print"});
  return keys;
}

// A pattern has to cover the whole label and respects case. The star may match nothing, so
// "vekk-*" accepts "vekk-" but not "vekk", which lacks the hyphen. The question mark takes one
// character and not one byte: "wän" matches "w?n" although "ä" is two bytes in UTF-8.
TEST(LabelGlob, MatchesExactLabelsAndPrefixes) {
  const shell::glob::Pattern exact("vekk");
  const shell::glob::Pattern prefix("vekk-*");
  const shell::glob::Pattern one("w?n");
  const std::tuple<const shell::glob::Pattern*, const char*, bool> cases[] = {
      {&exact, "vekk", true},       {&exact, "vekk-1", false}, {&exact, "Vekk", false},
      {&exact, "", false},          {&prefix, "vekk-7", true}, {&prefix, "vekk-", true},
      {&prefix, "vekk-12-x", true}, {&prefix, "vekk", false},  {&prefix, "vekkx-1", false},
      {&prefix, "xvekk-1", false},  {&one, "win", true},       {&one, "wän", true},
      {&one, "wn", false},          {&one, "wiin", false},
  };
  for (const auto& [pattern, label, expected] : cases) {
    EXPECT_EQ(pattern->matches(label), expected) << pattern->source() << " vs " << label;
  }
  // With several stars the matcher must be able to move on from an early "b": the second star
  // takes "YbZ" here, or the first takes "XbY". In the next line no "c" follows the "b", so no
  // split works.
  EXPECT_TRUE(shell::glob::Pattern("a*b*c").matches("aXbYbZc"));
  EXPECT_FALSE(shell::glob::Pattern("a*b*c").matches("aXcYb"));
  EXPECT_TRUE(shell::glob::Pattern("*").matches(""));
}

TEST(Acl, ProductCapabilityResolvesToFiftyKeysAndFiftyFiveGrants) {
  const Capability capability = product_capability();
  EXPECT_EQ(capability.identifier, "vekk-capability");
  EXPECT_EQ(capability.description, "Capability for the vekk app.");
  EXPECT_EQ(capability.permissions.size(), 33u);
  EXPECT_TRUE(capability.local);

  auto table = shell::acl::resolve(capability, all_manifests());
  ASSERT_TRUE(table.ok()) << table.error().text();
  // The keys are compared as a set, so a failure shows which command was added or lost and not
  // just a wrong count.
  std::set<std::string> keys;
  for (const auto& [key, grants] : table->allowed) keys.insert(key);
  EXPECT_EQ(keys, expected_keys());
  EXPECT_EQ(table->allowed.size(), 50u);
  EXPECT_EQ(table->allowed_grant_count(), 55u);
  EXPECT_TRUE(table->denied.empty());

  // These commands are reached twice, and resolving keeps both grants instead of merging them.
  // That gives 45 keys with one grant and 5 with two: 45 + 10 = 55.
  const std::set<std::string> doubled = {
      "plugin:notification|get_active", "plugin:notification|is_permission_granted",
      "plugin:notification|notify", "plugin:notification|register_action_types",
      "plugin:notification|register_listener"};
  std::size_t webview_patterns = 0;
  for (const auto& [key, grants] : table->allowed) {
    EXPECT_EQ(grants.size(), doubled.count(key) ? 2u : 1u) << key;
    for (const auto& grant : grants) {
      EXPECT_TRUE(grant.context.is_local());
      EXPECT_TRUE(grant.windows.empty());
      EXPECT_FALSE(grant.scope.has_value());
      // This must stop the test when it fails, because the next lines index the two patterns.
      ASSERT_EQ(grant.webviews.size(), 2u);
      EXPECT_EQ(grant.webviews[0].source(), "vekk");
      EXPECT_EQ(grant.webviews[1].source(), "vekk-*");
      webview_patterns += grant.webviews.size();
    }
  }
  // Two webview patterns on each of the 55 grants.
  EXPECT_EQ(webview_patterns, 110u);
}

TEST(Acl, ManifestsHaveTheExpectedShape) {
  const ManifestMap manifests = all_manifests();
  EXPECT_EQ(manifests.size(), 18u);
  const auto& app = manifests.at("__app-acl__");
  EXPECT_EQ(app.permissions.size(), 22u);
  EXPECT_FALSE(app.default_set.has_value());
  EXPECT_TRUE(app.permission_sets.empty());
  for (const auto& [id, permission] : app.permissions) {
    EXPECT_FALSE(permission.description.has_value()) << id;
  }
  // The "core" manifest defines no permissions of its own; its default set refers to nine entries
  // that live elsewhere, which is why resolving it needs the whole map.
  EXPECT_TRUE(manifests.at("core").permissions.empty());
  EXPECT_EQ(manifests.at("core").default_set->permissions.size(), 9u);
  EXPECT_FALSE(manifests.at("oauth").default_set.has_value());

  // Every command of every manifest has one allow and one deny permission of the usual names,
  // and every manifest but two has a default set.
  std::vector<std::string> default_ids;
  for (const auto& [key, manifest] : manifests) {
    for (const auto& [id, permission] : manifest.permissions) {
      // Deny permissions have an empty allow list, so this loop passes over them; they are looked
      // up by name from their allow partner instead.
      for (const std::string& command : permission.allowed_commands) {
        // Command names use underscores and permission names use hyphens: "set_zoom" is granted by
        // "allow-set-zoom" and refused by "deny-set-zoom".
        std::string name = command;
        std::replace(name.begin(), name.end(), '_', '-');
        EXPECT_EQ(id, "allow-" + name) << key;
        const auto* deny = manifest.find_permission("deny-" + name);
        ASSERT_NE(deny, nullptr) << key << " " << command;
        EXPECT_EQ(deny->denied_commands, std::vector<std::string>{command});
        EXPECT_TRUE(deny->allowed_commands.empty());
      }
    }
    if (manifest.default_set) default_ids.push_back(key + ":default");
  }
  // Of the 18 manifests, the application's and "oauth" have no default set, which leaves 16.
  EXPECT_EQ(default_ids.size(), 16u);

  // Every default set resolves against the manifests, including the sets that "core" names.
  Capability all_defaults;
  // The label is arbitrary, since resolving does not ask which webview is calling. A default set
  // that names a missing permission would make the resolve step below fail.
  all_defaults.identifier = "all-defaults";
  all_defaults.webviews = {"x"};
  all_defaults.permissions = default_ids;
  auto table = shell::acl::resolve(all_defaults, manifests);
  ASSERT_TRUE(table.ok()) << table.error().text();
  // No default set lets pages run programs.
  EXPECT_EQ(table->allowed.count("plugin:shell|open"), 1u);
  EXPECT_EQ(table->allowed.count("plugin:shell|execute"), 0u);
}

TEST(Acl, DecidesCallsOfLocalPagesByWebviewLabel) {
  const auto authority = product_authority(product_capability());
  EXPECT_EQ(authority->allowed_key_count(), 50u);
  EXPECT_EQ(authority->allowed_grant_count(), 55u);
  // No product permission denies anything, so the refusals in this test come from the absence of a
  // matching grant.
  EXPECT_EQ(authority->denied_key_count(), 0u);

  for (const std::string& key : expected_keys()) {
    for (const char* label : {"vekk", "vekk-7", "vekk-123"}) {
      // The authority returns the text of a refusal, or nothing when the call is allowed, so
      // std::nullopt is the good answer throughout these tests.
      EXPECT_EQ(authority->check(key, label, "", Origin::local()), std::nullopt)
          << key << " in " << label;
    }
    // Near misses of the two patterns: another case, a missing hyphen, a leading character and an
    // empty label.
    for (const char* label : {"other", "Vekk", "vekk7", "xvekk-1", ""}) {
      EXPECT_EQ(authority->check(key, label, "", Origin::local()),
                "Command " + key + " not allowed by ACL")
          << key << " in " << label;
    }
    // The window label does not stand in for the webview label: the capability names no window.
    EXPECT_NE(authority->check(key, "other", "vekk", Origin::local()), std::nullopt);
    // The build-time table covers local pages only.
    EXPECT_NE(authority->check(key, "vekk", "vekk", remote("https://ombrel.online/app")),
              std::nullopt);
  }
}

// Keys are compared exactly, so another case, a hyphen for an underscore or a trailing space makes
// a different, unknown command.
TEST(Acl, RefusesEverythingOutsideTheTable) {
  const auto authority = product_authority(product_capability());
  for (const char* key :
       {"plugin:http|fetch", "plugin:event|listen", "plugin:opener|open_url",
        "plugin:window|set_title", "plugin:shell|execute", "Set_zoom", "SET_ZOOM", "set-zoom",
        "setzoom", "set_zoom ", "plugin:window|Close", "plugin:path|", "", "plugin:core|close"}) {
    // An unknown command gets the same text from either origin, so the answer does not show which
    // part failed to match. The key is inserted as it is; the empty one leaves two spaces after
    // "Command".
    for (const Origin& origin : {Origin::local(), remote("https://ombrel.online/")}) {
      EXPECT_EQ(authority->check(key, "vekk", "vekk", origin),
                "Command " + std::string(key) + " not allowed by ACL");
    }
  }
  // A granted command from the same authority shows that the refusals above do not come from an
  // authority that refuses everything.
  EXPECT_EQ(authority->check("plugin:shell|open", "vekk", "vekk", Origin::local()), std::nullopt);
}

TEST(Acl, DefaultSetKeepsNotifyWithoutItsOwnPermission) {
  Capability capability = product_capability();
  // Removing the explicit permission leaves the grant that comes from the notification default
  // set. The command therefore stays reachable, the key count stays at 50 and the grants drop from
  // 55 to 54.
  std::erase(capability.permissions, "notification:allow-notify");
  const auto authority = product_authority(capability);
  EXPECT_EQ(authority->allowed_key_count(), 50u);
  EXPECT_EQ(authority->allowed_grant_count(), 54u);
  EXPECT_EQ(authority->grant_count("plugin:notification|notify"), 1u);
  EXPECT_EQ(authority->check("plugin:notification|notify", "vekk", "", Origin::local()),
            std::nullopt);
}

TEST(Acl, DeniedGrantsWinWhereTheyApply) {
  const auto authority = product_authority(product_capability());
  Capability deny;
  deny.identifier = "deny-zoom-in-pop-ups";
  // This pattern matches the pop-up labels but not "vekk", so the main webview keeps both commands
  // while "vekk-2" loses them, although the allow grants still match it.
  deny.webviews = {"vekk-*"};
  deny.permissions = {"deny-set-zoom", "core:window:deny-close"};
  ASSERT_TRUE(authority->add_capability(deny).ok());
  // Denied keys are counted apart from allowed ones: "set_zoom" and "plugin:window|close".
  EXPECT_EQ(authority->denied_key_count(), 2u);

  EXPECT_EQ(authority->check("set_zoom", "vekk", "", Origin::local()), std::nullopt);
  EXPECT_EQ(authority->check("set_zoom", "vekk-2", "", Origin::local()),
            "Command set_zoom not allowed by ACL");
  EXPECT_EQ(authority->check("plugin:window|close", "vekk-2", "", Origin::local()),
            "Command plugin:window|close not allowed by ACL");
  // A deny affects its own command alone; the same webview keeps the rest of its grants.
  EXPECT_EQ(authority->check("download_file", "vekk-2", "", Origin::local()), std::nullopt);

  // A deny matched through the window label counts as well.
  Capability by_window;
  by_window.identifier = "deny-by-window";
  // With no webview pattern in this capability, the window label alone decides. The webview "vekk"
  // holds an allow grant in both calls below, and the deny wins just for the window "locked".
  by_window.windows = {"locked"};
  by_window.permissions = {"deny-download-file"};
  ASSERT_TRUE(authority->add_capability(by_window).ok());
  EXPECT_NE(authority->check("download_file", "vekk", "locked", Origin::local()), std::nullopt);
  EXPECT_EQ(authority->check("download_file", "vekk", "main", Origin::local()), std::nullopt);
}

TEST(Acl, RemoteCapabilityGrantsOnlyItsOrigins) {
  const auto authority = product_authority(product_capability());
  Capability remote_capability = product_capability();
  remote_capability.identifier = "remote";
  // Without this the copy would grant local pages a second time, and the count below would be 165
  // instead of 110.
  remote_capability.local = false;
  remote_capability.remote_urls = {"https://ombrel.online/*"};
  ASSERT_TRUE(authority->add_capability(remote_capability).ok());
  EXPECT_EQ(authority->allowed_key_count(), 50u);
  // The 55 local grants plus 55 for the one remote pattern. The keys stay at 50 because the new
  // grants join commands that are already in the table.
  EXPECT_EQ(authority->allowed_grant_count(), 110u);

  // Scheme, host and port all have to fit the pattern. Port 443 is the default for https and so
  // equals no port, while 8443, plain http and a subdomain are refused. The host name inside a
  // path does not count.
  const std::pair<const char*, bool> pages[] = {
      {"https://ombrel.online/app", true},
      {"https://ombrel.online:443/x?y#z", true},
      {"http://ombrel.online/app", false},
      {"https://ombrel.online:8443/", false},
      {"https://evil.example/ombrel.online/", false},
      {"https://ads.ombrel.online/", false},
      {"shell://evil/index.html", false},
  };
  for (const auto& [page, allowed] : pages) {
    // Uses from_url so that the "shell" address is classified as a real page would be. Its host is
    // not "localhost", so it gets no local grants either.
    const auto origin = Origin::from_url(*shell::url::Url::parse(page));
    const auto decision = authority->check("download_file", "vekk", "vekk", origin);
    EXPECT_EQ(decision == std::nullopt, allowed) << page;
    if (!allowed) {
      EXPECT_EQ(decision, "Command download_file not allowed by ACL");
    }
    // A matching origin is not enough: the webview label must match as well, and the window label
    // "vekk" does not replace it.
    EXPECT_NE(authority->check("download_file", "other", "vekk", origin), std::nullopt);
  }
}

// Both parts must match exactly: the scheme "shell" and the host "localhost". A longer host that
// begins with "localhost", or the right host under https, is remote.
TEST(Acl, LocalPagesAreThoseOfTheShellProtocol) {
  EXPECT_TRUE(Origin::from_url(*shell::url::Url::parse("shell://localhost/index.html")).is_local());
  for (const char* page : {"shell://localhost.evil/", "https://localhost/", "shell://other/",
                           "http://127.0.0.1/", "about:blank"}) {
    EXPECT_FALSE(Origin::from_url(*shell::url::Url::parse(page)).is_local()) << page;
  }
}

// Adding a capability is all or nothing. The first case puts a valid permission before a
// misspelled one; had the valid one been kept, the grant count at the end would exceed 55.
TEST(Acl, BadRunTimeCapabilitiesChangeNothing) {
  const auto authority = product_authority(product_capability());
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"allow-download-file", "notification:allow-notfy"},
       "Permission \"notification:allow-notfy\" not found: permission manifest \"notification\" "
       "has no permission or set \"allow-notfy\""},
      {{"nosuch:allow-x"}, "there is no permission manifest \"nosuch\""},
      {{"allow-set-zooom"}, "manifest \"__app-acl__\" has no permission or set"},
      {{"core:window:default:x"}, "there is no permission manifest \"core:window:default\""},
  };
  // The messages show how an identifier is split: the last colon separates manifest from
  // permission, so "core:window:default:x" looks for a manifest "core:window:default". Without a
  // colon the application's manifest is meant.
  for (const auto& [ids, fragment] : cases) {
    Capability capability;
    capability.identifier = "late";
    capability.webviews = {"vekk"};
    capability.permissions = ids;
    auto status = authority->add_capability(capability);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().text().find(fragment), std::string::npos) << status.error().text();
  }
  // The permissions are the product's own and known to resolve, so the refusal can come from the
  // URL pattern alone.
  Capability bad_pattern = product_capability();
  bad_pattern.remote_urls = {"https://ombrel.online/:path"};
  EXPECT_FALSE(authority->add_capability(bad_pattern).ok());
  EXPECT_EQ(authority->allowed_grant_count(), 55u);
}

TEST(Acl, DocumentReadersRefuseMalformedInput) {
  const std::pair<const char*, const char*> capabilities[] = {
      {R"({"permissions": []})", "missing key `identifier`"},
      {R"({"identifier": "c"})", "missing key `permissions`"},
      {R"({"identifier": "c", "permissions": [], "webview": ["vekk"]})", "unknown key `webview`"},
      {R"({"identifier": "c", "permissions": [1]})", "`permissions` must be a list of strings"},
      {R"({"identifier": "c", "permissions": [], "local": "no"})", "`local` must be a boolean"},
      {R"({"identifier": "c", "identifier": "d", "permissions": []})", "duplicate key"},
      {R"({"identifier": "c", "permissions": [], "remote": {"url": []}})", "unknown key `url`"},
      {R"([1])", "expected an object"},
      {R"({"identifier": )", "capability: "},
  };
  // Unknown keys are errors because ignoring a misspelling such as `webview` would silently drop
  // the labels it was meant to set. A duplicate key is refused too, so neither value wins by
  // position.
  for (const auto& [text, fragment] : capabilities) {
    auto capability = shell::acl::read_capability_text(text);
    ASSERT_FALSE(capability.ok()) << text;
    EXPECT_NE(capability.error().text().find(fragment), std::string::npos)
        << capability.error().text();
  }

  // A colon is refused in a permission name because references use it to separate the manifest
  // from the permission. The name "default" is kept for the set given under `default_permission`.
  const std::pair<const char*, const char*> manifests[] = {
      {R"({"permissions": []})", "missing key `key`"},
      {R"({"key": "k", "permissions": [{"identifier": "a"}, {"identifier": "a"}]})",
       "\"a\" is defined twice"},
      {R"({"key": "k", "permissions": [{"identifier": "a:b"}]})", "without \":\""},
      {R"({"key": "k", "permissions": [{"identifier": "a", "commands": {"allow": "x"}}]})",
       "`allow` must be a list of strings"},
      {R"({"key": "k", "permissions": [{"identifier": "a", "comands": {}}]})",
       "unknown key `comands`"},
      {R"({"key": "k", "default_permission": {"permissions": ["nope"]}})",
       "names unknown permission \"nope\""},
      {R"({"key": "k", "permission_sets": [{"identifier": "default", "permissions": []}]})",
       "other than \"default\""},
      {R"({"key": "k", "permissions": [{"identifier": "a", "version": 0}]})",
       "`version` must be a positive integer"},
  };
  for (const auto& [text, fragment] : manifests) {
    auto manifest = shell::acl::read_manifest_text(text);
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_NE(manifest.error().text().find(fragment), std::string::npos) << manifest.error().text();
  }
}

// Follows one default set through a nested set into a second manifest. "allow-b" also denies the
// command "a", so that command has to appear in both the allowed and the denied table; resolving
// does not cancel one against the other.
TEST(Acl, ResolutionFollowsNestedSetsScopesAndPlatforms) {
  ManifestMap manifests;
  auto manifest = shell::acl::read_manifest_text(R"({
    "key": "core:things",
    "default_permission": {"permissions": ["basic", "allow-b"]},
    "permission_sets": [{"identifier": "basic", "permissions": ["allow-a", "other:allow-c"]}],
    "permissions": [
      {"identifier": "allow-a", "commands": {"allow": ["a"]}, "scope": {"allow": [{"p": 1}]}},
      {"identifier": "allow-b", "commands": {"allow": ["b"], "deny": ["a"]}},
      {"identifier": "mac-only", "commands": {"allow": ["m"]}, "platforms": ["macOS"]}
    ]})");
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  auto other = shell::acl::read_manifest_text(
      R"({"key": "other", "permissions": [{"identifier": "allow-c", "commands": {"allow": ["c"]}}]})");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(shell::acl::insert_manifest(manifests, std::move(*manifest)).ok());
  ASSERT_TRUE(shell::acl::insert_manifest(manifests, std::move(*other)).ok());

  Capability capability;
  capability.identifier = "c";
  capability.windows = {"w"};
  capability.remote_urls = {"https://a.example/*", "https://b.example/*"};
  capability.permissions = {"core:things:default", "core:things:mac-only"};
  auto table = shell::acl::resolve(capability, manifests);
  ASSERT_TRUE(table.ok()) << table.error().text();
  // Three execution contexts (local and two remote patterns) for each reached command.
  EXPECT_EQ(table->allowed.at("plugin:things|a").size(), 3u);
  EXPECT_EQ(table->allowed.at("plugin:things|b").size(), 3u);
  EXPECT_EQ(table->allowed.at("plugin:other|c").size(), 3u);
  EXPECT_EQ(table->denied.at("plugin:things|a").size(), 3u);
  // A permission for another platform is left out without an error, even when the capability names
  // it directly.
  EXPECT_EQ(table->allowed.count("plugin:things|m"), 0u);
  // Index 1 has to be the first remote URL, so this relies on the order in which contexts are
  // resolved. The scope written on "allow-a" must travel with its grant.
  const auto& grant = table->allowed.at("plugin:things|a")[1];
  EXPECT_FALSE(grant.context.is_local());
  EXPECT_EQ(grant.context.remote->source(), "https://a.example/*");
  ASSERT_TRUE(grant.scope.has_value());
  EXPECT_EQ(grant.scope->allow.size(), 1u);
  EXPECT_EQ(grant.windows.at(0).source(), "w");

  // The platform list on the capability itself removes all its grants, not just those of one
  // permission.
  capability.platforms = std::vector<std::string>{"windows"};
  EXPECT_TRUE(shell::acl::resolve(capability, manifests)->allowed.empty());
  // Cleared so that the empty table below is caused by the missing contexts and not by the
  // platform.
  capability.platforms.reset();
  capability.local = false;
  capability.remote_urls.clear();
  // With neither local pages nor a remote URL there is no context to grant in. That counts as a
  // valid capability with no effect, not as an error.
  auto none = shell::acl::resolve(capability, manifests);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->allowed.empty());
}

}  // namespace
