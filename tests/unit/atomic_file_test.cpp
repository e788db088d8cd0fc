#include "shell/core/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <set>
#include <string>

#include "temp_dir.hpp"

namespace {

using shell::files::AtomicWrite;
using shell::files::write_atomically;

constexpr AtomicWrite kLikeLastUrl{".tmp-XXXXXX", 0600, 0644};

unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AtomicFile, WritesTheWholeContentUnderTheNameAndNothingElse) {
  TempDir dir;
  const std::string big(3 << 20, 'x');  // more than one write() may take at once
  for (const std::string& text : {std::string("first"), big, std::string()}) {
    ASSERT_TRUE(write_atomically(dir.file("state"), text, kLikeLastUrl).ok());
    EXPECT_EQ(dir.read("state"), text);
    EXPECT_EQ(dir.names(), std::set<std::string>{"state"});
    EXPECT_EQ(mode_of(dir.file("state")), 0644u);
  }
  // Without an exact mode the file keeps the mode it was created with (less the umask).
  ASSERT_TRUE(write_atomically(dir.file("private"), "p", AtomicWrite{".XXXXXX", 0600}).ok());
  EXPECT_EQ(mode_of(dir.file("private")), 0600u);
}

// A write cut short (here by the file size limit, as a full disk would) leaves the old file whole
// under its name and no temporary file beside it.
TEST(AtomicFile, AWriteCutShortLeavesTheOldFile) {
  TempDir dir;
  dir.write("state", "old content");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto written = write_atomically(dir.file("state"), std::string(1 << 20, 'n'), kLikeLastUrl);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, shell::ErrorKind::Io);
  EXPECT_EQ(written.error().text(), "File too large");
  EXPECT_EQ(dir.read("state"), "old content");
  EXPECT_EQ(dir.names(), std::set<std::string>{"state"});
}

TEST(AtomicFile, FailuresToCreateOrRenameAreReportedAndLeaveNothing) {
  TempDir dir;
  auto no_folder = write_atomically(dir.file("missing/state"), "x", kLikeLastUrl);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().text(), "No such file or directory");
  // A folder that is not empty cannot be replaced by a file: the rename fails.
  std::filesystem::create_directories(dir.path() / "state" / "inside");
  auto over_folder = write_atomically(dir.file("state"), "x", kLikeLastUrl);
  ASSERT_FALSE(over_folder.ok());
  EXPECT_EQ(over_folder.error().kind, shell::ErrorKind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "state" / "inside"));
  EXPECT_EQ(dir.names(), std::set<std::string>{"state"});
}

}  // namespace
