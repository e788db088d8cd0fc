// What the application hands the shell when it is built: its identity, icons, assets and the
// permission authority that decides page calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

namespace acl {
class Authority;
}

// Raw RGBA, 8 bits per channel, rows from the top. The bytes are borrowed from constant data.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view rgba;
};

struct TrayEntry {
  std::string id;
  std::optional<Image> icon;
};

struct Context {
  std::string product_name;
  std::string identifier;  // names the per-user data, cache and config folders
  std::string version;
  // The page interface (window.__SHELL__) is defined in every frame only when this is on.
  bool page_bridge = true;
  std::optional<Image> default_window_icon;
  // A tray entry the shell creates when the application is built; setup may remove it.
  std::optional<TrayEntry> tray;
  // Serves the application's own assets at shell://localhost/<path>; none = not found.
  std::function<std::optional<std::string>(std::string_view path)> asset_lookup;
  std::shared_ptr<acl::Authority> authority;
};

}  // namespace shell
