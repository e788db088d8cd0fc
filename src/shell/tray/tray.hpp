// Tray icons: a StatusNotifierItem on the session bus with its menu exported as a D-Bus menu.
// The desktop's tray host (a StatusNotifierWatcher) shows it; a desktop without one does not stop
// the program: the item waits and registers when a watcher appears. No GTK type appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace shell {

class AppHandle;
struct Image;
struct TrayImpl;

// RGBA pixels, 8 bits per channel, rows from the top, with their own storage.
struct OwnedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// Decodes an image file (PNG, JPEG, ... anything the image loader reads).
Result<OwnedImage> load_image(const std::string& path);
OwnedImage to_owned(const Image& image);

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

// Both called on the main thread.
using TrayMenuHandler = std::function<void(AppHandle&, const std::string& id)>;
using TrayEventHandler = std::function<void(AppHandle&, const TrayIconEvent&)>;

class TrayIcon {
 public:
  explicit TrayIcon(std::shared_ptr<TrayImpl> impl) : impl_(std::move(impl)) {}
  const std::string& id() const noexcept;
  // Template images (monochrome, tinted by the desktop) do not exist in this protocol: the
  // image is always drawn in its own colours, so only "off" is accepted.
  Status set_icon_as_template(bool on) const;

 private:
  std::shared_ptr<TrayImpl> impl_;
};

class TrayIconBuilder {
 public:
  // An empty id lets the shell choose one.
  explicit TrayIconBuilder(std::string id = {});
  TrayIconBuilder& menu(std::vector<TrayMenuItem> items);
  TrayIconBuilder& icon(OwnedImage image);
  TrayIconBuilder& on_menu_event(TrayMenuHandler handler);
  TrayIconBuilder& on_tray_icon_event(TrayEventHandler handler);
  Result<TrayIcon> build(const AppHandle& app);

 private:
  std::string id_;
  std::vector<TrayMenuItem> items_;
  std::optional<OwnedImage> icon_;
  TrayMenuHandler menu_handler_;
  TrayEventHandler event_handler_;
};

// Removes a tray icon; none when there was none with that id.
std::optional<TrayIcon> remove_tray_by_id(const AppHandle& app, std::string_view id);

}  // namespace shell
