// A small raster canvas for drawing the application's icons at build time. Shapes are given as
// signed distance functions (negative inside, in pixels), which makes anti-aliased edges a matter
// of turning the distance at each pixel centre into a coverage value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app::context::gen {

struct Vec2 {
  double x = 0;
  double y = 0;
};

// Straight (not premultiplied) colour, each channel from 0 to 1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
};

Color rgb(std::uint32_t hex, double alpha = 1.0);
Color mix(const Color& from, const Color& to, double t);

// Signed distance from a point to a shape; negative inside.
using Shape = std::function<double(Vec2)>;
// Colour of a shape at a point, for gradients and shading.
using Paint = std::function<Color(Vec2)>;

// Primitive shapes and the operations that combine them.
Shape circle(Vec2 centre, double radius);
Shape rounded_box(Vec2 centre, Vec2 half_size, double radius);
Shape capsule(Vec2 from, Vec2 to, double radius);
// The lower half of a ring (y below the centre in image coordinates) with round ends.
Shape lower_half_ring(Vec2 centre, double radius, double thickness);
// Everything on the side of the line through `from` and `to` that lies to its left when walking
// from `from` to `to` (image coordinates, y down).
Shape half_plane(Vec2 from, Vec2 to);
Shape unite(Shape a, Shape b);
Shape intersect(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
// The band of the given width around the outline of a shape.
Shape outline(Shape s, double width);

class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Composites the shape over what is already drawn, with the edge anti-aliased over about
  // one pixel.
  void fill(const Shape& shape, const Paint& paint);
  void fill(const Shape& shape, const Color& color);

  // Eight bits per channel, straight alpha, rows from the top.
  std::string to_rgba8() const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  // Premultiplied colour, so that compositing is one multiply-add per channel.
  std::vector<Color> pixels_;
};

}  // namespace app::context::gen
