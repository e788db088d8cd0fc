// Field tables of the application configuration records.
#include "app/config.hpp"

namespace app::config {

using shell::record::defaulted;
using shell::record::required;
using shell::record::Schema;

// Each entry ties a document key to a member, and this one table serves both reading and writing,
// so a member without an entry would be neither read nor written. A key left out under `defaulted`
// leaves the member's initializer in place: without "zoom" the value stays 100, without
// "restore_last_url" it stays true. The order matters as well: it is the order of the written keys
// and of the array form, where only trailing defaulted fields may be missing. The last required
// field, `start_to_tray`, is the 23rd of 30, so an array needs at least 23 values.
const Schema<WindowConfig>& WindowConfig::record_schema() {
  // Built on the first call, which the language makes safe between threads, and kept until exit,
  // so the returned reference stays valid.
  static const Schema<WindowConfig> schema{
      "WindowConfig",
      {required<&WindowConfig::url>("url"),
       required<&WindowConfig::hide_title_bar>("hide_title_bar"),
       defaulted<&WindowConfig::transparent_title_bar>("transparent_title_bar"),
       defaulted<&WindowConfig::hide_window_decorations>("hide_window_decorations"),
       required<&WindowConfig::fullscreen>("fullscreen"),
       required<&WindowConfig::maximize>("maximize"),
       required<&WindowConfig::width>("width"),
       required<&WindowConfig::height>("height"),
       required<&WindowConfig::resizable>("resizable"),
       required<&WindowConfig::url_type>("url_type"),
       required<&WindowConfig::always_on_top>("always_on_top"),
       required<&WindowConfig::dark_mode>("dark_mode"),
       required<&WindowConfig::disabled_web_shortcuts>("disabled_web_shortcuts"),
       required<&WindowConfig::activation_shortcut>("activation_shortcut"),
       required<&WindowConfig::hide_on_close>("hide_on_close"),
       required<&WindowConfig::incognito>("incognito"),
       defaulted<&WindowConfig::restore_last_url>("restore_last_url"),
       defaulted<&WindowConfig::password_autosave>("password_autosave"),
       defaulted<&WindowConfig::title>("title"),
       required<&WindowConfig::enable_wasm>("enable_wasm"),
       required<&WindowConfig::enable_drag_drop>("enable_drag_drop"),
       defaulted<&WindowConfig::new_window>("new_window"),
       required<&WindowConfig::start_to_tray>("start_to_tray"),
       defaulted<&WindowConfig::force_internal_navigation>("force_internal_navigation"),
       defaulted<&WindowConfig::internal_url_regex>("internal_url_regex"),
       defaulted<&WindowConfig::enable_find>("enable_find"),
       defaulted<&WindowConfig::zoom>("zoom"),
       defaulted<&WindowConfig::min_width>("min_width"),
       defaulted<&WindowConfig::min_height>("min_height"),
       defaulted<&WindowConfig::ignore_certificate_errors>("ignore_certificate_errors")}};
  return schema;
}

// `windows` and the two per-platform fields are read through the tables of their own record types,
// so a `user_agent` object must hold all three platform keys. `extra_init_script` and
// `use_shell_identity` have no entry, which is why no document can set them.
const Schema<VekkConfig>& VekkConfig::record_schema() {
  static const Schema<VekkConfig> schema{
      "VekkConfig",
      {required<&VekkConfig::windows>("windows"), required<&VekkConfig::user_agent>("user_agent"),
       required<&VekkConfig::system_tray>("system_tray"),
       required<&VekkConfig::system_tray_path>("system_tray_path"),
       required<&VekkConfig::proxy_url>("proxy_url"),
       defaulted<&VekkConfig::download_dir>("download_dir"),
       defaulted<&VekkConfig::basic_auth>("basic_auth"),
       defaulted<&VekkConfig::multi_instance>("multi_instance"),
       defaulted<&VekkConfig::multi_window>("multi_window")}};
  return schema;
}

// The record type alone picks the table, so new keys need no change here.
shell::Result<VekkConfig> read_vekk_config(std::string_view text) {
  return shell::record::read_document<VekkConfig>(text);
}

std::string write_window_config(const WindowConfig& config) { return shell::record::write(config); }

}  // namespace app::config
