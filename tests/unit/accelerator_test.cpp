/*
 * Checks the parser that turns shortcut text into a modifier mask and a key name. A table of
 * accepted texts pins both values, a list of refused texts pins the failures and two error
 * messages, and the last test compares two spellings by value, GTK text and id.
 */
#include "shell/core/accelerator.hpp"

#include <gtest/gtest.h>

namespace {

using shell::accelerator::kAlt;
using shell::accelerator::kControl;
using shell::accelerator::kShift;
using shell::accelerator::kSuper;
using shell::accelerator::parse;

TEST(Accelerator, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  } cases[] = {
      {"CmdOrCtrl+N", kControl, "n"},
      {"CmdOrCtrl+Shift+Backspace", kControl | kShift, "BackSpace"},
      {"CmdOrCtrl+Shift+Option+V", kControl | kShift | kAlt, "v"},
      {"cmdorctrl+shift+h", kControl | kShift, "h"},
      {"Control+Alt+Super+F12", kControl | kAlt | kSuper, "F12"},
      {"Command+Space", kSuper, "space"},
      {"CmdOrCtrl+=", kControl, "equal"},
      {"CmdOrCtrl+-", kControl, "minus"},
      {"CmdOrCtrl+[", kControl, "bracketleft"},
      {"Ctrl++", kControl, "plus"},
      {"+", 0, "plus"},
      {"F11", 0, "F11"},
      {"Shift+KeyK", kShift, "k"},
      {"Ctrl+Digit0", kControl, "0"},
      {"Alt+ArrowUp", kAlt, "Up"},
  };
  // Parsing normalises key names: "KeyK" gives "k" and "Digit0" gives "0". In "Ctrl++" the second
  // plus is the key itself.
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(Accelerator, RefusesWhatItCannotBind) {
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+K", "Ctrl+Ctrl+K", "Ctrl++K", "+K",
                           "Ctrl+F0", "Ctrl+F25", "Ctrl+Enterr", "Ctrl+AB", "Ctrl+é"}) {
    // A repeated modifier, a missing key and function keys outside the range (F0, F25) must fail,
    // not be ignored.
    auto parsed = parse(text);
    EXPECT_FALSE(parsed.ok()) << text;
  }
  EXPECT_EQ(parse("Ctrl+Shift+Nope").error().text(), "unknown key 'Nope'");
  EXPECT_EQ(parse("Hyper+K").error().text(), "unknown modifier 'Hyper'");
}

TEST(Accelerator, SpellingsOfOneShortcutAreEqual) {
  // Modifier order and letter case differ here, yet both must give one id.
  auto a = parse("CmdOrCtrl+Shift+K");
  auto b = parse("shift+control+k");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->gtk_text(), "<Control><Shift>k");
  EXPECT_NE(a->id, parse("Ctrl+K")->id);
}

}  // namespace
