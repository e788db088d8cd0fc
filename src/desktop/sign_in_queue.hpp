// The sign-in requests of one web view, asked with one dialog at a time. A page can send many
// requests at once (every frame of a protected host asks for itself): requests of the host and
// realm the dialog asks for wait for its answer and take it, Sign In or Cancel; requests of
// another realm wait, grouped by host and realm, until the dialog before them is answered. So a
// page raises at most one dialog per answer of the user, and nothing waits on the main loop.
// A cancelled host and realm is not asked again until the web view starts its next page: the
// requests a page sent all at once are not asked for one by one.
//
// Desktop layer; main thread only.
#pragma once

#include <memory>
#include <string>

#include "desktop/sign_in_dialog.hpp"

typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;

namespace desktop {

class SignInQueue {
 public:
  // `view` is borrowed: the queue belongs to it and goes with it.
  explicit SignInQueue(GtkWidget* view);
  // Cancels every request still waiting and closes the dialog.
  ~SignInQueue();
  SignInQueue(const SignInQueue&) = delete;
  SignInQueue& operator=(const SignInQueue&) = delete;

  // Takes the request (a reference of its own) and answers it when the user has: at once when
  // its host and realm were cancelled on this page, or when too many requests wait already.
  // `host` is the host in its compared form.
  void add(WebKitAuthenticationRequest* request, const std::string& host, SignInTexts texts);

  // The web view starts another page: cancelled hosts and realms may be asked for again.
  void page_started();

  struct State;  // of the source file alone

 private:
  // Shared with the dialog's and the requests' callbacks, which hold it weakly.
  std::shared_ptr<State> state_;
};

}  // namespace desktop
