#include "desktop/sign_in_dialog.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "shell/core/guard.hpp"

namespace desktop {
namespace {

// Sizes of the alert this dialog stands in for, in logical pixels.
constexpr int kFieldsWidth = 320;
constexpr int kFieldsHeight = 70;
constexpr int kLabelWidth = 72;
constexpr int kLabelHeight = 18;
constexpr int kEntryWidth = 216;
constexpr int kEntryHeight = 28;
constexpr int kButtonHeight = 34;

constexpr const char* kStateKey = "vekk-sign-in-dialog";

// Owned by the dialog (its data under kStateKey); the entries are borrowed children of it,
// cleared when it is destroyed.
struct DialogState {
  GtkEntry* user = nullptr;
  GtkEntry* password = nullptr;
  SignInDone done;
};

// Runs first when the dialog goes away, however it goes (answered, dismissed, or with its
// parent window), while the fields still exist. GtkEntryBuffer overwrites the bytes it
// deletes, so emptying the fields leaves no copy of what was typed in the dialog's memory.
// Dropping `done` unanswered releases what it holds.
void on_destroy(GtkWidget* dialog, gpointer) noexcept {
  auto* state = static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), kStateKey));
  if (!state) return;
  state->done = nullptr;
  if (state->user) gtk_entry_set_text(state->user, "");
  if (state->password) gtk_entry_set_text(state->password, "");
  state->user = nullptr;
  state->password = nullptr;
}

void on_response(GtkDialog* dialog, gint response, gpointer) noexcept {
  auto* state = static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), kStateKey));
  if (!state || !state->user) return;
  SignInDone done = std::exchange(state->done, nullptr);
  if (done) {
    shell::guarded("Answering the sign-in dialog", [&] {
      if (response == GTK_RESPONSE_OK) {
        done(SignInAnswer::SignIn, gtk_entry_get_text(state->user),
             gtk_entry_get_text(state->password));
      } else {
        done(SignInAnswer::Cancel, "", "");
      }
    });
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog may come up before its window does (a page that asks at start, while its window is
// held back). A window manager that puts a newly shown window on top would then leave the
// dialog under it, with the keyboard focus: the dialog is presented again over it.
gboolean present_over_parent(GtkWidget*, GdkEvent*, gpointer dialog) noexcept {
  gtk_window_present(GTK_WINDOW(dialog));
  return FALSE;
}

GtkWidget* field_label(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
  gtk_widget_set_size_request(label, kLabelWidth, kLabelHeight);
  return label;
}

GtkEntry* field_entry(bool hidden) {
  auto* entry = GTK_ENTRY(gtk_entry_new());
  gtk_widget_set_size_request(GTK_WIDGET(entry), kEntryWidth, kEntryHeight);
  gtk_widget_set_hexpand(GTK_WIDGET(entry), TRUE);
  gtk_entry_set_activates_default(entry, TRUE);
  if (hidden) {
    gtk_entry_set_visibility(entry, FALSE);
    gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
  }
  return entry;
}

}  // namespace

GtkWidget* show_sign_in_dialog(GtkWindow* parent, const SignInTexts& texts, SignInDone done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           texts.informative.c_str());
  // The alert has no title of its own; the message names the window for the window list.
  gtk_window_set_title(GTK_WINDOW(dialog), texts.message.c_str());

  auto* state = new DialogState;
  state->done = std::move(done);
  state->user = field_entry(false);
  state->password = field_entry(true);
  g_object_set_data_full(G_OBJECT(dialog), kStateKey, state,
                         [](gpointer p) { delete static_cast<DialogState*>(p); });

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_widget_set_size_request(grid, kFieldsWidth, kFieldsHeight);
  static constexpr char kUserText[] = "Username:";
  static constexpr char kPasswordText[] = "Password:";
  GtkWidget* user_label = field_label(kUserText);
  GtkWidget* password_label = field_label(kPasswordText);
  gtk_label_set_mnemonic_widget(GTK_LABEL(user_label), GTK_WIDGET(state->user));
  gtk_label_set_mnemonic_widget(GTK_LABEL(password_label), GTK_WIDGET(state->password));
  // GTK 3 relates a field to its label but leaves the field itself unnamed; a screen reader that
  // lists the dialog's fields finds them by the names their labels show.
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(state->user)), kUserText);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(state->password)), kPasswordText);
  gtk_grid_attach(GTK_GRID(grid), user_label, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(state->user), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), password_label, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(state->password), 1, 1, 1, 1);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);

  // The affirmative button goes last, so it sits at the trailing edge like the alert's first
  // button.
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* sign_in = gtk_dialog_add_button(GTK_DIALOG(dialog), "Sign In", GTK_RESPONSE_OK);
  gtk_widget_set_size_request(cancel, -1, kButtonHeight);
  gtk_widget_set_size_request(sign_in, -1, kButtonHeight);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), nullptr);

  gtk_widget_show_all(grid);
  gtk_widget_grab_focus(GTK_WIDGET(state->user));
  // Ends with the dialog.
  if (parent)
    g_signal_connect_object(parent, "map-event", G_CALLBACK(present_over_parent), dialog,
                            G_CONNECT_AFTER);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}

void dismiss_sign_in_dialog(GtkWidget* dialog) {
  auto* state = static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), kStateKey));
  if (!state || !state->done) return;  // answered, being answered, or already gone
  state->done = nullptr;
  gtk_widget_destroy(dialog);
}

}  // namespace desktop
