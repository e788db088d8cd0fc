/*
 * Turns badge requests, by count or by label, into one optional text that a job on the main thread
 * hands to the launcher; no text means no badge. BADGE_COUNT holds the number that increments
 * continue from, and setting a label or clearing resets it to zero. A call returns once its job is
 * posted, before the badge changes; a returned string is an error.
 */
#include "app/dock_badge.hpp"

#include <limits>

#include "desktop/launcher_badge.hpp"
#include "shell/main_thread.hpp"
#include "util.hpp"

namespace app::invoke {
namespace {

bool valid_count(std::int64_t count) { return count >= 1 && count <= kMaxBadgeCount; }

// The job `update_dock_tile_badge`, run on the main thread.
void update_dock_tile_badge(const shell::AppHandle& app, const std::optional<std::string>& text) {
  if (!shell::main_thread::is_current()) return;
  const shell::Context& context = app.context();
  desktop::set_launcher_badge({context.identifier, context.default_window_icon}, text);
}

}  // namespace

std::atomic<std::int64_t> BADGE_COUNT{0};

std::int64_t next_badge_count(std::int64_t count) {
  // The maximum is left as it is because adding one would overflow. The clamp then makes a
  // negative count restart at 1 and holds the count at kMaxBadgeCount.
  std::int64_t next = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
  return std::clamp<std::int64_t>(next, 1, kMaxBadgeCount);
}

// Counts the UTF-8 bytes that are not continuation bytes: "é" is 0xC3 0xA9, and only 0xC3 counts,
// giving 1.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

BadgeResult increment_dock_badge(const shell::AppHandle& app) {
  // When the exchange fails it loads the stored value into current, so next has to be computed
  // again from that.
  std::int64_t current = BADGE_COUNT.load();
  std::int64_t next = next_badge_count(current);
  // One atomic update: two increments never count as one.
  while (!BADGE_COUNT.compare_exchange_weak(current, next)) next = next_badge_count(current);
  return apply_badge_count(app, next);
}

BadgeResult set_dock_badge(const shell::AppHandle& app, std::optional<std::int64_t> count) {
  bool valid = count && valid_count(*count);
  // A missing or out-of-range count is stored as 0, so the next increment shows 1.
  BADGE_COUNT.store(valid ? *count : 0);
  return apply_badge_count(app, valid ? count : std::nullopt);
}

BadgeResult set_dock_badge_label(const shell::AppHandle& app, std::optional<std::string> label) {
  BADGE_COUNT.store(0);
  std::string trimmed = label ? std::string(util::trim_unicode_space(*label)) : std::string();
  // A label of nothing but blanks removes the badge, as a missing one does.
  if (trimmed.empty()) return apply_badge_label(app, std::nullopt);
  if (scalar_count(trimmed) > kMaxBadgeLabelLength)
    return "Badge label must be " + std::to_string(kMaxBadgeLabelLength) + " characters or fewer";
  return apply_badge_label(app, std::move(trimmed));
}

BadgeResult clear_dock_badge(const shell::AppHandle& app) {
  BADGE_COUNT.store(0);
  return apply_badge_count(app, std::nullopt);
}

BadgeResult apply_badge_count(const shell::AppHandle& app, std::optional<std::int64_t> count) {
  if (count && valid_count(*count)) return apply_badge_label(app, std::to_string(*count));
  return apply_badge_label(app, std::nullopt);
}

// The shell's main loop takes jobs for as long as the process runs, so posting cannot fail here.
BadgeResult apply_badge_label(const shell::AppHandle& app, std::optional<std::string> label) {
  // The job owns copies of the handle and the label, as it may run after this call has returned.
  app.run_on_main_thread([app, label = std::move(label)] { update_dock_tile_badge(app, label); });
  return std::nullopt;
}

}  // namespace app::invoke
