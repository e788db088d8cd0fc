// Writes RGBA pixels as a PNG file through cairo, so that the generated icons can be looked at
// with any image viewer. The files are build by-products for people, not something the program
// ships or loads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app::context::gen {

// `rgba` holds width * height * 4 bytes, rows from the top. Empty when cairo fails.
std::string encode_png(std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace app::context::gen
