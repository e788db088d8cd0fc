// The window-state file: one JSON object keyed by window label, each entry the window's size,
// position, maximized, visible, decorated and fullscreen state. Reading refuses anything else, so
// a foreign or damaged file never moves a window somewhere odd.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell::window_state {

// The kinds of state, as bits of a flag set.
enum Flag : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
  kAll = 63,
};

struct Saved {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const Saved&) const = default;
};

using StateMap = std::map<std::string, Saved>;

// Sizes above this are not a window's; the file is treated as foreign.
inline constexpr std::int64_t kMaxExtent = 1 << 16;

Result<StateMap> read(std::string_view text);

// Whether `name` is a temporary file that writing the state file `file_name` leaves behind when
// the program is killed before the rename: `file_name`, a dot and six ASCII letters or digits,
// the form the service's atomic write gives it (see files::write_atomically). Nothing else matches.
bool is_leftover_temp_name(std::string_view name, std::string_view file_name);
std::string write(const StateMap& states);

}  // namespace shell::window_state
