// Every webview window of the application is made here: the main window "vekk", the additional
// windows "vekk-<n>" and the pop-ups that pages ask for. All take their settings from the first
// window configuration, whatever their label.
#pragma once

#include <optional>
#include <string>

#include "app/config.hpp"
#include "shell/app.hpp"
#include "shell/core/shell_config.hpp"
#include "shell/window/window_builder.hpp"

namespace app::window {

inline constexpr std::string_view kMainLabel = "vekk";
inline constexpr std::string_view kLabelPrefix = "vekk-";

struct WindowBuildRequest {
  shell::WebviewUrl url;
  std::optional<shell::NewWindowFeatures> popup_features;
  std::string label;
  bool visible = false;
};

// "vekk-" and the next number of the state's counter (first call: "vekk-1"); never reused.
std::string next_window_label(config::MultiWindowState& state);

shell::Result<shell::WebviewWindow> build_window(const shell::AppHandle& app,
                                                 const config::VekkConfig& app_config,
                                                 const shell::ShellConfig& shell_config,
                                                 WindowBuildRequest request);

shell::Result<shell::WebviewWindow> build_configured_window(const shell::AppHandle& app,
                                                            const config::VekkConfig& app_config,
                                                            const shell::ShellConfig& shell_config,
                                                            std::string label);

// "window.vekkConfig = " and the window configuration's JSON, with no semicolon.
std::string page_config_script(const config::WindowConfig& window_config);

}  // namespace app::window
