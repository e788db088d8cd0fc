#include "shell/core/path_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace pt = shell::path_text;

TEST(PathText, NormalizeAndJoin) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},
      {"a/./b/../c", "a/c"},
      {"../a/../../b", "../../b"},
      {"/../a", "/a"},
      {"dir/", "dir/"},
      {"", "."},
      {"./", "./"},
      {"a/..", "."},
      {"//", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(pt::normalize(c.in), c.out) << c.in;
  EXPECT_EQ(pt::join({"/foo", "bar", "baz/asdf", "quux", ".."}), "/foo/bar/baz/asdf");
  EXPECT_EQ(pt::join({"a", "", "b"}), "a/b");
  EXPECT_EQ(pt::join({}), ".");
}

TEST(PathText, Resolve) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(pt::resolve({"/foo/bar", "./baz"}), "/foo/bar/baz");
  EXPECT_EQ(pt::resolve({"/foo/bar", "/tmp/file/"}), "/tmp/file");
  EXPECT_EQ(pt::resolve({"a", "b/.."}), pt::normalize(std::string(cwd) + "/a"));
  EXPECT_EQ(pt::resolve({}), pt::normalize(cwd));
}

TEST(PathText, PartsOfAPath) {
  EXPECT_TRUE(pt::is_absolute("/a"));
  EXPECT_FALSE(pt::is_absolute("a/b"));
  EXPECT_FALSE(pt::is_absolute(""));
  EXPECT_EQ(*pt::dirname("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(*pt::dirname("/a/b/"), "/a");
  EXPECT_EQ(*pt::dirname("/a"), "/");
  EXPECT_EQ(*pt::dirname("a/b"), "a");
  EXPECT_FALSE(pt::dirname("/").ok());
  EXPECT_FALSE(pt::dirname("name").ok());
  EXPECT_EQ(*pt::extname("/a/file.tar.gz"), "gz");
  EXPECT_FALSE(pt::extname("/a/.profile").ok());
  EXPECT_FALSE(pt::extname("/a/noext").ok());
  EXPECT_FALSE(pt::extname("/a/name.").ok());
  EXPECT_EQ(*pt::basename("path/to/app.conf", ".conf"), "app");
  EXPECT_EQ(*pt::basename("path/to/app.conf", ""), "app.conf");
  EXPECT_EQ(*pt::basename("path/to/dir/", ""), "dir");
  EXPECT_EQ(*pt::basename(".conf", ".conf"), ".conf");
  EXPECT_FALSE(pt::basename("/", "").ok());
  EXPECT_FALSE(pt::basename("", "").ok());
}
