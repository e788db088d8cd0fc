// vekk-resgen: makes the application context's build-time data.
//
//   vekk-resgen <cli.js> <output folder>
//
// writes into the output folder the two icons as raw RGBA (window_icon.rgba, tray_icon.rgba)
// and as PNG for people to look at, the script Brotli-compressed (cli.js.br) and the script's
// hash source for a content security policy (cli.js.csp-hash). Each file is replaced
// atomically, so an interrupted build never leaves a half-written input for the embedding step.
// The host build runs this after any change to cli.js or to the drawing code.
#include <brotli/encode.h>
#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "artwork.hpp"
#include "png.hpp"
#include "shell/core/result.hpp"

namespace {

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};

shell::Result<std::string> read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw_error)) {
    std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    return shell::Error(shell::ErrorKind::Io, error->message);
  }
  std::unique_ptr<gchar, GFreeDeleter> owned(contents);
  return std::string(contents, length);
}

// Leaves a file that already holds these bytes untouched, so that a change to the script does
// not make the build embed the unchanged icons again.
shell::Status write_file(const std::string& path, std::string_view bytes) {
  if (auto existing = read_file(path); existing && *existing == bytes) return {};
  GError* raw_error = nullptr;
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                           &raw_error)) {
    std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    return shell::Error(shell::ErrorKind::Io, error->message);
  }
  return {};
}

shell::Result<std::string> brotli_compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return shell::Error(shell::ErrorKind::Other, "Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-" + Base64 of the SHA-256 digest + "'", the form a content security policy accepts
// in script-src.
std::string csp_sha256(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize digest_len = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_len);
  g_checksum_free(checksum);
  std::unique_ptr<gchar, GFreeDeleter> base64(g_base64_encode(digest, digest_len));
  return "'sha256-" + std::string(base64.get()) + "'";
}

shell::Status generate(const std::string& script_path, const std::string& out_dir) {
  if (g_mkdir_with_parents(out_dir.c_str(), 0755) != 0) {
    return shell::Error(shell::ErrorKind::Io, "cannot create " + out_dir);
  }
  const auto out = [&](const char* name) { return out_dir + "/" + name; };

  const std::string window_icon = app::context::gen::draw_window_icon();
  const std::string tray_icon = app::context::gen::draw_tray_icon();
  const std::uint32_t size = app::context::gen::kIconSize;
  for (auto [name, bytes] : {std::pair{"window_icon", &window_icon}, {"tray_icon", &tray_icon}}) {
    const std::string base(name);
    if (auto s = write_file(out((base + ".rgba").c_str()), *bytes); !s) return s;
    const std::string png = app::context::gen::encode_png(size, size, *bytes);
    if (png.empty()) return shell::Error(shell::ErrorKind::Other, "cannot encode " + base + ".png");
    if (auto s = write_file(out((base + ".png").c_str()), png); !s) return s;
  }

  auto script = read_file(script_path);
  if (!script) return std::move(script).error();
  auto compressed = brotli_compress(*script);
  if (!compressed) return std::move(compressed).error();
  if (auto s = write_file(out("cli.js.br"), *compressed); !s) return s;
  return write_file(out("cli.js.csp-hash"), csp_sha256(*script));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <cli.js> <output folder>\n",
                 argc > 0 ? argv[0] : "vekk-resgen");
    return 2;
  }
  if (auto status = generate(argv[1], argv[2]); !status) {
    std::fprintf(stderr, "vekk-resgen: %s\n", status.error().text().c_str());
    return 1;
  }
  return 0;
}
