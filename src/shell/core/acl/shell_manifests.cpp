/*
 * Turns the embedded manifest texts into one ManifestMap in two steps: a fixed list of views over
 * the texts, then a pass that parses and inserts each one. The list is built once and shared
 * between callers, while the map is built anew on each call and belongs to the caller. A new
 * manifest needs both a declaration and an entry in the list.
 */
#include "shell/core/acl/shell_manifests.hpp"

#include <utility>

// Each file of src/shell/manifests/ is embedded by the build as manifest_<file name>.
namespace vekk::embedded {
std::string_view manifest_core() noexcept;
std::string_view manifest_core_app() noexcept;
std::string_view manifest_core_event() noexcept;
std::string_view manifest_core_image() noexcept;
std::string_view manifest_core_menu() noexcept;
std::string_view manifest_core_path() noexcept;
std::string_view manifest_core_resources() noexcept;
std::string_view manifest_core_tray() noexcept;
std::string_view manifest_core_webview() noexcept;
std::string_view manifest_core_window() noexcept;
std::string_view manifest_global_shortcut() noexcept;
std::string_view manifest_http() noexcept;
std::string_view manifest_notification() noexcept;
std::string_view manifest_oauth() noexcept;
std::string_view manifest_opener() noexcept;
std::string_view manifest_shell() noexcept;
std::string_view manifest_window_state() noexcept;
}  // namespace vekk::embedded

namespace shell::acl {

const std::vector<std::string_view>& shell_manifest_documents() {
  namespace embedded = vekk::embedded;
  // Filled on the first call, under the thread-safe initialisation C++ gives a local static. It
  // holds views, not copies, so the embedded texts must stay in place as long as the list is used.
  static const std::vector<std::string_view> documents = {
      embedded::manifest_core(),
      embedded::manifest_core_app(),
      embedded::manifest_core_event(),
      embedded::manifest_core_image(),
      embedded::manifest_core_menu(),
      embedded::manifest_core_path(),
      embedded::manifest_core_resources(),
      embedded::manifest_core_tray(),
      embedded::manifest_core_webview(),
      embedded::manifest_core_window(),
      embedded::manifest_global_shortcut(),
      embedded::manifest_http(),
      embedded::manifest_notification(),
      embedded::manifest_oauth(),
      embedded::manifest_opener(),
      embedded::manifest_shell(),
      embedded::manifest_window_state(),
  };
  return documents;
}

// Stops at the first document that cannot be read or inserted and returns that error, so the
// caller gets the full map or none.
Result<ManifestMap> shell_manifests() {
  ManifestMap manifests;
  for (std::string_view document : shell_manifest_documents()) {
    auto manifest = read_manifest_text(document);
    if (!manifest) return std::move(manifest).error();
    if (auto inserted = insert_manifest(manifests, std::move(*manifest)); !inserted) {
      return std::move(inserted).error();
    }
  }
  return manifests;
}

}  // namespace shell::acl
