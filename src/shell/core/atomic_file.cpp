#include "shell/core/atomic_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace shell::files {
namespace {

Error failure(int error) { return Error(ErrorKind::Io, std::strerror(error)); }

}  // namespace

int write_all(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(std::size_t(written));
  }
  return 0;
}

Status write_atomically(const std::string& path, std::string_view data, const AtomicWrite& how) {
  std::string temp = path + std::string(how.temp_suffix);
  // Created exclusively under a fresh name, so that nothing already there (a link someone put
  // in the folder) is written through.
  int fd = g_mkstemp_full(temp.data(), O_RDWR | O_CLOEXEC, int(how.create_mode));
  if (fd < 0) return failure(errno);
  int error = write_all(fd, data);
  // Setting the exact mode is best effort: the content is what matters.
  if (!error && how.exact_mode) (void)::fchmod(fd, mode_t(*how.exact_mode));
  if (!error && ::fsync(fd) != 0) error = errno;
  // Closing is where a file system may report a write that it had accepted but not completed.
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return failure(error);
  }
  return {};
}

}  // namespace shell::files
