/*
 * Checks when a sign-in prompt is offered, what it says, and for which host a certificate
 * exception is given. For a prompt, the host comes from the challenge or, if the engine named
 * none, from its unfinished loads; it must match the configured site, and the site's first switch
 * must be on. Certificate trust starts from a URL instead, uses the same kind of host match and
 * depends on the second switch. The challenges come from one helper, and the tests change just the
 * fields they are about.
 */
#include "app/auth.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using app::auth::SignInSite;

// The defaults describe a first Basic challenge with a realm, so a test that expects a refusal has
// to spoil only one thing.
desktop::AuthChallenge basic(std::string host, std::optional<std::string> realm = "Area",
                             bool retry = false) {
  desktop::AuthChallenge challenge;
  challenge.host = std::move(host);
  challenge.realm = std::move(realm);
  challenge.http_basic = true;
  challenge.retry = retry;
  return challenge;
}

}  // namespace

TEST(AuthHost, TrailingDotsBracketsAndAsciiCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Trailing dots are dropped however many there are, so "." equals the empty host, but a leading
  // dot counts. Brackets come off only as a pair, which is why "[::1" and "::1]" do not match the
  // bare address. A port is not removed, and names are not resolved: localhost differs from
  // 127.0.0.1.
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"Example.COM", "example.com", true},
      {"example.com.", "example.com", true},
      {"example.com...", "EXAMPLE.com.", true},
      {"127.0.0.1", "127.0.0.1.", true},
      {"", "", true},
      {".", "", true},
      {"sub.example.com", "example.com", false},
      {"example.com", "example.co", false},
      {"example.com", "example.com:443", false},
      {"localhost", "127.0.0.1", false},
      {"example.com", ".example.com", false},
      // Only ASCII letters fold: a byte above 0x7F is compared as it is.
      {"\xc3\x89xample.com", "\xc3\xa9xample.com", false},
      {"ex\xc3\xa4mple.com", "EX\xc3\xa4MPLE.com", true},
      // An IPv6 address with and without its brackets, in either case.
      {"[::1]", "::1", true},
      {"[FE80::A]", "fe80::a", true},
      {"[::1]", "[::2]", false},
      {"[::1]", "::1]", false},
      {"[::1", "::1", false},
      {"[]", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::auth::same_host(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Compared the other way round as well, so that a rule applied to just one side would show.
    EXPECT_EQ(app::auth::same_host(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(AuthSignIn, TextsOfFirstAskAndRetry) {
  // The trust switch is off here and the texts are still given, so the two switches are
  // independent.
  SignInSite site{"example.com", true, false};

  auto first = app::auth::sign_in_texts(site, basic("Example.com.", "Staff Area"));
  ASSERT_TRUE(first);
  // The host as the request gives it, not trimmed or folded.
  EXPECT_EQ(first->message, "Sign In to Example.com.");
  EXPECT_EQ(first->informative, "Enter the username and password for Staff Area.");

  // A missing realm and an empty one give the same general wording, so the text never ends in a
  // blank name.
  for (auto realm : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto texts = app::auth::sign_in_texts(site, basic("example.com", realm));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->message, "Sign In to example.com");
    EXPECT_EQ(texts->informative, "Enter the username and password for this server.");
  }

  // On a retry the realm is left out, although the challenge carries one.
  auto retry = app::auth::sign_in_texts(site, basic("example.com", "Staff Area", true));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->message, "Couldn't Sign In to example.com");
  EXPECT_EQ(retry->informative, "The username or password was incorrect. Try again.");
}

TEST(AuthSignIn, OnlyBasicOfTheSignInHostWithTheSwitchOn) {
  SignInSite on{"example.com", true, true};
  SignInSite off{"example.com", false, true};
  EXPECT_TRUE(app::auth::sign_in_texts(on, basic("example.com")));
  EXPECT_FALSE(app::auth::sign_in_texts(off, basic("example.com")));
  EXPECT_FALSE(app::auth::sign_in_texts(on, basic("www.example.com")));
  EXPECT_FALSE(app::auth::sign_in_texts(on, basic("example.org")));
  // With neither an engine host nor pending loads there is nothing to compare with the site.
  EXPECT_FALSE(app::auth::sign_in_texts(on, basic("")));
  auto digest = basic("example.com");
  // Host and switch still match, so the refusal below rests on this flag alone.
  digest.http_basic = false;
  EXPECT_FALSE(app::auth::sign_in_texts(on, digest));
}

TEST(AuthHost, UnnamedHostFromTheUnfinishedLoads) {
  struct Case {
    const char* engine_host;
    std::vector<std::string> pending_urls;
    std::optional<std::string> host;
  };
  // An IPv6 host is compared in its parsed form: [0:0::1] becomes ::1 and counts as the same host
  // as [::1], and FE80::1 comes out in lower case. IPv4 addresses are passed over like names, and
  // so is text that does not parse as a URL.
  const Case cases[] = {
      // The engine's own host wins, the loads are not looked at.
      {"example.com", {"http://[::2]/"}, "example.com"},
      // No host from the engine: the one IPv6 host among the loads, without brackets.
      {"", {"http://[::1]:8080/a", "http://[::1]:8080/frame?x"}, "::1"},
      {"", {"http://[::1]:8080/a", "http://[0:0::1]/b"}, "::1"},
      // Loads of named hosts cannot be the request.
      {"", {"http://example.com/", "http://[FE80::1]/"}, "fe80::1"},
      {"", {"http://example.com/", "https://127.0.0.1/"}, std::nullopt},
      {"", {}, std::nullopt},
      // Two IPv6 hosts waiting: either could have asked.
      {"", {"http://[::1]/", "http://[::2]/frame"}, std::nullopt},
      {"", {"not a url", "http://[::1]/"}, "::1"},
  };
  for (const auto& c : cases) {
    desktop::AuthChallenge challenge = basic(c.engine_host);
    challenge.pending_urls = c.pending_urls;
    EXPECT_EQ(app::auth::challenge_host(challenge), c.host) << "engine host " << c.engine_host;
  }
}

TEST(AuthSignIn, IPv6SignInHost) {
  // The site is configured with brackets, while the host found among the loads comes without them;
  // the match has to bridge the two.
  SignInSite site{"[::1]", true, true};
  auto unnamed = basic("");
  unnamed.pending_urls = {"http://[::1]:21200/auth/protected"};
  auto texts = app::auth::sign_in_texts(site, unnamed);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->message, "Sign In to ::1");

  // One of the two loads is still for the sign-in host, but the prompt is withheld because the
  // other could have asked.
  unnamed.pending_urls.push_back("http://[::2]:21200/frame");
  EXPECT_FALSE(app::auth::sign_in_texts(site, unnamed));
  unnamed.pending_urls = {"http://[::2]:21200/"};
  EXPECT_FALSE(app::auth::sign_in_texts(site, unnamed));

  // The engine allows a certificate for an IPv6 address given without brackets.
  EXPECT_EQ(app::auth::trusted_host(site, "https://[::1]:21201/"), "::1");
  EXPECT_FALSE(app::auth::trusted_host(site, "https://[::2]:21201/"));
}

TEST(AuthTrust, OnlyTheSignInHostWithTheSwitchOn) {
  // The switches are set the opposite way in the two sites, which shows that trust follows the
  // last member and not the sign-in switch.
  SignInSite on{"example.com", false, true};
  SignInSite off{"example.com", true, false};
  EXPECT_EQ(app::auth::trusted_host(on, "https://example.com/app"), "example.com");
  // The engine keeps the allowance under the host of the URL it loads.
  EXPECT_EQ(app::auth::trusted_host(on, "https://EXAMPLE.com.:8443/"), "example.com.");
  EXPECT_FALSE(app::auth::trusted_host(off, "https://example.com/app"));
  EXPECT_FALSE(app::auth::trusted_host(on, "https://api.example.com/"));
  EXPECT_FALSE(app::auth::trusted_host(on, "https://example.org/"));
  EXPECT_FALSE(app::auth::trusted_host(on, "not a url"));
  // This one parses as a URL but has no host, so it cannot match the site.
  EXPECT_FALSE(app::auth::trusted_host(on, "about:blank"));
}

TEST(AuthInstall, RefusesWithoutWebViewOrHost) {
  // Off the GTK main loop no web view exists; every refusal prints the one failure line.
  testing::internal::CaptureStderr();
  // This call has a host but empty handles; the next one lacks the host too. Each prints the line
  // once, hence two lines in the expected text.
  app::auth::install_sign_in(shell::NativeHandles{}, "example.com", "https://example.com/", true,
                             true);
  app::auth::install_sign_in(shell::NativeHandles{}, "", "https://example.com/", true, false);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "[Vekk] Failed to configure macOS authentication handling.\n"
            "[Vekk] Failed to configure macOS authentication handling.\n");
}
