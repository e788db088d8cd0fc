/*
 * Checks the saved window-state text by writing a map and reading it back, then feeds the reader
 * malformed input that must give an error. A separate table pins which file names count as
 * temporaries left by an interrupted save.
 */
#include "shell/core/window_state_file.hpp"

#include <gtest/gtest.h>

namespace {

namespace ws = shell::window_state;

TEST(WindowStateFile, WhatIsWrittenReadsBack) {
  ws::StateMap states;
  states["vekk"] = ws::Saved{1024, 700, -20, 35, true, false, false, true};
  states["vekk-1"] = ws::Saved{640, 480, 100, 200, false, true, true, false};
  // Quotes in the label must survive the round trip, and a default-constructed entry must pass the
  // reader's checks too.
  states["label with \"quote\""] = ws::Saved{};
  auto read = ws::read(ws::write(states));
  // Ends the test on failure, because *read below needs a value.
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, states);
  EXPECT_TRUE(ws::read("{}").ok());
}

TEST(WindowStateFile, ForeignOrDamagedFilesAreRefused) {
  const char* good_entry =
      R"({"width":800,"height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  // Shows the complete entry is accepted, so a refusal below that changes one field, such as width
  // -1 or 800.5, is due to that field.
  ASSERT_TRUE(ws::read(std::string("{\"vekk\":") + good_entry + "}").ok());
  for (
      const char* text : {
          "",
          "not json",
          "{\"vekk\":",
          "[]",
          "null",
          "{\"vekk\":[]}",
          "{\"vekk\":5}",
          R"({"vekk":{"width":800}})",
          R"({"vekk":{"width":"800","height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
          R"({"vekk":{"width":-1,"height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
          R"({"vekk":{"width":1e9,"height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
          R"({"vekk":{"width":800.5,"height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
          R"({"vekk":{"width":800,"height":600,"x":1,"y":2,"maximized":0,"visible":true,"decorated":true,"fullscreen":false}})",
      }) {
    EXPECT_FALSE(ws::read(text).ok()) << text;
  }
}

}  // namespace

// Only the temporary names that a cut-short save leaves are taken for left-overs.
TEST(WindowStateFile, LeftoverTemporaryNames) {
  constexpr const char* kFile = ".window-state.json";
  // A match needs kFile, a dot, then exactly six ASCII letters or digits: aZ09x is one short, and
  // old.12 has six characters but one is a dot. The last name also has six bytes there, two of
  // them non-ASCII, so length alone is not enough.
  const struct {
    const char* name;
    bool leftover;
  } cases[] = {
      {".window-state.json.aZ09xQ", true},
      {".window-state.json.ABCDEF", true},
      {".window-state.json", false},
      {".window-state.json.", false},
      {".window-state.json.aZ09x", false},
      {".window-state.json.aZ09xQ1", false},
      {".window-state.json.aZ-9xQ", false},
      {".window-state.json.aZ 9xQ", false},
      {".window-state.json.old.12", false},
      {".window-state.jsonXaZ09xQ", false},
      {"window-state.json.aZ09xQ", false},
      {"last-url.txt.aZ09xQ", false},
      {".window-state.json.aZ09\xC3\xA9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::window_state::is_leftover_temp_name(c.name, kFile), c.leftover) << c.name;
}
