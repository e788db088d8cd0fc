// The activation shortcut: a system-wide key that shows or hides all windows.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/handlers.hpp"
#include "shell/app.hpp"
#include "shell/core/accelerator.hpp"
#include "shell/services/global_shortcut.hpp"

namespace app::shortcut {

// The instant of the last shortcut press that passed the 300 ms rule.
struct LastTrigger {
  std::mutex mutex;
  std::chrono::steady_clock::time_point at;
};

void set_global_shortcut(const shell::AppHandle& app, const std::string& text,
                         const RevealedFlag& revealed);

struct ActivationShortcutHandler {
  std::shared_ptr<LastTrigger> last_trigger;
  RevealedFlag revealed;
  shell::accelerator::Accelerator hot_key;
  void operator()(shell::AppHandle& app, const shell::accelerator::Accelerator& shortcut,
                  shell::services::ShortcutState state) const;
};

}  // namespace app::shortcut
