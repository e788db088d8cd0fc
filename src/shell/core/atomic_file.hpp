// Writing a file so that no reader ever meets it half written: the content goes to a temporary
// file beside the target, is flushed to the disk and only then takes the target's name. A crash,
// a kill or a full disk leaves the old file (or none) under the name, and at most a temporary
// file that the caller's start-up clean-up recognises by its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell::files {

// Writes the whole of `data` to `fd`, again after an interrupted call: 0, or the system's error
// number of the write that failed (part of the data may have been written by then).
int write_all(int fd, std::string_view data) noexcept;

// How the temporary file is named and what permissions the written file has.
struct AtomicWrite {
  // Appended to the target's path to name the temporary file; it ends in "XXXXXX", which the
  // creation replaces with six letters and digits.
  std::string_view temp_suffix;
  // The mode the temporary file is created with, less the process's umask.
  unsigned create_mode = 0600;
  // When set, the mode the file is given before it takes its name, whatever the umask.
  std::optional<unsigned> exact_mode;
};

// Replaces the file at `path` with `data` as described above. An error (kind Io, the system's
// text of the error) leaves the target as it was and removes the temporary file.
Status write_atomically(const std::string& path, std::string_view data, const AtomicWrite& how);

}  // namespace shell::files
