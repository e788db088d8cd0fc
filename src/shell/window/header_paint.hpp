// The title-bar colour of a window with a client-side header bar.
#pragma once

#include <gtk/gtk.h>

#include "shell/window/window.hpp"

namespace shell {

// Paints `color` over the whole of `header` (its top corners rounded as the theme rounds the
// title bar) so that the bar's own drawing, which has a transparent background, comes on top.
// Called from the header's "draw" signal before its own handler. A colour change then costs
// a repaint of the bar alone, where a style change would restyle and repaint the whole window.
void paint_header_background(GtkWidget* header, cairo_t* cr, const Color& color);

}  // namespace shell
