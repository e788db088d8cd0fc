// The sign-in dialog: a modal alert on a window with a message, an informative sentence, a user
// name field, a password field that hides its text, "Sign In" (the default button, also chosen
// by Enter in either field) and "Cancel". It answers asynchronously, so the main loop keeps
// running while it is open. Desktop layer only; main thread only.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace desktop {

struct SignInTexts {
  std::string message;      // the bold first line, e.g. "Sign In to example.com"
  std::string informative;  // the sentence below it
};

enum class SignInAnswer { SignIn, Cancel };

// Called once with the answer. The two texts are the fields' contents (empty for Cancel) and are
// valid only during the call: the fields are wiped right after it returns, so copy nothing you
// do not hand on.
using SignInDone = std::function<void(SignInAnswer answer, const char* user, const char* password)>;

// Shows the dialog, modal and kept above `parent` (borrowed; may be null), with the user name
// field focused; shown before `parent`, it is presented again when `parent` shows. Returns the
// dialog (borrowed: it destroys itself once answered or dismissed).
GtkWidget* show_sign_in_dialog(GtkWindow* parent, const SignInTexts& texts, SignInDone done);

// Closes the dialog without an answer (the request it served went away): `done` is not called.
// Does nothing once the dialog has answered.
void dismiss_sign_in_dialog(GtkWidget* dialog);

}  // namespace desktop
