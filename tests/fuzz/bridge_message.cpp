// The page bridge's messages as the UI process receives them from a web process, which a page
// can steer: any name, any parameter layout, any bytes. A call that decodes goes the way the
// UI process takes it: the document's URL and origin to origins, the permission authority of the
// product, then the arguments through the JSON reader and the command's record reader.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_records.hpp"
#include "fuzz_check.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/capability.hpp"
#include "shell/core/acl/manifest.hpp"
#include "shell/core/acl/shell_manifests.hpp"
#include "shell/core/args.hpp"
#include "shell/core/json.hpp"
#include "shell/core/url.hpp"
#include "shell/webext/protocol.hpp"

namespace vekk::embedded {
std::string_view app_acl_json() noexcept;
std::string_view capability_json() noexcept;
}  // namespace vekk::embedded

namespace {

const shell::acl::Authority& product_authority() {
  static const std::unique_ptr<shell::acl::Authority> authority = [] {
    auto manifests = shell::acl::shell_manifests();
    FUZZ_CHECK(manifests.ok());
    auto app = shell::acl::read_manifest_text(vekk::embedded::app_acl_json());
    FUZZ_CHECK(app.ok());
    FUZZ_CHECK(shell::acl::insert_manifest(*manifests, std::move(app).value()).ok());
    auto capability = shell::acl::read_capability_text(vekk::embedded::capability_json());
    FUZZ_CHECK(capability.ok());
    auto built = shell::acl::Authority::build(std::move(manifests).value(), {*capability});
    FUZZ_CHECK(built.ok());
    return std::move(built).value();
  }();
  return *authority;
}

struct VariantUnref {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};

void take_call(const shell::bridge::Call& call) {
  for (const std::string* text : {&call.document_url, &call.document_origin}) {
    auto url = shell::url::Url::parse(*text);
    if (!url) continue;
    auto origin = shell::acl::Origin::from_url(std::move(url).value());
    (void)product_authority().check(call.key, "vekk", "vekk", origin);
  }
  if (call.args_json.size() > shell::webext::kMaxArgsBytes) return;
  auto args = shell::json::parse(call.args_json);
  if (!args.ok() || !args.value->is_object()) return;
  (void)shell::args::get<app::records::DownloadFileParams>(*args.value, call.key, "params");
  (void)shell::args::get<app::records::NotificationParams>(*args.value, call.key, "params");
  (void)shell::args::get<std::optional<std::int64_t>>(*args.value, call.key, "value");
  (void)shell::args::get<bool>(*args.value, call.key, "value");
  (void)shell::args::get<std::string>(*args.value, call.key, "path");
  (void)shell::args::get<std::uint8_t>(*args.value, call.key, "red");
  (void)shell::args::get<double>(*args.value, call.key, "zoom");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the message name and the layout: mostly the real ones, so that the
  // bytes after it are read as a call, sometimes a layout taken from the input itself.
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  const char* names[] = {shell::webext::kInvokeMessage, shell::webext::kReplyMessage, "other",
                         nullptr};
  const char* name = names[selector & 3];
  std::string type = shell::webext::kInvokeType;
  if (selector & 0x10) type = shell::webext::kReplyType;
  if (selector & 0x20) {
    const void* end = std::memchr(data, 0, size);
    if (end == nullptr) return 0;
    type.assign(reinterpret_cast<const char*>(data));
    size -= type.size() + 1;
    data += type.size() + 1;
    if (!g_variant_type_string_is_valid(type.c_str()) ||
        !g_variant_type_is_definite(G_VARIANT_TYPE(type.c_str())))
      return 0;
  }
  // GVariant reads serialised data from an untrusted peer in its checked mode.
  GBytes* bytes = g_bytes_new(data, size);
  std::unique_ptr<GVariant, VariantUnref> message(
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type.c_str()), bytes, FALSE)));
  g_bytes_unref(bytes);

  auto call = shell::webext::read_invoke(name, message.get());
  if (call) {
    take_call(*call);
    // What the page's own side sends is read back unchanged when it is valid UTF-8.
    std::unique_ptr<GVariant, VariantUnref> rebuilt(
        g_variant_ref_sink(shell::webext::invoke_parameters(*call)));
    auto again = shell::webext::read_invoke(shell::webext::kInvokeMessage, rebuilt.get());
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->key == call->key && again->args_json == call->args_json &&
               again->document_url == call->document_url &&
               again->document_origin == call->document_origin &&
               again->main_frame == call->main_frame);
  } else {
    FUZZ_CHECK(!call.error().text().empty());
  }
  (void)shell::webext::read_reply(message.get());
  return 0;
}
