// The icon that every window without one of its own shows. No GTK type appears here.
#pragma once

#include "shell/context.hpp"

namespace shell {

// Sets `image` as the windows' default icon, in the sizes task switchers use. X11 refuses an icon
// list of more than 256K pixels per window (a 512 by 512 image alone is too large), so the list
// holds copies of at most 256 by 256. Open windows change at once. Main thread only.
void set_default_window_icon(const Image& image);

}  // namespace shell
