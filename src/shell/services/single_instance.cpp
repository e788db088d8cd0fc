#include "shell/services/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "shell/core/runtime.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"
#include "shell/process.hpp"

namespace shell::services {

struct SingleInstance::State {
  SecondInstanceCallback callback;
  std::weak_ptr<AppImpl> app;  // the application owns the service
  RefPtr<GApplication> gapp;
  std::string identifier;
};

namespace {

// The later launch waits for the reply, which GIO sends when the command-line object goes
// away: it is kept until the callback has run on its worker, then dropped on the main thread.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) noexcept {
  auto* state = static_cast<SingleInstance::State*>(data);
  auto app = state->app.lock();
  if (!app) return 0;
  std::vector<std::string> args;
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  g_strfreev(argv);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  auto held = std::make_shared<RefPtr<GApplicationCommandLine>>(
      RefPtr<GApplicationCommandLine>::take(command_line));
  try {
    runtime::spawn([callback = state->callback, app, args = std::move(args),
                    cwd = std::string(cwd ? cwd : ""), held]() mutable {
      try {
        callback(AppHandle(app), args, cwd);
      } catch (...) {
      }
      main_thread::post([held = std::move(held)]() mutable { held->reset(); });
    });
  } catch (...) {
  }
  return 0;
}

}  // namespace

SingleInstance::SingleInstance(SecondInstanceCallback callback)
    : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
}

SingleInstance::~SingleInstance() = default;

Status SingleInstance::initialize(AppHandle& app) {
  state_->app = app.impl();
  state_->identifier = app.context().identifier;
  if (!g_application_id_is_valid(state_->identifier.c_str())) {
    std::fprintf(stderr,
                 "[Vekk] The identifier '%s' cannot name the application on the session bus; "
                 "running as an independent instance\n",
                 state_->identifier.c_str());
    return {};
  }
  state_->gapp = RefPtr<GApplication>::adopt(
      g_application_new(state_->identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(state_->gapp.get(), "command-line", G_CALLBACK(on_command_line), state_.get());

  GErrorPtr error;
  if (!g_application_register(state_->gapp.get(), nullptr, ErrorOut(error)) ||
      !g_application_get_dbus_connection(state_->gapp.get())) {
    std::fprintf(stderr, "[Vekk] No session bus (%s); running as an independent instance\n",
                 error ? error->message : "cannot connect");
    state_->gapp.reset();
    return {};
  }
  if (!g_application_get_is_remote(state_->gapp.get())) return {};

  // Another launch runs: hand it this command line and end with its answer.
  auto args = process::arguments();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(state_->gapp.get(), int(args.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing of this process is needed any more; no destructor has anything left to do.
  std::_Exit(status);
}

void SingleInstance::before_restart() {
  // The new process must find the name free, or it would hand itself over to this one.
  if (!state_->gapp) return;
  GDBusConnection* bus = g_application_get_dbus_connection(state_->gapp.get());
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", state_->identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace shell::services
