/*
 * Turns raw RGBA pixels into a complete PNG held in a string, without compressing them. The pixel
 * rows gain a filter byte each, are wrapped in a zlib stream of stored blocks, and go out as one
 * chunk between the header and end chunks. The CRC table is the only shared state, built on first
 * use.
 */
#include "png.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace resgen {

namespace {

const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Bits are consumed lowest first, so the polynomial is in its bit-reversed form and the
      // shift goes right.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) c = crc_table()[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char byte : bytes) {
    a = (a + byte) % 65521;
    // Reducing at every byte keeps both sums below 65521, so neither overflows and each fits its
    // 16-bit half of the result.
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_u32_be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, so the two are joined first.
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  put_u32_be(out, crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(std::string_view raw) {
  constexpr std::size_t kMaxBlock = 65535;
  std::string out = "\x78\x01";
  std::size_t pos = 0;
  // The body runs once even for empty input, since the stream needs a final block. 70000 bytes
  // give blocks of 65535 (flag 0) and 4465 (flag 1).
  do {
    const std::size_t len = std::min(kMaxBlock, raw.size() - pos);
    const bool last = pos + len == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<char>(len & 0xff));
    out.push_back(static_cast<char>(len >> 8));
    // The length's complement follows it, low byte first, unlike the big-endian checksum: 5 is
    // written 05 00 fa ff.
    out.push_back(static_cast<char>(~len & 0xff));
    out.push_back(static_cast<char>((~len >> 8) & 0xff));
    out.append(raw.substr(pos, len));
    pos += len;
  } while (pos < raw.size());
  put_u32_be(out, adler32(raw));
  return out;
}

}  // namespace

std::string encode_png(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  // Rows must be tightly packed; this is checked only when assertions are compiled in.
  assert(rgba.size() == std::size_t{width} * height * 4);
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header += '\x08';        // bits per channel
  header += '\x06';        // RGBA
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace

  // Every scanline starts with its filter type; 0 leaves the bytes as they are.
  const std::size_t stride = std::size_t{width} * 4;
  std::string scanlines;
  scanlines.reserve((stride + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    scanlines.push_back('\0');
    scanlines.append(rgba.substr(y * stride, stride));
  }

  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", zlib_stored(scanlines));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace resgen
