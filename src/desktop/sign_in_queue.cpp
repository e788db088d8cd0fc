#include "desktop/sign_in_queue.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>
#include <vector>

#include "shell/gobject.hpp"

namespace desktop {
namespace {

// How many requests of one web view may wait at once; a page that sends more has the rest
// cancelled.
constexpr std::size_t kMaxWaiting = 256;
// How many cancelled hosts and realms one page remembers.
constexpr std::size_t kMaxCancelled = 16;

struct Waiting {
  shell::RefPtr<WebKitAuthenticationRequest> request;
  gulong cancelled_handler = 0;
  SignInTexts texts;
};

// Requests of one host and realm, answered together.
struct Group {
  std::string key;
  std::vector<Waiting> waiting;
};

std::string key_of(WebKitAuthenticationRequest* request, const std::string& host) {
  const char* realm = webkit_authentication_request_get_realm(request);
  // A realm that is missing and an empty one are one realm, as the dialog says of both.
  return host + '\n' + (realm ? realm : "");
}

void release(Waiting& waiting) {
  if (waiting.cancelled_handler)
    g_signal_handler_disconnect(waiting.request.get(), std::exchange(waiting.cancelled_handler, 0));
}

}  // namespace

struct SignInQueue::State {
  GtkWidget* view = nullptr;  // borrowed: the state goes with it
  // In the order they came; the first group is the one the dialog asks for while it is open.
  std::deque<Group> groups;
  std::size_t waiting = 0;
  GtkWidget* dialog = nullptr;  // borrowed: the open dialog, cleared when it goes
  std::deque<std::string> cancelled;
};

namespace {

using State = SignInQueue::State;
using WeakState = std::weak_ptr<State>;

void show_next(const std::shared_ptr<State>& state);

// Answers every request of the first group, after taking the group out of the queue, so that
// what the engine does on an answer finds the queue consistent.
void answer_first(State& state, SignInAnswer answer, const char* user, const char* password) {
  if (state.groups.empty()) return;
  Group group = std::move(state.groups.front());
  state.groups.pop_front();
  state.waiting -= group.waiting.size();
  for (auto& waiting : group.waiting) release(waiting);
  if (answer == SignInAnswer::Cancel) {
    state.cancelled.push_back(group.key);
    if (state.cancelled.size() > kMaxCancelled) state.cancelled.pop_front();
    for (auto& waiting : group.waiting) webkit_authentication_request_cancel(waiting.request.get());
    return;
  }
  // Kept by the engine's network session while the program runs, never in the keyring.
  WebKitCredential* credential =
      webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  for (auto& waiting : group.waiting)
    webkit_authentication_request_authenticate(waiting.request.get(), credential);
  webkit_credential_free(credential);
}

// The dialog went without an answer: its window went away (or is going).
void on_dialog_destroyed(GtkWidget* dialog, gpointer data) noexcept {
  auto state = shell::weak_target<State>(data);
  if (!state || state->dialog != dialog) return;
  state->dialog = nullptr;
  answer_first(*state, SignInAnswer::Cancel, "", "");
  GtkWidget* toplevel = gtk_widget_get_toplevel(state->view);
  if (!gtk_widget_in_destruction(toplevel) && !gtk_widget_in_destruction(state->view))
    show_next(state);
}

void show_next(const std::shared_ptr<State>& state) {
  if (state->dialog || state->groups.empty()) return;
  const Group& group = state->groups.front();
  GtkWidget* toplevel = gtk_widget_get_toplevel(state->view);
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  WeakState weak = state;
  state->dialog =
      show_sign_in_dialog(parent, group.waiting.front().texts,
                          [weak](SignInAnswer answer, const char* user, const char* password) {
                            auto alive = weak.lock();
                            if (!alive) return;
                            alive->dialog = nullptr;
                            answer_first(*alive, answer, user, password);
                            show_next(alive);
                          });
  shell::connect_weak(state->dialog, "destroy", on_dialog_destroyed, weak);
}

// The engine cancelled a waiting request: its load went away (a new page, a removed frame, a
// closed window). A dialog that has no request left to answer goes with the last one.
void on_request_cancelled(WebKitAuthenticationRequest* request, gpointer data) noexcept {
  auto state = shell::weak_target<State>(data);
  if (!state) return;
  for (std::size_t g = 0; g < state->groups.size(); ++g) {
    auto& waiting = state->groups[g].waiting;
    auto found = std::find_if(waiting.begin(), waiting.end(),
                              [request](const Waiting& w) { return w.request.get() == request; });
    if (found == waiting.end()) continue;
    release(*found);
    waiting.erase(found);
    --state->waiting;
    if (!waiting.empty()) return;
    state->groups.erase(state->groups.begin() + std::ptrdiff_t(g));
    if (g == 0 && state->dialog) {
      dismiss_sign_in_dialog(std::exchange(state->dialog, nullptr));
      show_next(state);
    }
    return;
  }
}

}  // namespace

SignInQueue::SignInQueue(GtkWidget* view) : state_(std::make_shared<State>()) {
  state_->view = view;
}

SignInQueue::~SignInQueue() {
  // Taken out first: cancelling may run the engine's handlers, which must find nothing here.
  std::deque<Group> groups = std::move(state_->groups);
  GtkWidget* dialog = std::exchange(state_->dialog, nullptr);
  state_.reset();
  for (auto& group : groups) {
    for (auto& waiting : group.waiting) {
      release(waiting);
      webkit_authentication_request_cancel(waiting.request.get());
    }
  }
  if (dialog) dismiss_sign_in_dialog(dialog);
}

void SignInQueue::add(WebKitAuthenticationRequest* request, const std::string& host,
                      SignInTexts texts) {
  std::string key = key_of(request, host);
  if (std::find(state_->cancelled.begin(), state_->cancelled.end(), key) !=
      state_->cancelled.end()) {
    webkit_authentication_request_cancel(request);
    return;
  }
  if (state_->waiting >= kMaxWaiting) {
    std::fprintf(stderr, "[Vekk] Too many sign-in requests are waiting; cancelled another one.\n");
    webkit_authentication_request_cancel(request);
    return;
  }
  auto group = std::find_if(state_->groups.begin(), state_->groups.end(),
                            [&key](const Group& g) { return g.key == key; });
  if (group == state_->groups.end()) {
    state_->groups.push_back(Group{std::move(key), {}});
    group = std::prev(state_->groups.end());
  }
  Waiting waiting;
  waiting.request = shell::RefPtr<WebKitAuthenticationRequest>::take(request);
  waiting.texts = std::move(texts);
  waiting.cancelled_handler =
      shell::connect_weak(request, "cancelled", on_request_cancelled, state_);
  group->waiting.push_back(std::move(waiting));
  ++state_->waiting;
  show_next(state_);
}

void SignInQueue::page_started() { state_->cancelled.clear(); }

}  // namespace desktop
