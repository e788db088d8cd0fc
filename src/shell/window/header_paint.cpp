/*
 * Traces the header's outline, square below and rounded above by the theme's border radius, and
 * fills it with one colour.
 */
#include "shell/window/header_paint.hpp"

#include <algorithm>
#include <numbers>

namespace shell {

void paint_header_background(GtkWidget* header, cairo_t* cr, const Color& color) {
  const double width = gtk_widget_get_allocated_width(header);
  const double height = gtk_widget_get_allocated_height(header);
  GtkStyleContext* style = gtk_widget_get_style_context(header);
  gint radius = 0;
  gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BORDER_RADIUS,
                        &radius, nullptr);
  // At most half the shorter side, so the corners fit: a 200 by 30 header with radius 40 gets 15.
  const double r = std::clamp<double>(radius, 0, std::min(width, height) / 2);
  constexpr double pi = std::numbers::pi;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, height);
  // Cairo joins each arc to the current point with a straight line, which gives the left and top
  // edges.
  cairo_arc(cr, r, r, r, pi, 1.5 * pi);
  cairo_arc(cr, width - r, r, r, 1.5 * pi, 2 * pi);
  cairo_line_to(cr, width, height);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                        color.alpha / 255.0);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace shell
