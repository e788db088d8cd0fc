// Accelerator texts such as "CmdOrCtrl+Shift+H": modifier names and one key joined by "+". The
// menu bar and the global-shortcut service share this parser, so a text means the same key in
// both. Keys come out as X keysym names ("h", "BackSpace", "equal"), which GDK and Keybinder
// both understand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell::accelerator {

enum Modifier : std::uint8_t {
  kControl = 1,
  kShift = 2,
  kAlt = 4,
  kSuper = 8,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::string key;             // X keysym name of the unshifted key
  // Derived from the modifiers and the key; equal accelerators have equal identifiers.
  std::uint32_t id = 0;

  // The text GTK's accelerator parser reads ("<Control><Shift>h").
  std::string gtk_text() const;
  bool operator==(const Accelerator&) const = default;
};

// "CmdOrCtrl", "Ctrl"/"Control", "Shift", "Alt"/"Option", "Super"/"Cmd"/"Command" (case does not
// matter) and exactly one key: a letter, a digit, F1-F24, a punctuation character or a named key
// ("Backspace", "Enter", "Space", "Up" ...). "Ctrl++" names the plus key.
Result<Accelerator> parse(std::string_view text);

}  // namespace shell::accelerator
