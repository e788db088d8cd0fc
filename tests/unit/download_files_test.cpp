/*
 * Checks how a download gets its file name, its folder and its user messages. An untrusted name is
 * first reduced to one plain path component, then cut to a byte limit, then given a number if the
 * name is taken. The folder comes from a setting, with the system and home lookups passed in as
 * functions so that a test can replace them. The file tests work on real entries in temporary
 * folders, and the message tests change the process environment, which EnvGuard restores.
 */
#include "app/download_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using app::download::DownloadMessageKind;

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  // A null value unsets the variable, which differs from setting it to an empty string. The old
  // value has to be saved before either change.
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Each name is stored once, so the order of restoring does not matter. An absent value means
    // the variable did not exist before the test, and it is removed again rather than left empty.
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    // Only the first call for a name saves anything. A test may set LANG several times, and a
    // later save would record the test's own value as the original.
    for (auto& entry : saved_)
      if (entry.first == name) return;
    const char* old = getenv(name);
    // The text is copied because the pointer from getenv may no longer be valid after the next
    // setenv or unsetenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(SanitizeDownloadFilename, Table) {
  // The ends are trimmed before the last component is taken: "dir/   " becomes "dir/" and then
  // "dir". A last component of "." or ".." gives "download" and never falls back to the folder
  // before it, so "a/.." does not become "a". Replacement is per character, not per byte or run:
  // "\r\n" gives two "_", and the two-byte U+0085 gives one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"dir/   ", "dir"},
      {"  spaced name.txt \t", "spaced name.txt"},
      {"\u3000wide\u00a0", "wide"},  // Unicode white space on both ends
      {"", "download"},
      {"   ", "download"},
      {"/", "download"},
      {"..", "download"},
      {"a/..", "download"},
      {"a/./", "download"},
      {".", "download"},
      {"x/ .. ", "download"},
      {"c:name?.txt", "c:name?.txt"},  // other punctuation stays
      // Control characters, line breaks included, become "_".
      {"tab\x01inside", "tab_inside"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"line\nbreak.txt", "line_break.txt"},
      {"cr\r\nlf\x7f\u0085.txt", "cr__lf__.txt"},
      {"para\u2028graph", "para_graph"},
      // Bidirectional formatting characters become "_": the name cannot read as another one.
      {"report\u202Efdp.exe", "report_fdp.exe"},
      {"\u200E\u200Fa\u202A\u202B\u202C\u202Db\u2066\u2067\u2068\u2069.txt", "__a____b____.txt"},
      {"keep\u200Djoiner\u2065.txt", "keep\u200Djoiner\u2065.txt"},  // not formatting marks
      // Never a hidden file; no trailing dots or spaces.
      {".bashrc", "bashrc"},
      {"../../.bashrc", "bashrc"},
      {"...  .profile", "profile"},
      {"name. . ", "name"},
      {"archive.tar.gz...", "archive.tar.gz"},
      {".\u00a0.", "download"},
      {"...", "download"},
      {"caf\xC3\xA9 \xFF.txt", "caf\xC3\xA9 \xFF.txt"},  // a stray byte is left to the caller
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::download::sanitize_download_filename(c.in), c.out) << c.in;
}

TEST(CheckFileOrAppend, NextFreeNameTable) {
  // The digits after the last "-" of the stem are counted up as a 32-bit number; where they are
  // missing or too large, "-1" is appended. So "report-007" becomes "report-8" without its zeros,
  // and "a--1" becomes "a--2". A leading dot starts no extension, hence ".profile-1". When
  // counting would pass 4294967295 the given path comes back although it exists, so a caller
  // cannot take the result as proof of a free name.
  struct Case {
    std::vector<std::string> existing;
    std::string given, expected;
  } cases[] = {
      {{}, "a.pdf", "a.pdf"},
      {{"a.pdf"}, "a.pdf", "a-1.pdf"},
      {{"a.pdf", "a-1.pdf"}, "a.pdf", "a-2.pdf"},
      {{"my-file.txt"}, "my-file.txt", "my-file-1.txt"},
      {{"my-file.txt", "my-file-1.txt"}, "my-file.txt", "my-file-2.txt"},
      {{"x-41.zip"}, "x-41.zip", "x-42.zip"},
      {{"report-007.pdf"}, "report-007.pdf", "report-8.pdf"},
      {{"notes"}, "notes", "notes-1"},
      {{".profile"}, ".profile", ".profile-1"},
      {{"name."}, "name.", "name-1."},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
      {{"v-99999999999.bin"}, "v-99999999999.bin", "v-99999999999-1.bin"},
      {{"x-4294967294.bin", "x-4294967295.bin"}, "x-4294967294.bin", "x-4294967294.bin"},
      {{"x-4294967295.bin"}, "x-4294967295.bin", "x-4294967295.bin"},
      {{"a-+5.txt"}, "a-+5.txt", "a-6.txt"},
      {{"a-.txt"}, "a-.txt", "a--1.txt"},
      {{"a--1.txt"}, "a--1.txt", "a--2.txt"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the files of one row from taking names in the next.
    TempDir dir;
    for (const auto& name : c.existing) dir.touch(name);
    EXPECT_EQ(app::download::check_file_or_append(dir.file(c.given)), dir.file(c.expected))
        << c.given;
  }
}

TEST(ShortenFileName, KeepsTheTailAndWholeCharacters) {
  auto repeat = [](std::string_view piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
  };
  // The limit is in bytes. The tail to keep, an extension with a number before it if there is one,
  // is taken off first, and whole characters of the head fill the rest. With a limit of 14 and
  // ".txt", 10 bytes remain, which hold two four-byte characters; with 11, 7 bytes remain and hold
  // one. For ".tar.gz" only ".gz" is kept, so 252 bytes of head end in ".t".
  struct Case {
    std::string name;
    std::size_t max;
    std::string expected;
  } cases[] = {
      // What fits stays, byte for byte.
      {repeat("a", 251) + ".txt", 255, repeat("a", 251) + ".txt"},
      {"short.pdf", 255, "short.pdf"},
      // ASCII: the head is cut, the extension kept.
      {repeat("a", 296) + ".txt", 255, repeat("a", 251) + ".txt"},
      // Three-byte characters: 251 bytes of room take 83 of them, never a part of one.
      {repeat("文", 99) + ".txt", 255, repeat("文", 83) + ".txt"},
      // Two- and four-byte characters at the edge.
      {repeat("é", 200) + ".pdf", 255, repeat("é", 125) + ".pdf"},
      {repeat("😀", 4) + ".txt", 14, repeat("😀", 2) + ".txt"},
      {repeat("😀", 4) + ".txt", 11, repeat("😀", 1) + ".txt"},
      // No extension: the name is cut at a character's end.
      {repeat("文", 100), 255, repeat("文", 85)},
      {".hidden" + repeat("x", 300), 20, ".hidden" + repeat("x", 13)},
      // A numeric suffix before the extension stays, so a free name keeps its number.
      {repeat("a", 251) + "-1.txt", 255, repeat("a", 249) + "-1.txt"},
      {repeat("b", 300) + "-12", 255, repeat("b", 252) + "-12"},
      // A tail too long to be an extension is cut like the rest.
      {repeat("a", 250) + "." + repeat("b", 40), 255, repeat("a", 250) + "." + repeat("b", 4)},
      // Only the last extension is one.
      {repeat("a", 250) + ".tar.gz", 255, repeat("a", 250) + ".t.gz"},
      // A stray byte counts as one character.
      {repeat("a", 9) + "\xFF" + "\xC3\xA9.txt", 14, repeat("a", 9) + "\xFF.txt"},
  };
  for (const auto& c : cases) {
    std::string shortened = app::download::shorten_file_name(c.name, c.max);
    EXPECT_EQ(shortened, c.expected) << c.name;
    // Checked apart from the text, so that a wrong expectation in the table cannot hide a name
    // over the limit.
    EXPECT_LE(shortened.size(), c.max) << c.name;
  }
}

TEST(CheckFileOrAppend, LinksAndFolders) {
  TempDir dir;
  // Every entry is taken: a dangling link (which an exclusive create would refuse), a link to an
  // existing file and a folder.
  ASSERT_EQ(symlink("/nonexistent/target", dir.file("dangling.txt").c_str()), 0);
  // A test that follows links, as std::filesystem::exists does, would report this name as free.
  // The check has to look at the entry itself.
  EXPECT_EQ(app::download::check_file_or_append(dir.file("dangling.txt")),
            dir.file("dangling-1.txt"));
  dir.touch("real.txt");
  ASSERT_EQ(symlink(dir.file("real.txt").c_str(), dir.file("link.txt").c_str()), 0);
  // The number goes on the link's own name, not on the name of the file it points to.
  EXPECT_EQ(app::download::check_file_or_append(dir.file("link.txt")), dir.file("link-1.txt"));
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(app::download::check_file_or_append(dir.file("folder")), dir.file("folder-1"));
}

TEST(DownloadDir, SettingTable) {
  TempDir root;
  fs::path home = root.path() / "home";
  fs::path system = root.path() / "system-downloads";
  fs::create_directories(home);
  // The lookups stand in for the real system and home folders, so no case creates anything outside
  // the temporary root. The return type is spelled out because the lambda returns a plain path
  // that must convert to a Result.
  auto system_lookup = [&]() -> shell::Result<fs::path> { return system; };
  auto home_lookup = [&]() -> shell::Result<fs::path> { return home; };
  const std::string kAbsolute = "Download directory must be an absolute path or ~/path";
  // In "~//tmp" the part after "~/" is "/tmp". Joining an absolute path to the home folder with
  // the / operator would discard the home folder, so this form is refused.
  const std::string kAfterTilde =
      "Download directory after ~/ must be relative to the home directory";
  struct Case {
    // The setting is taken literally: a leading space is not trimmed and "~user" is not expanded.
    // The row with a zero byte gives its length of 8, as the string would otherwise end at that
    // byte.
    std::string setting;
    std::optional<fs::path> folder;
    std::string error;
  } cases[] = {
      {"", system, ""},
      {"~", home, ""},
      {"~/", home, ""},
      {"~/Downloads/App", home / "Downloads" / "App", ""},
      {(root.path() / "abs" / "dl").string(), root.path() / "abs" / "dl", ""},
      {"~//tmp", std::nullopt, kAfterTilde},
      {"tmp/dl", std::nullopt, kAbsolute},
      {"./dl", std::nullopt, kAbsolute},
      {"~user/dl", std::nullopt, kAbsolute},
      {" ~/dl", std::nullopt, kAbsolute},
      {std::string("/tmp/a\0b", 8), std::nullopt, kAbsolute},
  };
  for (const auto& c : cases) {
    auto result = app::download::download_dir_for(c.setting, system_lookup, home_lookup);
    // A row with a folder expects success; a row without one expects exactly the given error text.
    if (c.folder) {
      ASSERT_TRUE(result.ok()) << c.setting << ": " << result.error().text();
      EXPECT_EQ(*result, *c.folder) << c.setting;
      EXPECT_TRUE(fs::is_directory(*c.folder)) << c.setting;  // created with its parents
    } else {
      ASSERT_FALSE(result.ok()) << c.setting;
      EXPECT_EQ(result.error().text(), c.error) << c.setting;
    }
  }
}

TEST(DownloadDir, FailuresOfTheFolderAndTheResolver) {
  TempDir root;
  root.touch("plain-file");
  auto ok = [&]() -> shell::Result<fs::path> { return root.path(); };
  auto broken = []() -> shell::Result<fs::path> {
    return shell::Error(shell::ErrorKind::NotFound, "unknown path: home folder");
  };
  auto result = app::download::download_dir_for(root.file("plain-file"), ok, ok);
  ASSERT_FALSE(result.ok());
  // rfind with position 0 matches only at the start, so this is a prefix test. The reason after
  // the colon comes from the system and is left open.
  EXPECT_EQ(result.error().text().rfind(
                "Cannot create download directory " + root.file("plain-file") + ": ", 0),
            0u)
      << result.error().text();
  // A folder below a file cannot be made either.
  result = app::download::download_dir_for(root.file("plain-file") + "/below", ok, ok);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text().find("Cannot create download directory"), std::string::npos);

  // The two calls swap the broken lookup: "~/x" needs the home folder and an empty setting needs
  // the system one. Each time the lookup's own error comes through unchanged.
  result = app::download::download_dir_for("~/x", ok, broken);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "unknown path: home folder");
  result = app::download::download_dir_for("", broken, ok);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "unknown path: home folder");
}

TEST(DownloadMessages, LanguageRuleAndTables) {
  EnvGuard env;
  // Without this the row with no language would depend on the locale of the machine that runs the
  // test.
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.set(name, nullptr);
  // The match is case-sensitive: a lower-case "zh" or an upper-case region CN, HK or TW selects
  // Chinese, whatever the language before it. So "en_HK" is Chinese, while "ZH" and "cn" are not.
  struct Case {
    std::optional<std::string> language;
    bool chinese;
  } cases[] = {
      {"zh_CN", true}, {"zh-Hant", true}, {"en_HK", true},  {"CN", true}, {"pt-TW", true},
      {"ZH", false},   {"cn", false},     {"en-US", false}, {"", false},  {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Start, c.language),
              c.chinese ? "开始下载中~" : "Start downloading~")
        << c.language.value_or("(none)");
  }
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Success, "zh"),
            "下载成功\uFF0C已保存到下载目录~");
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Success, "en"),
            "Download successful, saved to download directory~");
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Failed, "en"),
            "Download failed~");
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Failed, "zh"),
            "下载失败~");
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::CannotSave, "en"),
            "Cannot save to the download directory~");
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::CannotSave, "zh"),
            "无法保存到下载目录~");
}

TEST(DownloadMessages, EnvironmentDecidesWithoutALanguage) {
  EnvGuard env;
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.set(name, nullptr);
  // Passing no language makes each call read the environment again, so a change between two calls
  // must show in the result.
  auto start = [] {
    return app::download::get_download_message_with_lang(DownloadMessageKind::Start, std::nullopt);
  };
  env.set("LC_ALL", "zh_TW");
  EXPECT_EQ(start(), "开始下载中~");
  // The first variable that is set decides, even when empty.
  env.set("LANG", "");
  // LANG is asked before LC_ALL here, the reverse of the usual POSIX precedence.
  EXPECT_EQ(start(), "Start downloading~");
  // A value that is not Unicode text is passed over.
  env.set("LANG", "\xff\xfe");
  EXPECT_EQ(start(), "开始下载中~");
  // The variables are unset, not emptied, because an empty one would decide for English before
  // LANGUAGE is reached.
  env.set("LANG", nullptr);
  env.set("LC_ALL", nullptr);
  env.set("LANGUAGE", "zh_CN:en");
  EXPECT_EQ(start(), "开始下载中~");
  // An empty language text gives English without looking at the environment.
  EXPECT_EQ(app::download::get_download_message_with_lang(DownloadMessageKind::Start, ""),
            "Start downloading~");
}
