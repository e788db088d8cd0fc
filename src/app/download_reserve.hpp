// Downloads in progress and their files. A download is written under a temporary name of this
// program's own in the download folder, ".<final name>.vekk-download", which also reserves its
// final name: the temporary file is created exclusively and held in a set of this process's
// downloads, so downloads that choose at the same moment each get a name of their own. The file
// takes its final name only when it is complete and flushed, and never over an existing file; a
// failed download, a quit and the next start remove temporary files, never anything else.
// Module app::download.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace app::download {

// The marks of the temporary name; the web engine adds one of its own while it writes.
inline constexpr std::string_view kTemporarySuffix = ".vekk-download";
inline constexpr std::string_view kEngineSuffix = ".wkdownload";

// ".<final name>.vekk-download", the final name shortened so that the engine's mark still fits
// in a file name.
std::string temporary_name(std::string_view final_name);
// True for a name that only this program makes: a temporary name, or one with the engine's mark
// after it ("…​.vekk-download.wkdownload", and its backup copy ending in "~").
bool is_temporary_name(std::string_view name);

// One download's files: the temporary file and the name it will take.
struct Reservation {
  std::string temporary;
  std::string target;
  // Open for writing when the caller writes the file itself (the download command); -1 when it
  // was closed for the engine to write.
  int fd = -1;
};

enum class Writer { Program, Engine };

// Reserves a free name for `target` (a path in the download folder): the file name shortened to
// what a file system takes, then the first free one of the free-name rule; its temporary file
// is created (for the engine: created and closed). Errors: "no free download filename" after 100
// names, the system's error, or the program quitting.
shell::Result<Reservation> reserve(const std::string& target, Writer writer);

// Flushes the temporary file to the disk (closing `fd` if open) and gives it its final name, or
// the next free one when the target was taken since; returns the path it now has. On failure the
// temporary file is removed.
shell::Result<std::string> complete(Reservation& reservation);
// The reservation of a temporary file, by its path; an error when there is none (the engine
// reports a download that this program did not reserve, or one ended at the quit).
shell::Result<Reservation> find_reservation(const std::string& temporary);

// Removes the temporary file (closing `fd` if open) and ends the reservation.
void discard(Reservation& reservation);

// At the quit: no download is reserved any more, and the temporary files of those in progress are
// removed (those being given their final name finish that). True once this has run.
void end_all();
bool ended() noexcept;

// Removes what earlier runs left in `folder`: regular files with a temporary name (symbolic links
// are not followed, nor removed), except those of downloads of this process or that another
// running process holds. Returns how many were removed.
std::size_t remove_leftovers(const std::filesystem::path& folder);

}  // namespace app::download
