// The shell's configuration record, read from the shell configuration document (camelCase keys).
// It keeps what the running program needs: its identity (product name, executable name, version,
// identifier), the global page-bridge switch, the security settings, the declared tray entry, the
// front-end folder and the bundle icons. Packaging settings and other keys are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/record.hpp"
#include "shell/core/result.hpp"

namespace shell {

struct TrayIconSettings {
  std::string id;
  std::string icon_path;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;

  static const record::Schema<TrayIconSettings>& record_schema();
};

struct SecuritySettings {
  // Content security policy of the pages; none adds no policy.
  std::optional<std::string> csp;
  // Extra response headers by name, kept as written.
  record::Object headers;

  static const record::Schema<SecuritySettings>& record_schema();
};

struct AppSettings {
  // Defines the page bridge's global object in every page, not only in pages that load it.
  bool with_global_shell = false;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;

  static const record::Schema<AppSettings>& record_schema();
};

struct BuildSettings {
  std::optional<std::string> frontend_dist;

  static const record::Schema<BuildSettings>& record_schema();
};

struct BundleSettings {
  std::vector<std::string> icon;

  static const record::Schema<BundleSettings>& record_schema();
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;

  static const record::Schema<ShellConfig>& record_schema();
};

// Reads the shell configuration document; errors end with " at line L column C".
Result<ShellConfig> read_shell_config(std::string_view text);

}  // namespace shell
