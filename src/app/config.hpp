// The application configuration: the records that the compiled-in application document is read
// into, the writer of the page configuration global, and the managed state that holds copies of
// both configurations for windows opened after start. Pure logic; it talks to nothing but the
// record reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/record.hpp"
#include "shell/core/result.hpp"
#include "shell/core/shell_config.hpp"

namespace app::config {

// One value per desktop platform. This is a Linux build, so it uses the `linux` value: a user
// agent that names Linux agrees with what `navigator.platform` says, and sites offer the user
// their Linux downloads and key hints. The other two are read and kept.
template <typename T>
struct PlatformSpecific {
  T macos{};
  T linux{};
  T windows{};

  const T& this_platform() const { return linux; }

  static const shell::record::Schema<PlatformSpecific>& record_schema();
};

template <typename T>
const shell::record::Schema<PlatformSpecific<T>>& PlatformSpecific<T>::record_schema() {
  static const shell::record::Schema<PlatformSpecific> schema{
      "PlatformSpecific",
      {shell::record::required<&PlatformSpecific::macos>("macos"),
       shell::record::required<&PlatformSpecific::linux>("linux"),
       shell::record::required<&PlatformSpecific::windows>("windows")}};
  return schema;
}

// One window configuration. Member initializers are the defaults of the keys that may be left
// out; the other keys are required.
struct WindowConfig {
  std::string url;
  bool hide_title_bar = false;
  bool transparent_title_bar = false;
  bool hide_window_decorations = false;
  bool fullscreen = false;
  bool maximize = false;
  double width = 0.0;
  double height = 0.0;
  bool resizable = false;
  std::string url_type;
  bool always_on_top = false;
  bool dark_mode = false;
  bool disabled_web_shortcuts = false;
  std::string activation_shortcut;
  bool hide_on_close = false;
  bool incognito = false;
  bool restore_last_url = true;
  bool password_autosave = false;
  std::optional<std::string> title;
  bool enable_wasm = false;
  bool enable_drag_drop = false;
  bool new_window = false;
  bool start_to_tray = false;
  bool force_internal_navigation = false;
  std::string internal_url_regex;
  bool enable_find = false;
  std::uint32_t zoom = 100;
  double min_width = 0.0;
  double min_height = 0.0;
  bool ignore_certificate_errors = false;

  static const shell::record::Schema<WindowConfig>& record_schema();
};

// The whole application document. The last two fields are not document keys: they keep their
// initial values whatever the document holds.
struct VekkConfig {
  std::vector<WindowConfig> windows;
  PlatformSpecific<std::string> user_agent;
  PlatformSpecific<bool> system_tray;
  std::string system_tray_path;
  std::string proxy_url;
  std::string download_dir;
  bool basic_auth = false;
  bool multi_instance = false;
  bool multi_window = false;
  std::optional<std::string> extra_init_script;
  bool use_shell_identity = false;

  static const shell::record::Schema<VekkConfig>& record_schema();
};

// The managed window state: one per process, created at setup and shared read-only afterwards.
// The configurations are copies that never change; the counter numbers additional windows and
// only grows.
struct MultiWindowState {
  MultiWindowState(shell::ShellConfig shell, VekkConfig app)
      : shell_config(std::move(shell)), app_config(std::move(app)) {}

  const shell::ShellConfig shell_config;
  const VekkConfig app_config;
  std::atomic<std::uint32_t> window_counter{0};
};

// Reads the application document. Errors are the reader's description followed by
// " at line L column C", where reading stopped.
shell::Result<VekkConfig> read_vekk_config(std::string_view text);

// The window configuration as compact JSON: all 30 keys in declaration order, defaults included,
// an absent title as null.
std::string write_window_config(const WindowConfig& config);

}  // namespace app::config
