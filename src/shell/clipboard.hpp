// The desktop clipboard (the CLIPBOARD selection on X11). The process serves the text until
// another program takes the clipboard.
#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace shell::clipboard {

// Puts `text` on the clipboard exactly as given (no line break added). Any thread.
Status set_text(std::string text);

}  // namespace shell::clipboard
