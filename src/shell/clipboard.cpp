#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include "shell/main_thread.hpp"

namespace shell::clipboard {

Status set_text(std::string text) {
  return main_thread::call([&text]() -> Status {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return Error(ErrorKind::Unsupported, "the display has no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), int(text.size()));
    // Keeps the text available after the program ends, where a clipboard manager runs.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  });
}

}  // namespace shell::clipboard
