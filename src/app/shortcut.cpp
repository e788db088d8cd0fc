/*
 * Parses the configured key text, adds a global-shortcut service that carries the handler, and
 * then binds the key. A failure at one of these steps is printed and ends the attempt, while the
 * application keeps running. An accepted press sets the shared revealed flag and toggles all
 * windows.
 */
#include "app/shortcut.hpp"

#include <cstdio>

#include "app/window_helpers.hpp"

namespace app::shortcut {

void set_global_shortcut(const shell::AppHandle& app, const std::string& text,
                         const RevealedFlag& revealed) {
  auto hot_key = shell::accelerator::parse(text);
  if (!hot_key) {
    std::fprintf(stderr, "[Vekk] Invalid activation shortcut '%s': %s\n", text.c_str(),
                 hot_key.error().text().c_str());
    return;
  }
  auto last_trigger = std::make_shared<LastTrigger>();
  // Counting from registration means that a press in the first 300 ms is ignored too.
  last_trigger->at = std::chrono::steady_clock::now();

  auto plugin = std::make_unique<shell::services::GlobalShortcut>(
      ActivationShortcutHandler{last_trigger, revealed, *hot_key});
  auto* service = plugin.get();  // owned by the application once added
  if (auto status = app.add_service(std::move(plugin)); !status) {
    std::fprintf(stderr,
                 "[Vekk] Failed to register global shortcut plugin '%s': %s; continuing without "
                 "it.\n",
                 text.c_str(), status.error().text().c_str());
    return;
  }
  // The raw pointer is used only after add_service has succeeded, because a refused service may no
  // longer exist.
  if (auto status = service->register_shortcut(*hot_key); !status)
    std::fprintf(stderr, "[Vekk] Failed to bind global shortcut '%s': %s\n", text.c_str(),
                 status.error().text().c_str());
}

void ActivationShortcutHandler::operator()(shell::AppHandle& app,
                                           const shell::accelerator::Accelerator& shortcut,
                                           shell::services::ShortcutState state) const {
  // One key stroke acts once: on its press. Its release, and the presses that auto-repeat makes
  // of a held key (the service drops those), never toggle again.
  if (state != shell::services::ShortcutState::Pressed) return;
  // Taken before the clock is read and held through the toggle, so concurrent presses are judged
  // one after another. The toggle must not re-enter this handler on the same thread, as the mutex
  // is not recursive.
  std::lock_guard lock(last_trigger->mutex);
  auto now = std::chrono::steady_clock::now();
  auto elapsed = now > last_trigger->at ? now - last_trigger->at : std::chrono::nanoseconds(0);
  // A dropped press does not move the stored instant: after an accepted press at 0 ms, one at 200
  // ms is ignored and one at 350 ms passes.
  if (elapsed < std::chrono::milliseconds(300)) return;
  last_trigger->at = std::chrono::steady_clock::now();
  if (!(shortcut == hot_key)) return;
  revealed->store(true);
  window::toggle_all_windows(app);
}

}  // namespace app::shortcut
