// The badge commands: a count from 1 to 99,999 or a short text on the program's launcher
// entry and window icons (desktop::set_launcher_badge), kept by the application and applied on
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace app::badge {

inline constexpr std::int64_t kMaxBadgeCount = 99'999;
inline constexpr std::size_t kMaxBadgeLabelLength = 16;

using BadgeResult = std::optional<std::string>;  // none on success, else the error text

struct BadgeSlot;

// The badge of one application, owned by it (its managed state, reached through `badge_of`).
// Any thread.
struct Badge {
  // The count last shown by the badge commands; 0 when none is shown.
  std::atomic<std::int64_t> count{0};
  // The badge wanted and when one was last shown; shared with the main-thread jobs that show it,
  // so that it outlives every one of them.
  std::shared_ptr<BadgeSlot> slot;

  Badge();
};

// The application's Badge, placed in its managed state by the first call.
std::shared_ptr<Badge> badge_of(const shell::AppHandle& app);

BadgeResult increment(const shell::AppHandle& app);
BadgeResult set_count(const shell::AppHandle& app, std::optional<std::int64_t> count);
BadgeResult set_label(const shell::AppHandle& app, std::optional<std::string> label);
BadgeResult clear(const shell::AppHandle& app);

BadgeResult show_count(const shell::AppHandle& app, std::optional<std::int64_t> count);
BadgeResult show_label(const shell::AppHandle& app, std::optional<std::string> label);

// The count after an increment of `count`: one more, saturating, kept within 1 to 99,999.
std::int64_t next_badge_count(std::int64_t count);
// Number of Unicode scalar values of a UTF-8 text.
std::size_t scalar_count(std::string_view text);

}  // namespace app::badge
