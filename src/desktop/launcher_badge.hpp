// The Dock badge on Linux desktops. The launcher entry signal (com.canonical.Unity.LauncherEntry,
// read by docks and task managers) carries a count; the same badge, count or text, is painted
// onto a copy of the program's icon that every window shows, since task switchers show window
// icons on every desktop and a text has no other way to appear. Main thread only; no GTK or
// D-Bus type appears here.
#pragma once

#include <optional>
#include <string>

#include "shell/context.hpp"

namespace desktop {

// Whose badge it is: the desktop entry's name without ".desktop" and the program's icon.
struct LauncherIdentity {
  std::string desktop_entry;
  std::optional<shell::Image> icon;
};

// Shows `text` as the badge (a count when it is one written in digits), or removes the badge.
void set_launcher_badge(const LauncherIdentity& identity, const std::optional<std::string>& text);

// The count the launcher entry carries for a badge text: 1 to 99,999 written in plain digits.
std::optional<long> launcher_count(const std::string& text);

}  // namespace desktop
