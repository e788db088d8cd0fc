// What a window does when the web process behind its page ends (see web_process.cpp). Main
// thread only.
#pragma once

#include "shell/app_impl.hpp"

namespace shell {

// The web process of the window's page ended for `reason`: the window loads its page again, or
// shows the program's error page when that has happened too often lately.
void recover_from_web_process_end(WindowImpl& window, WebKitWebProcessTerminationReason reason);

// A page has been committed in the window's view, so a web process serves it again.
void note_page_committed(WindowImpl& window);

// Reloads the window's page; on the program's error page, loads the page it stands for.
void reload_or_load(WindowImpl& window);

// Whether `view` is a web view whose web process has ended and not been started again: it will
// never answer a key it is handed.
bool web_process_gone(GtkWidget* view);

}  // namespace shell
