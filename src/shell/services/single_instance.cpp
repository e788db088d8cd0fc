#include "shell/services/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/core/guard.hpp"
#include "shell/display.hpp"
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

// GApplication hands a later launch's command line to the first one with "platform data" that
// its subclasses fill; a plain GApplication does not carry the launch's startup id. Here the
// startup id and the activation token ride along under the names GTK and GLib's launchers use.
struct VekkApplication {
  GApplication parent;
};
struct VekkApplicationClass {
  GApplicationClass parent_class;
};

GType vekk_application_get_type();
G_DEFINE_TYPE(VekkApplication, vekk_application, G_TYPE_APPLICATION)

void vekk_application_add_platform_data(GApplication* app, GVariantBuilder* builder) noexcept {
  auto* parent = G_APPLICATION_CLASS(vekk_application_parent_class);
  if (parent->add_platform_data) parent->add_platform_data(app, builder);
  const process::LaunchIds& ids = process::launch_ids();
  if (!ids.startup_id.empty() && g_utf8_validate(ids.startup_id.c_str(), -1, nullptr))
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(ids.startup_id.c_str()));
  if (!ids.activation_token.empty() && g_utf8_validate(ids.activation_token.c_str(), -1, nullptr))
    g_variant_builder_add(builder, "{sv}", "activation-token",
                          g_variant_new_string(ids.activation_token.c_str()));
}

void vekk_application_class_init(VekkApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = vekk_application_add_platform_data;
}

void vekk_application_init(VekkApplication*) {}

// The id the window presented for this launch takes: under Wayland the activation token (or,
// from an older launcher, the startup id, which GTK hands the compositor the same way), else the
// startup notification id. Any peer on the session bus can send a command line, so the text is
// checked before it goes near the display server.
std::string launch_startup_id(GApplicationCommandLine* command_line) {
  GVariant* data = g_application_command_line_get_platform_data(command_line);
  if (!data) return {};
  const char* startup_id = nullptr;
  const char* token = nullptr;
  g_variant_lookup(data, "desktop-startup-id", "&s", &startup_id);
  g_variant_lookup(data, "activation-token", "&s", &token);
  std::string chosen = display::is_wayland() && token ? checked_startup_id(token) : std::string();
  if (chosen.empty()) chosen = checked_startup_id(startup_id);
  g_variant_unref(data);
  return chosen;
}

// The later launch waits for the reply, which GIO sends when the command-line object goes away
// after this handler has returned: by then the callback has run, here on the main thread.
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
  guarded("The second launch's callback", [&] {
    state->callback(AppHandle(app), args, cwd ? cwd : "", launch_startup_id(command_line));
  });
  return 0;
}

}  // namespace

std::string checked_startup_id(const char* id) {
  if (!id || !*id || std::strlen(id) > kMaxStartupIdLength || !g_utf8_validate(id, -1, nullptr))
    return {};
  for (const char* c = id; *c; c = g_utf8_next_char(c))
    if (g_unichar_iscntrl(g_utf8_get_char(c))) return {};
  return id;
}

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
  state_->gapp = RefPtr<GApplication>::adopt(G_APPLICATION(
      g_object_new(vekk_application_get_type(), "application-id", state_->identifier.c_str(),
                   "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr)));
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
