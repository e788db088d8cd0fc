/*
 * Checks the life of a download's file on disk. reserve() picks a free final name and creates a
 * hidden temporary file beside it; the program writes through the returned descriptor, or the
 * engine writes by path. complete() then moves the file to its final name, and discard() removes
 * it. remove_leftovers() clears what earlier runs left behind, and end_all() drops the open
 * reservations and refuses new ones. Reservations are state shared by the whole process, so tests
 * end the ones they open.
 */
#include "app/download_reserve.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using app::download::Reservation;
using app::download::Writer;

namespace {

// A short write counts as a failure too. A failed ASSERT leaves only this helper; the calling test
// goes on.
void write_fd(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

TEST(DownloadReserve, TemporaryNames) {
  EXPECT_EQ(app::download::temporary_name("report.pdf"), ".report.pdf.vekk-download");
  // The longest final name leaves room for the engine's marks.
  std::string longest(255, 'a');
  // The temporary name adds 15 bytes, a dot and ".vekk-download", and the engine may add 12 more
  // with ".wkdownload~". Of a 255-byte name at most 228 bytes can therefore stay, since common
  // file systems allow 255 bytes for a name.
  EXPECT_LE(app::download::temporary_name(longest).size() + std::string(".wkdownload~").size(),
            255u);
  // A name counts only with a leading dot, something between that dot and ".vekk-download", and
  // nothing after it but one of the engine's two endings. Cleaning up relies on this, so a near
  // match must be refused or a user's file could be deleted.
  struct Case {
    std::string name;
    bool temporary;
  } cases[] = {
      {".a.vekk-download", true},
      {".a.vekk-download.wkdownload", true},
      {".a.vekk-download.wkdownload~", true},
      {".report.pdf.vekk-download", true},
      {"a.vekk-download", false},  // not hidden: a final name
      {".vekk-download", false},
      {".a.vekk-download~", false},
      {".a.vekk-downloads", false},
      {".a.vekk-download.part", false},
      {"x.part", false},
      {".a.wkdownload", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::download::is_temporary_name(c.name), c.temporary) << c.name;
}

TEST(DownloadReserve, SimultaneousDownloadsOfOneNameEachGetTheirOwnFile) {
  TempDir dir;
  // This file holds the plain name, so the 16 downloads must end up as same-1.txt to same-16.txt.
  dir.write("same.txt", "another program's");
  constexpr int kDownloads = 16;
  std::vector<std::string> saved(kDownloads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own element of saved, so no lock is needed.
    threads.emplace_back([&, i] {
      auto reserved = app::download::reserve(dir.file("same.txt"), Writer::Program);
      // An early return leaves the element empty, and the main thread reports that after the join.
      if (!reserved) return;
      write_fd(reserved->fd, std::to_string(i));
      auto done = app::download::complete(*reserved);
      if (done) saved[i] = *done;
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> expected{"same.txt"};
  for (int n = 1; n <= kDownloads; ++n) expected.insert("same-" + std::to_string(n) + ".txt");
  EXPECT_EQ(dir.names(), expected);  // no temporary file is left
  EXPECT_EQ(dir.read("same.txt"), "another program's");
  for (int i = 0; i < kDownloads; ++i) {
    ASSERT_FALSE(saved[i].empty()) << i;
    // Which thread gets which number is open. The content shows that no two downloads shared a
    // file.
    EXPECT_EQ(dir.read(name_of(saved[i])), std::to_string(i)) << saved[i];
  }
}

TEST(DownloadReserve, TheFinalNameNeverReplacesAFile) {
  TempDir dir;
  auto reserved = app::download::reserve(dir.file("a.txt"), Writer::Program);
  ASSERT_TRUE(reserved.ok()) << reserved.error().text();
  EXPECT_EQ(reserved->temporary, dir.file(".a.txt.vekk-download"));
  EXPECT_EQ(reserved->target, dir.file("a.txt"));
  // Another program takes the name while the download runs.
  dir.write("a.txt", "theirs");
  write_fd(reserved->fd, "ours");
  // The target chosen by reserve() is only a proposal. The name is settled here, so a file that
  // appeared meanwhile moves this download on to the next number.
  auto done = app::download::complete(*reserved);
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(*done, dir.file("a-1.txt"));
  EXPECT_EQ(dir.read("a.txt"), "theirs");
  EXPECT_EQ(dir.read("a-1.txt"), "ours");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "a-1.txt"}));
}

TEST(DownloadReserve, TheEngineWritesTheReservedFile) {
  TempDir dir;
  auto reserved = app::download::reserve(dir.file("b.bin"), Writer::Engine);
  ASSERT_TRUE(reserved.ok()) << reserved.error().text();
  // With the engine as writer there is no descriptor to write to; the engine gets the path
  // instead. The file exists already and holds the name.
  EXPECT_EQ(reserved->fd, -1);
  EXPECT_TRUE(fs::is_regular_file(reserved->temporary));
  // The engine writes beside the file and moves its file over it when done.
  dir.write(".b.bin.vekk-download.wkdownload", "engine");
  // The rename puts a different file under the reserved path, so complete() has to take what is
  // there now and not the file that reserve() created.
  fs::rename(dir.file(".b.bin.vekk-download.wkdownload"), reserved->temporary);
  // The temporary path alone is enough to find the reservation again, for code that knows no more
  // than where the engine wrote.
  auto found = app::download::find_reservation(reserved->temporary);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found->target, dir.file("b.bin"));
  auto done = app::download::complete(*found);
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(dir.read("b.bin"), "engine");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"b.bin"}));
  // The reservation has ended.
  EXPECT_FALSE(app::download::find_reservation(reserved->temporary).ok());
}

TEST(DownloadReserve, AFailedDownloadRemovesOnlyItsOwnFiles) {
  TempDir dir;
  dir.write("c.txt", "kept");
  auto program = app::download::reserve(dir.file("c.txt"), Writer::Program);
  auto engine = app::download::reserve(dir.file("c.txt"), Writer::Engine);
  ASSERT_TRUE(program.ok() && engine.ok());
  EXPECT_EQ(program->target, dir.file("c-1.txt"));
  // No c-1.txt exists on disk yet, only its temporary file. The second reservation skips to
  // c-2.txt, so a reserved name counts as taken.
  EXPECT_EQ(engine->target, dir.file("c-2.txt"));
  write_fd(program->fd, "partial");
  // The engine's side file belongs to the reservation, and discard() has to remove it as well.
  dir.write(".c-2.txt.vekk-download.wkdownload", "partial");
  app::download::discard(*program);
  app::download::discard(*engine);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"c.txt"}));
  EXPECT_EQ(dir.read("c.txt"), "kept");
  // The names are free again.
  auto again = app::download::reserve(dir.file("c.txt"), Writer::Program);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->target, dir.file("c-1.txt"));
  app::download::discard(*again);
}

TEST(DownloadReserve, ALongNameIsShortenedAndItsNumberFits) {
  TempDir dir;
  std::string name = std::string(296, 'a') + ".txt";
  std::vector<std::string> targets;
  // The first download is complete before the second starts, so the second meets a finished file.
  // Its "-1" takes 2 bytes from the head, which drops from 251 to 249 characters and keeps the
  // name at 255.
  for (int i = 0; i < 2; ++i) {
    auto reserved = app::download::reserve(dir.file(name), Writer::Program);
    ASSERT_TRUE(reserved.ok()) << reserved.error().text();
    write_fd(reserved->fd, "x");
    auto done = app::download::complete(*reserved);
    ASSERT_TRUE(done.ok()) << done.error().text();
    targets.push_back(name_of(*done));
  }
  EXPECT_EQ(targets[0], std::string(251, 'a') + ".txt");
  EXPECT_EQ(targets[1], std::string(249, 'a') + "-1.txt");
}

TEST(DownloadReserve, LeftoversAreOnlyThisProgramsUnheldTemporaryFiles) {
  TempDir dir;
  TempDir outside;
  outside.write("target.txt", "the link's target");
  std::vector<std::string> leftovers = {".old.bin.vekk-download",
                                        ".old.bin.vekk-download.wkdownload",
                                        ".old.bin.vekk-download.wkdownload~"};
  // The first three do not have the form of a temporary name. The busy pair does, and is kept
  // because its main file is locked.
  std::vector<std::string> kept = {"x.part", "report.pdf", "notes.vekk-download",
                                   ".busy.bin.vekk-download", ".busy.bin.vekk-download.wkdownload"};
  for (const auto& name : leftovers) dir.write(name, name);
  for (const auto& name : kept) dir.write(name, name);
  // A link and a folder stay even when their names fit, since only regular files are leftovers.
  ASSERT_EQ(::symlink(outside.file("target.txt").c_str(), dir.file(".link.vekk-download").c_str()),
            0);
  fs::create_directory(dir.path() / ".folder.vekk-download");
  // Another running copy of the program writes this one.
  int busy = ::open(dir.file(".busy.bin.vekk-download").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  // A flock lock belongs to the open file, not to the process, so this separate descriptor
  // conflicts with the cleanup just as another process would.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  // And this process one of its own, with the engine's file beside it.
  auto live = app::download::reserve(dir.file("live.bin"), Writer::Engine);
  ASSERT_TRUE(live.ok());
  dir.write(".live.bin.vekk-download.wkdownload", "engine");

  // The result is the number of files removed, 3 here. The lock on a temporary file also protects
  // the engine's file beside it, which has no lock of its own.
  EXPECT_EQ(app::download::remove_leftovers(dir.path()), leftovers.size());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({".link.vekk-download", ".folder.vekk-download", ".live.bin.vekk-download",
                   ".live.bin.vekk-download.wkdownload"});
  EXPECT_EQ(dir.names(), expected);
  EXPECT_EQ(outside.read("target.txt"), "the link's target");
  ::close(busy);
  app::download::discard(*live);
}

// The quit is once per process: each case runs in a process of its own.
TEST(DownloadQuit, RemovesTheTemporaryFilesAndReservesNoMore) {
  TempDir dir;
  auto program = app::download::reserve(dir.file("p.bin"), Writer::Program);
  auto engine = app::download::reserve(dir.file("e.bin"), Writer::Engine);
  ASSERT_TRUE(program.ok() && engine.ok());
  write_fd(program->fd, "partial");
  dir.write(".e.bin.vekk-download.wkdownload", "partial");

  // Both kinds of reservation are still open here, one partly written through its descriptor and
  // one with an engine file beside it.
  app::download::end_all();
  EXPECT_TRUE(app::download::ended());
  EXPECT_EQ(dir.names(), std::set<std::string>{});

  auto refused = app::download::reserve(dir.file("q.bin"), Writer::Program);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the program is quitting");
  // The download that was under way finishes without a file.
  auto done = app::download::complete(*program);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(dir.names(), std::set<std::string>{});
  // A file that appears under the engine's temporary name afterwards is not this process's.
  dir.write(".e.bin.vekk-download", "someone else's");
  app::download::discard(*engine);
  EXPECT_EQ(dir.read(".e.bin.vekk-download"), "someone else's");
}
