#include "app/download_reserve.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "app/download_files.hpp"

namespace app::download {
namespace {

constexpr int kMaxAttempts = 100;
constexpr char kNoFreeName[] = "no free download filename";
constexpr char kQuitting[] = "the program is quitting";

// The engine's backup copy of a file it writes over ends in this.
constexpr std::string_view kBackupMark = "~";

struct Entry {
  std::string target;
  // The engine writes the file itself; this descriptor only holds the lock that tells another
  // running copy of the program that the file is in use.
  int lock_fd = -1;
  bool engine = false;
  // Being given its final name: the quit leaves it to finish.
  bool completing = false;
};

// The downloads of this process, by temporary path. Never destroyed: download threads may still
// use it while the process ends.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> active;
  std::atomic<bool> ended{false};
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::string os_error_text(int error) { return std::generic_category().message(error); }

shell::Error os_error(int error) {
  return shell::Error(shell::ErrorKind::Io, os_error_text(error));
}

shell::Error quitting() { return shell::Error(shell::ErrorKind::Other, kQuitting); }

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its file name shortened to what a file system takes.
std::string fitted(const std::string& path) {
  return folder_of(path) + shorten_file_name(name_of(path));
}

std::string temporary_path(const std::string& target) {
  return folder_of(target) + temporary_name(name_of(target));
}

// A name is taken when something is on the disk under it, or a download of this process has
// reserved it. Called with the registry locked.
bool taken_locked(const Registry& r, const std::string& target) {
  return entry_exists(target) || r.active.count(temporary_path(target)) != 0;
}

// The first name of the free-name rule from `candidate` on that is not taken; none when the rule
// runs out of numbers.
std::optional<std::string> first_free(std::string candidate) {
  Registry& r = registry();
  for (;;) {
    {
      std::lock_guard lock(r.mutex);
      if (!taken_locked(r, candidate)) return candidate;
    }
    std::string next = fitted(next_file_name(candidate));
    if (next == candidate) return std::nullopt;
    candidate = std::move(next);
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Ends the reservation; the temporary file is removed unless the reservation was already ended
// (by the quit, which removed the file itself).
void release(const Reservation& reservation, bool remove) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.active.find(reservation.temporary);
  if (found == r.active.end()) return;
  if (remove) {
    std::string path = reservation.temporary;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "[Vekk] Failed to remove partial download %s: %s\n", path.c_str(),
                   os_error_text(errno).c_str());
    if (found->second.engine) {
      ::unlink((path + std::string(kEngineSuffix)).c_str());
    }
  }
  close_fd(found->second.lock_fd);
  r.active.erase(found);
}

// Flushes the file to the disk.
shell::Status flush(Reservation& reservation) {
  int fd = reservation.fd;
  reservation.fd = -1;
  if (fd < 0) {
    fd = ::open(reservation.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return os_error(EINVAL);
    }
  }
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Closing is where a file system reports writes that it had accepted but could not complete.
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) return os_error(error);
  return {};
}

// Gives the temporary file the name `target` unless something has it: 0, EEXIST, or another
// error. A file system that cannot refuse to replace in one step gets a link and a removal, and
// one without links a test and a rename.
int rename_no_replace(const std::string& from, const std::string& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), target.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  if (entry_exists(target)) return EEXIST;
  return ::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void sync_folder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The temporary name that an engine's file is written for; other names are their own.
std::string_view owner_name(std::string_view name) {
  std::string engine_backup = std::string(kEngineSuffix) + std::string(kBackupMark);
  if (name.ends_with(engine_backup))
    name.remove_suffix(engine_backup.size());
  else if (name.ends_with(kEngineSuffix))
    name.remove_suffix(kEngineSuffix.size());
  return name;
}

// True when another open description of the file holds its lock: a download in progress.
bool in_use(int folder_fd, const std::string& name) {
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

std::string temporary_name(std::string_view final_name) {
  // Room for the dot, the mark, the engine's mark and its backup mark.
  std::size_t room =
      kMaxFileNameBytes - 1 - kTemporarySuffix.size() - kEngineSuffix.size() - kBackupMark.size();
  return "." + shorten_file_name(final_name, room) + std::string(kTemporarySuffix);
}

bool is_temporary_name(std::string_view name) {
  name = owner_name(name);
  return name.size() > 1 + kTemporarySuffix.size() && name.starts_with('.') &&
         name.ends_with(kTemporarySuffix);
}

shell::Result<Reservation> reserve(const std::string& target, Writer writer) {
  Registry& r = registry();
  std::optional<std::string> candidate = first_free(fitted(target));
  for (int attempt = 0; candidate && attempt < kMaxAttempts; ++attempt) {
    Reservation reservation{temporary_path(*candidate), *candidate, -1};
    bool claimed = false;
    {
      std::lock_guard lock(r.mutex);
      if (r.ended) return quitting();
      if (!taken_locked(r, *candidate)) {
        r.active.emplace(reservation.temporary, Entry{*candidate, -1, writer == Writer::Engine});
        claimed = true;
      }
    }
    if (claimed) {
      int fd = ::open(reservation.temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      int error = fd < 0 ? errno : 0;
      if (fd >= 0) {
        ::flock(fd, LOCK_EX | LOCK_NB);
        std::lock_guard lock(r.mutex);
        Entry& entry = r.active.at(reservation.temporary);
        if (r.ended) {
          // The quit came while the file was made.
          ::close(fd);
          ::unlink(reservation.temporary.c_str());
          r.active.erase(reservation.temporary);
          return quitting();
        }
        if (writer == Writer::Engine) {
          entry.lock_fd = fd;
        } else {
          reservation.fd = fd;
        }
        return reservation;
      }
      {
        std::lock_guard lock(r.mutex);
        r.active.erase(reservation.temporary);
      }
      // A temporary file of the same name: another copy of the program downloads it, or an
      // earlier one left it. Either way the next name.
      if (error != EEXIST) return os_error(error);
    }
    std::string next = fitted(next_file_name(*candidate));
    candidate = next == *candidate ? std::nullopt : first_free(std::move(next));
  }
  return shell::Error(shell::ErrorKind::AlreadyExists, kNoFreeName);
}

shell::Result<Reservation> find_reservation(const std::string& temporary) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.active.find(temporary);
  if (found == r.active.end())
    return r.ended ? quitting()
                   : shell::Error(shell::ErrorKind::NotFound, "not a download of this program");
  return Reservation{temporary, found->second.target, -1};
}

shell::Result<std::string> complete(Reservation& reservation) {
  Registry& r = registry();
  if (auto flushed = flush(reservation); !flushed) {
    release(reservation, true);
    return std::move(flushed).error();
  }
  std::string target;
  {
    std::lock_guard lock(r.mutex);
    auto found = r.active.find(reservation.temporary);
    if (found == r.active.end()) return quitting();  // the quit removed the file
    found->second.completing = true;
    target = found->second.target;
  }
  // The target is normally free; when another program took it meanwhile, the next free name.
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxAttempts && error == EEXIST; ++attempt) {
    if (attempt > 0) {
      std::string next = fitted(next_file_name(target));
      auto free = next == target ? std::nullopt : first_free(std::move(next));
      if (!free) break;
      target = std::move(*free);
    }
    error = rename_no_replace(reservation.temporary, target);
  }
  if (error) {
    release(reservation, true);
    return error == EEXIST ? shell::Error(shell::ErrorKind::AlreadyExists, kNoFreeName)
                           : os_error(error);
  }
  sync_folder(folder_of(target));
  release(reservation, false);
  reservation.target = target;
  return target;
}

void discard(Reservation& reservation) {
  close_fd(reservation.fd);
  release(reservation, true);
}

void end_all() {
  Registry& r = registry();
  std::vector<std::string> removed;
  {
    std::lock_guard lock(r.mutex);
    r.ended = true;
    for (auto it = r.active.begin(); it != r.active.end();) {
      if (it->second.completing) {
        ++it;
        continue;
      }
      removed.push_back(it->first);
      if (it->second.engine) {
        removed.push_back(it->first + std::string(kEngineSuffix));
        removed.push_back(it->first + std::string(kEngineSuffix) + std::string(kBackupMark));
      }
      close_fd(it->second.lock_fd);
      it = r.active.erase(it);
    }
  }
  for (const auto& path : removed) ::unlink(path.c_str());
}

bool ended() noexcept { return registry().ended.load(); }

std::size_t remove_leftovers(const std::filesystem::path& folder) {
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return 0;
  DIR* dir = ::fdopendir(folder_fd);
  if (!dir) {
    ::close(folder_fd);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* item = ::readdir(dir))
    if (is_temporary_name(item->d_name)) names.emplace_back(item->d_name);

  Registry& r = registry();
  std::string prefix = folder.string() + "/";
  std::size_t removed = 0;
  for (const auto& name : names) {
    struct stat info;
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    // The engine's files go with the temporary file they are written for.
    std::string owner(owner_name(name));
    {
      std::lock_guard lock(r.mutex);
      if (r.active.count(prefix + owner)) continue;
    }
    if (in_use(folder_fd, owner)) continue;
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace app::download
