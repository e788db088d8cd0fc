/*
 * Builds shapes as closures that return a signed distance, and paints them into a grid of
 * premultiplied pixels. The combining functions take ownership of the shapes passed to them, so a
 * nested shape is one self-contained call tree that fill evaluates at each pixel centre. Fills
 * composite in call order, later over earlier, and to_rgba8 converts the result to straight alpha
 * without changing the canvas.
 */
#include "canvas.hpp"

#include <algorithm>
#include <cmath>

namespace app::context::gen {

namespace {

double length(Vec2 v) { return std::hypot(v.x, v.y); }

Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

}  // namespace

Color rgb(std::uint32_t hex, double alpha) {
  return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha};
}

// Interpolates straight channels and does not clamp t, so a value outside 0 to 1 extrapolates.
Color mix(const Color& from, const Color& to, double t) {
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

Shape circle(Vec2 centre, double radius) {
  return [=](Vec2 p) { return length(sub(p, centre)) - radius; };
}

Shape rounded_box(Vec2 centre, Vec2 half_size, double radius) {
  return [=](Vec2 p) {
    // Measures from the box shrunk by the radius, so half_size includes the rounding. With half
    // size 10 and radius 3, a point 10 right of the centre has q = (3, -7) and distance 3 + 0 - 3
    // = 0, exactly on the edge.
    const Vec2 q{std::abs(p.x - centre.x) - half_size.x + radius,
                 std::abs(p.y - centre.y) - half_size.y + radius};
    const Vec2 outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
  };
}

Shape capsule(Vec2 from, Vec2 to, double radius) {
  return [=](Vec2 p) {
    const Vec2 pa = sub(p, from);
    const Vec2 ba = sub(to, from);
    // The clamp keeps the nearest point on the segment, which makes the ends round. The two ends
    // must differ, or this divides by zero.
    const double h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length({pa.x - ba.x * h, pa.y - ba.y * h}) - radius;
  };
}

Shape lower_half_ring(Vec2 centre, double radius, double thickness) {
  return [=](Vec2 p) {
    if (p.y >= centre.y) {
      return std::abs(length(sub(p, centre)) - radius) - thickness / 2;
    }
    // Above the centre line only the round ends of the ring are near.
    const double left = length(sub(p, {centre.x - radius, centre.y}));
    const double right = length(sub(p, {centre.x + radius, centre.y}));
    return std::min(left, right) - thickness / 2;
  };
}

Shape half_plane(Vec2 from, Vec2 to) {
  const Vec2 d = sub(to, from);
  const double len = length(d);
  // The outward normal points to the right of the walking direction (y down).
  const Vec2 normal{-d.y / len, d.x / len};
  return [=](Vec2 p) { return dot(sub(p, from), normal); };
}

Shape unite(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::min(a(p), b(p)); };
}

Shape intersect(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::max(a(p), b(p)); };
}

Shape subtract(Shape a, Shape b) {
  // Negating b turns it inside out, leaving what is in a and not in b.
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::max(a(p), -b(p)); };
}

Shape outline(Shape s, double width) {
  // Half of the band lies inside the original edge and half outside.
  return [s = std::move(s), width](Vec2 p) { return std::abs(s(p)) - width / 2; };
}

Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), pixels_(std::size_t{width} * height, Color{0, 0, 0, 0}) {}

void Canvas::fill(const Shape& shape, const Paint& paint) {
  for (std::uint32_t y = 0; y < height_; ++y) {
    for (std::uint32_t x = 0; x < width_; ++x) {
      const Vec2 centre{x + 0.5, y + 0.5};
      // An edge through the pixel centre gives 0.5; half a pixel further in gives 1, half a pixel
      // out gives 0.
      const double coverage = std::clamp(0.5 - shape(centre), 0.0, 1.0);
      if (coverage <= 0) continue;
      const Color c = paint(centre);
      const double a = c.a * coverage;
      Color& dst = pixels_[std::size_t{y} * width_ + x];
      // The paint is straight and the stored pixel premultiplied, so only the paint is multiplied
      // by its alpha here.
      dst.r = c.r * a + dst.r * (1 - a);
      dst.g = c.g * a + dst.g * (1 - a);
      dst.b = c.b * a + dst.b * (1 - a);
      dst.a = a + dst.a * (1 - a);
    }
  }
}

void Canvas::fill(const Shape& shape, const Color& color) {
  fill(shape, [color](Vec2) { return color; });
}

std::string Canvas::to_rgba8() const {
  std::string out(pixels_.size() * 4, '\0');
  const auto byte = [](double v) {
    return static_cast<char>(
        static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
  };
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    const Color& p = pixels_[i];
    const double a = p.a;
    // Undoes the premultiplication; a fully transparent pixel has no colour to recover and becomes
    // zero.
    const double inv = a > 0 ? 1 / a : 0;
    out[i * 4 + 0] = byte(p.r * inv);
    out[i * 4 + 1] = byte(p.g * inv);
    out[i * 4 + 2] = byte(p.b * inv);
    out[i * 4 + 3] = byte(a);
  }
  return out;
}

}  // namespace app::context::gen
