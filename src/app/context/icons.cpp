#include "app/context/icons.hpp"

#include <cassert>

#include "app/context/embedded_data.hpp"

namespace app::context {

namespace {

// The generator draws both icons at this size; see gen/artwork.hpp.
constexpr std::uint32_t kIconSize = 512;

Image embedded_image(std::string_view rgba) {
  assert(rgba.size() == std::size_t{kIconSize} * kIconSize * 4);
  return {kIconSize, kIconSize, rgba};
}

}  // namespace

Image default_window_icon() { return embedded_image(vekk::embedded::context_window_icon_rgba()); }

Image tray_icon() { return embedded_image(vekk::embedded::context_tray_icon_rgba()); }

}  // namespace app::context
