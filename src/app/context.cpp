#include "app/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/context/icons.hpp"
#include "app/documents.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/capability.hpp"
#include "shell/core/acl/shell_manifests.hpp"

namespace app {
namespace {

// The report of a failed step on constant input, then the end of the whole process.
template <typename T>
T unwrap(shell::Result<T> result, int line) {
  if (result) return std::move(result).value();
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::fprintf(stderr,
               "thread '%s' panicked at src/app/context.cpp:%d:\n"
               "called `Result::unwrap()` on an `Err` value: %s\n",
               name, line, result.error().text().c_str());
  std::fflush(stderr);
  std::abort();
}
#define UNWRAP(expr) unwrap((expr), __LINE__)

shell::Image to_shell(const app::context::Image& image) {
  return shell::Image{image.width, image.height, image.rgba};
}

}  // namespace

AppContext build_generated_context(app::context::AssetTable assets) {
  // The shell configuration values: those of the compiled-in document, with the tray entry
  // that only the context declares and without the document's packaging settings.
  shell::ShellConfig config = UNWRAP(shell::read_shell_config(vekk::embedded::shell_conf_json()));
  config.app.with_global_shell = true;
  config.app.tray_icon =
      shell::TrayIconSettings{"vekk-tray", "png/icon_512.png", std::nullopt, std::nullopt};

  // The package information, from the product name and version of the configuration.
  app::context::PackageInfo package = UNWRAP(app::context::package_info(
      config.product_name.value_or("vekk"), config.version.value_or("0.0.0")));

  // The permission authority: the shell's manifests with the application's own, resolved against
  // the capability document. A fault in any of the compiled-in documents ends the program.
  shell::acl::ManifestMap manifests = UNWRAP(shell::acl::shell_manifests());
  auto app_manifest = UNWRAP(shell::acl::read_manifest_text(vekk::embedded::app_acl_json()));
  if (auto status = shell::acl::insert_manifest(manifests, std::move(app_manifest)); !status)
    UNWRAP(shell::Result<bool>(std::move(status).error()));
  auto capability = UNWRAP(shell::acl::read_capability_text(vekk::embedded::capability_json()));
  std::shared_ptr<shell::acl::Authority> authority =
      UNWRAP(shell::acl::Authority::build(std::move(manifests), {capability}));

  // The context that the shell is built with.
  auto table = std::make_shared<app::context::AssetTable>(std::move(assets));
  AppContext context;
  context.shell.product_name = config.product_name.value_or("vekk");
  context.shell.identifier = config.identifier;
  context.shell.version = config.version.value_or("");
  context.shell.page_bridge = config.app.with_global_shell;
  context.shell.default_window_icon = to_shell(app::context::default_window_icon());
  context.shell.tray =
      shell::TrayEntry{config.app.tray_icon->id, to_shell(app::context::tray_icon())};
  context.shell.asset_lookup = [table](std::string_view path) { return table->lookup(path); };
  context.shell.authority = std::move(authority);
  context.config = std::move(config);
  context.package = std::move(package);
  return context;
}

}  // namespace app
