// The global-shortcut service: system-wide hot keys grabbed with Keybinder on the X11 display
// (Xorg, XWayland, Xvfb). A held key is one press: the X server repeats a held key as new
// presses, which the service recognises and drops until the key is released.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/app.hpp"
#include "shell/core/accelerator.hpp"

namespace shell::services {

enum class ShortcutState { Pressed, Released };

// Called on the main thread with the shortcut that fired and whether it was pressed or released.
using ShortcutHandler =
    std::function<void(AppHandle&, const accelerator::Accelerator&, ShortcutState)>;

class GlobalShortcut final : public Service {
 public:
  explicit GlobalShortcut(ShortcutHandler handler);
  ~GlobalShortcut() override;

  std::string_view name() const override { return "global-shortcut"; }
  Status initialize(AppHandle& app) override;
  // Grabs the key on the display (main thread). Fails without an X11 display or when another
  // program holds the key.
  Status register_shortcut(const accelerator::Accelerator& shortcut);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace shell::services
