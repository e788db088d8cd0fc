// The permission documents: a text read as a permission manifest and as a capability. A
// capability that reads is resolved against the product's manifests (with the manifest from
// the same text when that reads too), and the authority it builds is asked about every
// command that the manifests know, from the site, from another site and from a local page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/capability.hpp"
#include "shell/core/acl/manifest.hpp"
#include "shell/core/acl/resolve.hpp"
#include "shell/core/acl/shell_manifests.hpp"
#include "shell/core/url.hpp"

namespace vekk::embedded {
std::string_view app_acl_json() noexcept;
}  // namespace vekk::embedded

namespace {

const shell::acl::ManifestMap& product_manifests() {
  static const shell::acl::ManifestMap manifests = [] {
    auto map = shell::acl::shell_manifests();
    FUZZ_CHECK(map.ok());
    auto app = shell::acl::read_manifest_text(vekk::embedded::app_acl_json());
    FUZZ_CHECK(app.ok());
    FUZZ_CHECK(shell::acl::insert_manifest(*map, std::move(app).value()).ok());
    return std::move(map).value();
  }();
  return manifests;
}

const std::vector<shell::acl::Origin>& origins() {
  static const std::vector<shell::acl::Origin> list = [] {
    std::vector<shell::acl::Origin> out{shell::acl::Origin::local()};
    for (const char* text : {"https://ombrel.online/app", "http://127.0.0.1:8080/x?y#z",
                             "https://evil.example/", "file:///etc/passwd"})
      out.push_back(shell::acl::Origin::from_url(*shell::url::Url::parse(text)));
    return out;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = shell::acl::read_manifest_text(text);
  auto capability = shell::acl::read_capability_text(text);
  if (!capability) return 0;

  shell::acl::ManifestMap manifests = product_manifests();
  if (manifest) (void)shell::acl::insert_manifest(manifests, std::move(manifest).value());
  auto authority = shell::acl::Authority::build(manifests, {*capability});
  if (!authority) {
    FUZZ_CHECK(!authority.error().text().empty());
    return 0;
  }
  // A capability added at run time to an authority that already has the product's grants.
  (void)(*authority)->add_capability(*capability);
  for (const auto& [key, entry] : manifests) {
    for (const auto& [id, permission] : entry.permissions) {
      std::vector<std::string> commands = permission.allowed_commands;
      commands.insert(commands.end(), permission.denied_commands.begin(),
                      permission.denied_commands.end());
      for (const auto& name : commands) {
        const std::string command = shell::acl::command_key(key, name);
        for (const auto& origin : origins()) {
          auto refusal = (*authority)->check(command, "vekk", "vekk", origin);
          if (refusal) FUZZ_CHECK(*refusal == shell::acl::refusal_text(command));
        }
      }
    }
  }
  return 0;
}
