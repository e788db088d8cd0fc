// The two icons of the application, drawn at build time: the default window icon (an umbrella on
// a rounded blue square, after the product's name) and the tray icon (the same umbrella as a
// light glyph with a dark rim, readable on light and dark panels alike).
#pragma once

#include <cstdint>
#include <string>

namespace app::context::gen {

inline constexpr std::uint32_t kIconSize = 512;

// Each returns kIconSize x kIconSize pixels, eight-bit RGBA with straight alpha, rows from the
// top.
std::string draw_window_icon();
std::string draw_tray_icon();

}  // namespace app::context::gen
