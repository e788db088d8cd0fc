// The shell's path commands that pages can reach ("plugin:path|..."): the user's folders by
// number, and work on path texts. None of them touches a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/app.hpp"

namespace shell::bridge {

// The folder of a base-directory number (1 audio ... 23 templates), or an error.
Result<std::filesystem::path> base_directory(const PathResolver& paths, std::int64_t directory);

// Returns false when the path interface has no such command.
bool path_command(std::string_view command, Invocation& call);

}  // namespace shell::bridge
