#include "app/remote_origin.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/documents.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/shell_manifests.hpp"

namespace {

using app::remote_origin::remote_capability;
using app::remote_origin::remote_origin_pattern;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(RemoteOriginPattern, CoversTheWholeOriginOfTheUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://ombrel.online/app", "https://ombrel.online/*"},
      {"https://ombrel.online:443/x?y=1#z", "https://ombrel.online/*"},
      {"http://ombrel.online:80/", "http://ombrel.online/*"},
      {"http://ombrel.online:8080/app", "http://ombrel.online:8080/*"},
      {"https://ombrel.online:80/", "https://ombrel.online:80/*"},
      {"http://127.0.0.1:8080/app", "http://127.0.0.1:8080/*"},
      {"http://[::1]:8080/", "http://[\\:\\:1]:8080/*"},
      {"https://[2001:DB8::1]/", "https://[2001\\:db8\\:\\:1]/*"},
      {"https://user:pass@Ombrel.Online/app", "https://ombrel.online/*"},
      {"  HTTPS://OMBREL.ONLINE", "https://ombrel.online/*"},
  };
  for (const auto& [url, pattern] : cases) {
    auto result = remote_origin_pattern(url);
    ASSERT_TRUE(result.ok()) << url << ": " << result.error().text();
    EXPECT_EQ(*result, pattern) << url;
  }
}

TEST(RemoteOriginPattern, RefusesWhatIsNoLiteralWebOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://ombrel.online/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"wss://ombrel.online/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"foo://host/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"http://a*b.online/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"http://a(b).online/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"http://a{b}.online/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"file:///home/user/index.html", "Remote IPC requires a hostname"},
      {"mailto:x@y", "Remote IPC requires a hostname"},
      {"data:text/html,hi", "Remote IPC requires a hostname"},
      {"ombrel.online/app", "relative URL without a base"},
      {"https://ombrel.online:99999/", "invalid port number"},
      {"https://", "empty host"},
  };
  for (const auto& [url, error] : cases) {
    auto result = remote_origin_pattern(url);
    ASSERT_FALSE(result.ok()) << url << " gave " << *result;
    EXPECT_EQ(result.error().text(), error) << url;
  }
}

std::string json_text(const shell::json::Value& value) { return shell::json::write(value); }

TEST(RemoteCapability, RelabelsTheDocumentForTheConfiguredOrigins) {
  const Entries entries = {
      {"web", "https://ombrel.online/app"},
      {"Web", "https://skipped.example/"},
      {"web", "https://ombrel.online/other?q=1"},
      {"local", "index.html"},
      {"WEB", "not even a url"},
      {"web", "http://127.0.0.1:8080/"},
  };
  auto record = remote_capability(entries, vekk::embedded::capability_json());
  ASSERT_TRUE(record.ok()) << record.error().text();
  ASSERT_TRUE(record->has_value());
  const shell::json::Value& value = **record;

  std::vector<std::string> keys;
  for (const auto& member : value.members()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "identifier", "description", "webviews",
                                            "permissions", "local", "remote"}));
  EXPECT_EQ(value.find("identifier")->as_string(), "vekk-configured-origins");
  EXPECT_EQ(json_text(*value.find("local")), "false");
  EXPECT_EQ(json_text(*value.find("remote")),
            R"({"urls":["https://ombrel.online/*","http://127.0.0.1:8080/*"]})");
  EXPECT_EQ(value.find("description")->as_string(), "Capability for the vekk app.");
  EXPECT_EQ(json_text(*value.find("webviews")), R"(["vekk","vekk-*"])");
  EXPECT_EQ(value.find("permissions")->items().size(), 33u);
}

TEST(RemoteCapability, NoneWithoutWebEntries) {
  for (const Entries& entries :
       {Entries{}, Entries{{"local", "index.html"}}, Entries{{"Web", "https://a.example/"}},
        Entries{{"web ", "https://a.example/"}, {"WEB", "https://b.example/"}}}) {
    auto record = remote_capability(entries, vekk::embedded::capability_json());
    ASSERT_TRUE(record.ok()) << record.error().text();
    EXPECT_FALSE(record->has_value());
  }
  // No web entry means the document is not even read.
  auto unread = remote_capability({{"local", "x"}}, "not json");
  ASSERT_TRUE(unread.ok());
  EXPECT_FALSE(unread->has_value());
}

TEST(RemoteCapability, FirstBadUrlOrBadDocumentIsTheError) {
  auto bad_url = remote_capability(
      {{"web", "https://ombrel.online/"}, {"web", "ftp://files.example/"}}, "not json");
  ASSERT_FALSE(bad_url.ok());
  EXPECT_EQ(bad_url.error().text(), "Remote IPC requires a literal HTTP or HTTPS origin");

  auto bad_document = remote_capability({{"web", "https://ombrel.online/"}}, "{\"identifier\": ");
  ASSERT_FALSE(bad_document.ok());
  EXPECT_NE(bad_document.error().text().find("at line 1 column"), std::string::npos)
      << bad_document.error().text();

  auto not_a_capability =
      remote_capability({{"web", "https://ombrel.online/"}}, R"({"identifier": "x"})");
  ASSERT_FALSE(not_a_capability.ok());
  EXPECT_NE(not_a_capability.error().text().find("missing key `permissions`"), std::string::npos);
}

// The whole path of setup: the record is registered with the authority, and from then on the
// configured site's pages may call the commands while other sites' pages may not.
TEST(RemoteCapability, LetsTheConfiguredSiteCallAndNoOtherSite) {
  auto manifests = shell::acl::shell_manifests();
  ASSERT_TRUE(manifests.ok()) << manifests.error().text();
  auto app = shell::acl::read_manifest_text(vekk::embedded::app_acl_json());
  ASSERT_TRUE(app.ok()) << app.error().text();
  ASSERT_TRUE(shell::acl::insert_manifest(*manifests, std::move(*app)).ok());
  auto product = shell::acl::read_capability_text(vekk::embedded::capability_json());
  ASSERT_TRUE(product.ok());
  auto authority = shell::acl::Authority::build(std::move(*manifests), {*product});
  ASSERT_TRUE(authority.ok()) << authority.error().text();

  auto record =
      remote_capability({{"web", "https://ombrel.online/app"}}, vekk::embedded::capability_json());
  ASSERT_TRUE(record.ok() && record->has_value());
  auto capability = shell::acl::read_capability(**record);
  ASSERT_TRUE(capability.ok()) << capability.error().text();
  ASSERT_TRUE((*authority)->add_capability(*capability).ok());

  auto origin = [](const char* page) {
    return shell::acl::Origin::from_url(*shell::url::Url::parse(page));
  };
  const auto& acl = **authority;
  EXPECT_EQ(acl.check("download_file", "vekk", "vekk", origin("https://ombrel.online/app")),
            std::nullopt);
  EXPECT_EQ(acl.check("plugin:window|set_fullscreen", "vekk-3", "vekk-3",
                      origin("https://ombrel.online/inbox?id=4")),
            std::nullopt);
  EXPECT_EQ(acl.check("download_file", "vekk", "vekk", origin("https://evil.example/")),
            "Command download_file not allowed by ACL");
  EXPECT_EQ(acl.check("download_file", "vekk", "vekk", origin("http://ombrel.online/app")),
            "Command download_file not allowed by ACL");
  EXPECT_EQ(acl.check("plugin:http|fetch", "vekk", "vekk", origin("https://ombrel.online/app")),
            "Command plugin:http|fetch not allowed by ACL");
}

}  // namespace
