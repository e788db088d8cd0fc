#include "app/badge.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>

#include "desktop/launcher_badge.hpp"
#include "shell/core/text.hpp"
#include "shell/main_thread.hpp"

namespace app::badge {

// The wanted badge and the showing of it.
struct BadgeSlot {
  std::mutex mutex;
  std::optional<std::string> wanted;               // what the last command asked for
  bool scheduled = false;                          // a job that shows `wanted` is on its way
  bool ever_shown = false;                         // main thread only
  std::chrono::steady_clock::time_point shown_at;  // main thread only: when a badge was last shown
};

namespace {

bool valid_count(std::int64_t count) { return count >= 1 && count <= kMaxBadgeCount; }

// Painting the badge on the window icons and signalling the launcher cost far more than a
// command, and a page may send thousands of commands in a burst: the commands only record the
// badge they want, and the main thread shows the latest one at most once per interval.
constexpr std::chrono::milliseconds kBadgeInterval{50};

// The job `show_wanted`, run on the main thread: shows the latest wanted badge, or
// comes back when the interval since the last one has passed. Only one such job is on its way
// at a time, and a command after it has taken the wanted badge schedules the next, so the last
// badge asked for is always the one shown in the end.
void show_wanted(const shell::AppHandle& app, const std::shared_ptr<BadgeSlot>& slot) {
  if (!shell::main_thread::is_current()) {
    std::lock_guard lock(slot->mutex);
    slot->scheduled = false;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (slot->ever_shown && now < slot->shown_at + kBadgeInterval) {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(slot->shown_at + kBadgeInterval - now);
    shell::main_thread::post_after(wait, [app, slot] { show_wanted(app, slot); });
    return;
  }
  std::optional<std::string> text;
  {
    std::lock_guard lock(slot->mutex);
    text = slot->wanted;
    slot->scheduled = false;
  }
  slot->ever_shown = true;
  slot->shown_at = now;
  const shell::Context& context = app.context();
  desktop::set_launcher_badge({context.identifier, context.default_window_icon}, text);
}

}  // namespace

Badge::Badge() : slot(std::make_shared<BadgeSlot>()) {}

std::shared_ptr<Badge> badge_of(const shell::AppHandle& app) {
  if (auto badge = app.try_state<Badge>()) return badge;
  // Of two first callers, the one that places its value first wins; both read that one.
  app.manage(std::make_shared<Badge>());
  return app.try_state<Badge>();
}

std::int64_t next_badge_count(std::int64_t count) {
  std::int64_t next = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
  return std::clamp<std::int64_t>(next, 1, kMaxBadgeCount);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

BadgeResult increment(const shell::AppHandle& app) {
  std::atomic<std::int64_t>& shown = badge_of(app)->count;
  std::int64_t current = shown.load();
  std::int64_t next = next_badge_count(current);
  // One atomic update: two increments never count as one.
  while (!shown.compare_exchange_weak(current, next)) next = next_badge_count(current);
  return show_count(app, next);
}

BadgeResult set_count(const shell::AppHandle& app, std::optional<std::int64_t> count) {
  bool valid = count && valid_count(*count);
  badge_of(app)->count.store(valid ? *count : 0);
  return show_count(app, valid ? count : std::nullopt);
}

BadgeResult set_label(const shell::AppHandle& app, std::optional<std::string> label) {
  badge_of(app)->count.store(0);
  std::string trimmed =
      label ? std::string(shell::text::trim_unicode_space(*label)) : std::string();
  if (trimmed.empty()) return show_label(app, std::nullopt);
  if (scalar_count(trimmed) > kMaxBadgeLabelLength)
    return "Badge label must be " + std::to_string(kMaxBadgeLabelLength) + " characters or fewer";
  return show_label(app, std::move(trimmed));
}

BadgeResult clear(const shell::AppHandle& app) {
  badge_of(app)->count.store(0);
  return show_count(app, std::nullopt);
}

BadgeResult show_count(const shell::AppHandle& app, std::optional<std::int64_t> count) {
  if (count && valid_count(*count)) return show_label(app, std::to_string(*count));
  return show_label(app, std::nullopt);
}

// The shell's main loop takes jobs for as long as the process runs, so posting cannot fail here.
BadgeResult show_label(const shell::AppHandle& app, std::optional<std::string> label) {
  std::shared_ptr<BadgeSlot> slot = badge_of(app)->slot;
  bool post = false;
  {
    std::lock_guard lock(slot->mutex);
    slot->wanted = std::move(label);
    post = !std::exchange(slot->scheduled, true);
  }
  if (post) app.run_on_main_thread([app, slot] { show_wanted(app, slot); });
  return std::nullopt;
}

}  // namespace app::badge
