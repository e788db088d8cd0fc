// The UI-process half of the bare transport that scripts/bench/bridge.py sets beside the page
// bridge (see bridge_transport_extension.cpp): one window with one web view, in a web context
// with the web-process sandbox on as the program has it, that answers every message of the page
// at once with the JSON value `false`, as the program answers `is_fullscreen`.
//
//   vekk-bench-bridge-transport <url>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer) noexcept {
  webkit_user_message_send_reply(
      message, webkit_user_message_new("bare-reply", g_variant_new("(bs)", TRUE, "false")));
  return TRUE;
}

std::string own_folder() {
  gchar* path = g_file_read_link("/proc/self/exe", nullptr);
  gchar* folder = g_path_get_dirname(path);
  std::string text(folder);
  g_free(folder);
  g_free(path);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new();
  const std::string extensions = own_folder() + "/bridge-transport";
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_add_path_to_sandbox(context, extensions.c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
