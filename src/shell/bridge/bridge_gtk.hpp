// The page bridge's hooks into WebKitGTK, for the shell's own window code. Internal to the shell:
// the layers above see only bridge.hpp.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/bridge/bridge.hpp"

namespace shell::bridge {

// Points `context` at the folder that holds the web-process extension, so that every web
// process it starts installs the page interface. Call before the context's first webview.
// Main thread only.
void configure_context(WebKitWebContext* context, const std::string& extension_dir);

// Routes the page calls of `view` through `check` to `dispatch`, on the main thread, for the
// view's lifetime. A refused call is answered with the refusal before its arguments are read.
// Main thread only; `view` is borrowed and the functions are released with it.
void attach(WebKitWebView* view, Check check, Dispatch dispatch);

}  // namespace shell::bridge
