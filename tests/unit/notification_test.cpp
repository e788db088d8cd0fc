#include "app/notification.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "desktop/launcher_badge.hpp"

namespace {

using app::notification::Dedupe;
using app::notification::validate_id;
using namespace std::chrono_literals;

TEST(NotificationId, AcceptsAndRefuses) {
  const std::string length_error = "Notification id must be 1-64 characters";
  const std::string alphabet_error = "Notification id must be alphanumeric, '-' or '_'";
  struct Case {
    std::string id;
    std::optional<std::string> error;
  } cases[] = {
      {"vekk-3-k2j9x0qa", std::nullopt},
      {std::string(64, 'a'), std::nullopt},
      {"A_z-09", std::nullopt},
      {"", length_error},
      {std::string(65, 'a'), length_error},
      // Length is tested first, also for a text that would fail the alphabet.
      {std::string(65, '.'), length_error},
      {"a.b", alphabet_error},
      {"a b", alphabet_error},
      {"a|b", alphabet_error},
      {"caf\xC3\xA9", alphabet_error},
      {"x');alert(1);('", alphabet_error},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_id(c.id), c.error) << c.id;
}

TEST(NotificationId, IdentifierJoinsLabelAndId) {
  EXPECT_EQ(app::notification::notification_identifier("vekk-2", "vekk-1-abc"),
            "vekk-2|vekk-1-abc");
}

TEST(Dedupe, AnotherWindowWithinASecondIsARepeat) {
  Dedupe d;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(d.is_repeat("Hi", "there", "vekk", t0));
  EXPECT_TRUE(d.is_repeat("Hi", "there", "vekk-1", t0 + 300ms));
  // The suppressed call added nothing, so the first entry alone decides when the window ends.
  EXPECT_EQ(d.entries.size(), 1u);
  EXPECT_FALSE(d.is_repeat("Hi", "there", "vekk-1", t0 + 1000ms));
  // 1.2 s after A's last one.
  Dedupe e;
  EXPECT_FALSE(e.is_repeat("Hi", "there", "vekk", t0));
  EXPECT_FALSE(e.is_repeat("Hi", "there", "vekk-1", t0 + 1200ms));
}

TEST(Dedupe, SameWindowIsNeverARepeat) {
  Dedupe d;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(d.is_repeat("Hi", "there", "vekk", t0));
  EXPECT_FALSE(d.is_repeat("Hi", "there", "vekk", t0 + 100ms));
  EXPECT_EQ(d.entries.size(), 2u);
  // Other title or body: another message.
  EXPECT_FALSE(d.is_repeat("Hi", "there!", "vekk-1", t0 + 200ms));
}

TEST(Dedupe, OldestEntryDropsAtSixtyFour) {
  Dedupe d;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(d.is_repeat("m" + std::to_string(i), "", "vekk", t0));
  EXPECT_FALSE(d.is_repeat("m64", "", "vekk", t0 + 1ms));
  EXPECT_EQ(d.entries.size(), 64u);
  EXPECT_FALSE(d.is_repeat("m0", "", "vekk-1", t0 + 2ms));
  EXPECT_TRUE(d.is_repeat("m2", "", "vekk-1", t0 + 3ms));
}

TEST(Dedupe, KeyIsTitleSeparatorBody) {
  Dedupe d;
  auto t0 = std::chrono::steady_clock::now();
  // A title that carries the separator itself meets another pair's key.
  EXPECT_FALSE(
      d.is_repeat("a\x1f"
                  "b",
                  "c", "vekk", t0));
  EXPECT_TRUE(d.is_repeat("a",
                          "b\x1f"
                          "c",
                          "vekk-1", t0));
  EXPECT_FALSE(d.is_repeat("ab", "c", "vekk-1", t0));
}

TEST(Dedupe, ClockGoingBackCountsAsNoTime) {
  Dedupe d;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(d.is_repeat("x", "y", "vekk", t0));
  EXPECT_TRUE(d.is_repeat("x", "y", "vekk-1", t0 - 5s));
}

// The line for the notification server: 16 on their way and 256 waiting, then refusals; a
// place comes free when its holder goes, also after a move.
TEST(NotificationLine, PlacesAreBoundedAndComeBack) {
  using desktop::NotificationCenter;
  constexpr int kPlaces = NotificationCenter::kMaxSent + NotificationCenter::kMaxQueued;
  std::vector<NotificationCenter::Place> held;
  for (int i = 0; i < kPlaces; ++i) {
    held.push_back(NotificationCenter::reserve_place());
    ASSERT_TRUE(held.back()) << i;
  }
  EXPECT_FALSE(NotificationCenter::reserve_place());

  NotificationCenter::Place moved = std::move(held.back());
  held.pop_back();
  EXPECT_TRUE(moved);
  EXPECT_FALSE(NotificationCenter::reserve_place());
  moved.release();
  auto again = NotificationCenter::reserve_place();
  EXPECT_TRUE(again);
  EXPECT_FALSE(NotificationCenter::reserve_place());

  held.clear();
  again.release();
  std::vector<NotificationCenter::Place> refilled;
  for (int i = 0; i < kPlaces; ++i) refilled.push_back(NotificationCenter::reserve_place());
  EXPECT_TRUE(refilled.back());
}

// Calls before setup's answer wait in order, up to the bound; the answer runs them, and later
// calls run at once. Each application has a line of its own.
TEST(NotificationPath, CallsWaitForTheAnswerInOrder) {
  using app::notification::kMaxWaitingForPath;
  app::notification::Notifications notifications;
  std::vector<std::size_t> ran;
  for (std::size_t i = 0; i < kMaxWaitingForPath; ++i)
    ASSERT_TRUE(notifications.when_path_known([&ran, i] { ran.push_back(i); }));
  EXPECT_FALSE(notifications.when_path_known([&ran] { ran.push_back(9999); }));
  EXPECT_TRUE(ran.empty());

  app::notification::Notifications other;
  EXPECT_TRUE(other.when_path_known([&ran] { ran.push_back(8888); }));

  notifications.path_known(true);
  EXPECT_TRUE(notifications.native());
  EXPECT_FALSE(other.native());
  ASSERT_EQ(ran.size(), kMaxWaitingForPath);
  for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i);
  EXPECT_TRUE(notifications.when_path_known([&ran] { ran.push_back(7); }));
  EXPECT_EQ(ran.back(), 7u);

  other.path_known(false);
  EXPECT_FALSE(other.native());
  EXPECT_EQ(ran.back(), 8888u);
}

TEST(LauncherCount, OnlyPlainCounts) {
  EXPECT_EQ(desktop::launcher_count("1"), 1);
  EXPECT_EQ(desktop::launcher_count("99999"), 99999);
  EXPECT_EQ(desktop::launcher_count("100000"), std::nullopt);
  EXPECT_EQ(desktop::launcher_count("042"), std::nullopt);
  EXPECT_EQ(desktop::launcher_count("0"), std::nullopt);
  EXPECT_EQ(desktop::launcher_count("\xE2\x80\xA2"), std::nullopt);
  EXPECT_EQ(desktop::launcher_count("4a"), std::nullopt);
  EXPECT_EQ(desktop::launcher_count(""), std::nullopt);
}

}  // namespace
