// Field tables of the shell configuration record.
#include "shell/core/shell_config.hpp"

namespace shell {

using record::defaulted;
using record::required;
using record::Schema;

// The whole tray entry may be left out, since AppSettings lists it as defaulted, but within an
// entry `id` and `iconPath` are marked required.
const Schema<TrayIconSettings>& TrayIconSettings::record_schema() {
  // Built on the first call, under the language's thread-safe initialization of local statics;
  // later calls return the same object.
  static const Schema<TrayIconSettings> schema{
      "TrayIconSettings",
      {required<&TrayIconSettings::id>("id"), required<&TrayIconSettings::icon_path>("iconPath"),
       defaulted<&TrayIconSettings::title>("title"),
       defaulted<&TrayIconSettings::tooltip>("tooltip")}};
  return schema;
}

const Schema<SecuritySettings>& SecuritySettings::record_schema() {
  static const Schema<SecuritySettings> schema{
      "SecuritySettings",
      {defaulted<&SecuritySettings::csp>("csp"), defaulted<&SecuritySettings::headers>("headers")}};
  return schema;
}

const Schema<AppSettings>& AppSettings::record_schema() {
  // Each quoted key is the document's spelling, paired with the member that receives the value, so
  // renaming a member leaves the format alone while changing a key does not.
  static const Schema<AppSettings> schema{
      "AppSettings",
      {defaulted<&AppSettings::with_global_shell>("withGlobalShell"),
       defaulted<&AppSettings::security>("security"),
       defaulted<&AppSettings::tray_icon>("trayIcon")}};
  return schema;
}

const Schema<BuildSettings>& BuildSettings::record_schema() {
  static const Schema<BuildSettings> schema{
      "BuildSettings", {defaulted<&BuildSettings::frontend_dist>("frontendDist")}};
  return schema;
}

const Schema<BundleSettings>& BundleSettings::record_schema() {
  static const Schema<BundleSettings> schema{"BundleSettings",
                                             {defaulted<&BundleSettings::icon>("icon")}};
  return schema;
}

// `identifier` is the one required key at this level. The three sections are plain members, so
// `app.security` can be read without a presence check, whereas `app.tray_icon` is optional and
// needs one.
const Schema<ShellConfig>& ShellConfig::record_schema() {
  static const Schema<ShellConfig> schema{
      "ShellConfig",
      {defaulted<&ShellConfig::product_name>("productName"),
       defaulted<&ShellConfig::main_binary_name>("mainBinaryName"),
       defaulted<&ShellConfig::version>("version"),
       required<&ShellConfig::identifier>("identifier"), defaulted<&ShellConfig::app>("app"),
       defaulted<&ShellConfig::build>("build"), defaulted<&ShellConfig::bundle>("bundle")}};
  return schema;
}

Result<ShellConfig> read_shell_config(std::string_view text) {
  return record::read_document<ShellConfig>(text);
}

}  // namespace shell
