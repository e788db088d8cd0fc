/*
 * Converts straight RGBA bytes into a cairo image surface and lets cairo encode that as PNG into a
 * string. The surface is released on every return path, and a cairo failure yields an empty
 * string.
 */
#include "png.hpp"

#include <cairo.h>

#include <cassert>
#include <cstring>
#include <memory>

namespace app::context::gen {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};

// Cairo calls this for each piece of output; noexcept keeps a C++ exception from unwinding through
// C code.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) noexcept {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo keeps pixels as premultiplied ARGB in native byte order and turns them back into
// straight RGBA when it writes the PNG.
std::uint32_t premultiplied_argb(const unsigned char* p) {
  const std::uint32_t a = p[3];
  // Adding 127 rounds to nearest: c = 3 with a = 128 gives (384 + 127) / 255 = 2, where plain
  // division gives 1.
  auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | scale(p[0]) << 16 | scale(p[1]) << 8 | scale(p[2]);
}

}  // namespace

std::string encode_png(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  assert(rgba.size() == std::size_t{width} * height * 4);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  cairo_surface_flush(surface.get());
  unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const auto* source = reinterpret_cast<const unsigned char*>(rgba.data());
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t argb = premultiplied_argb(source + (std::size_t{y} * width + x) * 4);
      // Rows are addressed by cairo's stride, which may be larger than width * 4.
      std::memcpy(pixels + std::size_t(y) * stride + x * 4, &argb, sizeof argb);
    }
  }
  // Cairo must be told that the pixels were changed directly, just as it had to be flushed before
  // that access.
  cairo_surface_mark_dirty(surface.get());
  std::string out;
  if (cairo_surface_write_to_png_stream(surface.get(), append, &out) != CAIRO_STATUS_SUCCESS)
    return {};
  return out;
}

}  // namespace app::context::gen
