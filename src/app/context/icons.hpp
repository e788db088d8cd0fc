// The application context's two icons, compiled into the program's read-only data: the default
// window icon and the image of the tray entry that the shell creates at start.
#pragma once

#include <cstdint>
#include <string_view>

namespace app::context {

// Eight bits for each of red, green, blue and alpha (straight alpha), rows from the top. `rgba`
// borrows the program's embedded data and stays valid for the life of the process.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view rgba;
};

Image default_window_icon();
Image tray_icon();

}  // namespace app::context
