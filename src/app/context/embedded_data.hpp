// The generated data of the application context, linked in by vekk_embed (see generate.cmake).
// Private to the context library: the rest of the program reaches it through the typed accessors
// of assets.hpp and icons.hpp.
#pragma once

#include <string_view>

namespace vekk::embedded {
std::string_view context_window_icon_rgba() noexcept;
std::string_view context_tray_icon_rgba() noexcept;
std::string_view context_cli_js_br() noexcept;
std::string_view context_cli_js_csp_hash() noexcept;
}  // namespace vekk::embedded
