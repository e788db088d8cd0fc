#include "artwork.hpp"

#include <algorithm>
#include <array>

#include "canvas.hpp"

namespace app::context::gen {

namespace {

// The parts of an umbrella, measured from the centre of the canopy's base line and its radius so
// that both icons share one drawing at different sizes.
struct Umbrella {
  Shape canopy;
  Shape stick;  // shaft, hooked handle and the tip above the canopy
  Vec2 tip;
  std::array<Vec2, 3> rib_ends;  // where the inner ribs meet the scalloped edge, left to right

  Shape whole() const { return unite(canopy, stick); }
};

Umbrella make_umbrella(Vec2 c, double radius) {
  constexpr int kPanels = 4;
  const double panel = 2 * radius / kPanels;

  Shape dome = intersect(circle(c, radius), half_plane({0, c.y}, {1, c.y}));
  // Shallow bites between the rib ends give the canopy its scalloped hem.
  for (int k = 0; k < kPanels; ++k) {
    const Vec2 bite{c.x - radius + panel * (k + 0.5), c.y + radius * 0.18};
    dome = subtract(std::move(dome), circle(bite, radius * 0.285));
  }

  const double stick_radius = radius * 0.055;
  const double shaft_end = c.y + radius * 0.83;
  const double hook = radius * 0.215;
  Shape stick = capsule({c.x, c.y - radius * 0.05}, {c.x, shaft_end}, stick_radius);
  stick = unite(std::move(stick), lower_half_ring({c.x - hook, shaft_end}, hook, stick_radius * 2));
  stick = unite(std::move(stick), capsule({c.x, c.y - radius - radius * 0.13},
                                          {c.x, c.y - radius + radius * 0.05}, stick_radius * 0.9));

  Umbrella u{std::move(dome), std::move(stick), {c.x, c.y - radius}, {}};
  for (int k = 1; k < kPanels; ++k) {
    u.rib_ends[k - 1] = {c.x - radius + panel * k, c.y};
  }
  return u;
}

// Alternating panel colours, blended across each rib so that the seams stay smooth.
Paint panel_paint(const Umbrella& u, Color light, Color dark, double top, double height) {
  return [=](Vec2 p) {
    Color color = light;
    bool use_dark = true;
    for (const Vec2& end : u.rib_ends) {
      const double right_of_rib = std::clamp(0.5 - half_plane(u.tip, end)(p), 0.0, 1.0);
      color = mix(color, use_dark ? dark : light, right_of_rib);
      use_dark = !use_dark;
    }
    // A little darker towards the hem, as if lit from above.
    const double shade = 1 - 0.12 * std::clamp((p.y - top) / height, 0.0, 1.0);
    return Color{color.r * shade, color.g * shade, color.b * shade, color.a};
  };
}

}  // namespace

std::string draw_window_icon() {
  Canvas canvas(kIconSize, kIconSize);
  const double size = kIconSize;
  const auto background =
      rounded_box({size / 2, size / 2}, {size * 0.4375, size * 0.4375}, size * 0.195);
  const Color sky_top = rgb(0x5b9bf8);
  const Color sky_bottom = rgb(0x1d4db3);
  canvas.fill(background, [&](Vec2 p) { return mix(sky_top, sky_bottom, p.y / size); });

  const double radius = size * 0.33;
  const Vec2 base{size / 2, size * 0.512};
  const Umbrella u = make_umbrella(base, radius);

  // A soft shadow below and to the right lifts the umbrella off the background; dividing the
  // distance spreads its edge over about a dozen pixels.
  const Shape body = u.whole();
  const double offset = size * 0.014;
  const double softness = size * 0.024;
  canvas.fill(
      [&](Vec2 p) {
        return body({p.x - offset, p.y - offset * 1.5}) / softness;
      },
      rgb(0x0b2466, 0.45));

  canvas.fill(u.canopy, panel_paint(u, rgb(0xff8a66), rgb(0xf2574a), base.y - radius, radius));
  canvas.fill(u.stick, rgb(0xf7f2e8));
  return canvas.to_rgba8();
}

std::string draw_tray_icon() {
  Canvas canvas(kIconSize, kIconSize);
  const double size = kIconSize;
  // The umbrella reaches 1.18 radii above the canopy's base and 1.1 below it; centring that
  // span leaves a margin of about 20 pixels.
  const double radius = size * 0.38;
  const Umbrella u = make_umbrella({size / 2, size / 2 + radius * 0.04}, radius);

  const Shape body = u.whole();
  const double rim = size * 0.028;
  const Color ink = rgb(0x26282c);
  canvas.fill([&](Vec2 p) { return body(p) - rim; }, ink);
  canvas.fill(body, rgb(0xfafafa));
  // The ribs as fine dark lines keep the glyph an umbrella at the small sizes panels use.
  for (const Vec2& end : u.rib_ends) {
    canvas.fill(intersect(capsule(u.tip, end, rim * 0.45), u.canopy), ink);
  }
  return canvas.to_rgba8();
}

}  // namespace app::context::gen
