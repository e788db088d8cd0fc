/*
 * Turns a shortcut text into modifier bits, a keysym name and a number derived from both. parse()
 * splits the key from the modifiers at the last plus sign, maps each modifier name to a bit and
 * has key_name() look up the key. gtk_text() then writes the result in one fixed form, which
 * fnv1a() hashes into the identifier. Spelling therefore does not matter: "Shift+Ctrl+H" and
 * "control+shift+h" both become "<Control><Shift>h" and share an identifier.
 */
#include "shell/core/accelerator.hpp"

#include <array>
#include <utility>
#include <vector>

namespace shell::accelerator {
namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Punctuation keys by their character, with the keysym that names them.
constexpr std::array<std::pair<char, const char*>, 22> kPunctuation{{
    {'=', "equal"},        {'-', "minus"},      {'+', "plus"},        {'[', "bracketleft"},
    {']', "bracketright"}, {';', "semicolon"},  {'\'', "apostrophe"}, {',', "comma"},
    {'.', "period"},       {'/', "slash"},      {'\\', "backslash"},  {'`', "grave"},
    {'*', "asterisk"},     {'!', "exclam"},     {'@', "at"},          {'#', "numbersign"},
    {'$', "dollar"},       {'%', "percent"},    {'^', "asciicircum"}, {'&', "ampersand"},
    {'(', "parenleft"},    {')', "parenright"},
}};

// Named keys (compared without case) with their keysyms.
constexpr std::array<std::pair<const char*, const char*>, 33> kNamed{{
    {"backspace", "BackSpace"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"space", "space"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backquote", "grave"},
    {"semicolon", "semicolon"},
    {"printscreen", "Print"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
}};

// Tries single characters first, then function keys, web key codes and named keys. An upper-case
// letter is folded without adding Shift, so "H" and "h" are the same key. A single character that
// matches nothing runs on through the later tests and ends as an unknown key.
Result<std::string> key_name(std::string_view text) {
  if (text.size() == 1) {
    char c = text[0];
    if (c >= 'a' && c <= 'z') return std::string(1, c);
    if (c >= 'A' && c <= 'Z') return std::string(1, char(c - 'A' + 'a'));
    if (c >= '0' && c <= '9') return std::string(1, c);
    for (const auto& [ch, name] : kPunctuation)
      if (ch == c) return std::string(name);
  }
  std::string l = lower(text);
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    bool digits = true;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (l[i] < '0' || l[i] > '9') digits = false;
      n = n * 10 + (l[i] - '0');
    }
    // For "f24" n goes from 2 to 2 * 10 + 4 = 24 and is accepted; "f25" is out of range and "f05"
    // fails on its leading zero. When a character was not a digit n is meaningless, which is why
    // digits is tested first.
    if (digits && l[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  // "KeyA" and "Digit1", as the web's key codes name them.
  if (l.size() == 4 && l.rfind("key", 0) == 0 && l[3] >= 'a' && l[3] <= 'z')
    return std::string(1, l[3]);
  if (l.size() == 6 && l.rfind("digit", 0) == 0 && l[5] >= '0' && l[5] <= '9')
    return std::string(1, l[5]);
  for (const auto& [name, keysym] : kNamed)
    if (l == name) return std::string(keysym);
  return Error(ErrorKind::InvalidInput, "unknown key '" + std::string(text) + "'");
}

// 32-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps by the rules
// of unsigned arithmetic. Different texts can share a hash, so equal identifiers alone do not
// prove equal accelerators.
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string Accelerator::gtk_text() const {
  // The order of these lines is part of the identifier, since parse() hashes this text; swapping
  // two of them would change the identifiers of shortcuts that use both.
  std::string out;
  if (modifiers & kControl) out += "<Control>";
  if (modifiers & kShift) out += "<Shift>";
  if (modifiers & kAlt) out += "<Alt>";
  if (modifiers & kSuper) out += "<Super>";
  return out + key;
}

Result<Accelerator> parse(std::string_view text) {
  if (text.empty()) return Error(ErrorKind::InvalidInput, "the shortcut is empty");
  // The key follows the last "+"; a text that ends in "++" (or is "+") names the plus key.
  std::string_view mods, key;
  if (text.back() == '+') {
    if (text.size() == 1) {
      key = text;
    } else if (text[text.size() - 2] == '+') {
      // "Ctrl++" gives the key "+" and the modifiers "Ctrl", with the joining plus dropped. "++"
      // leaves no modifier text and is refused, as is "Ctrl+", which has no key.
      key = text.substr(text.size() - 1);
      mods = text.substr(0, text.size() - 2);
      if (mods.empty())
        return Error(ErrorKind::InvalidInput, "empty part in '" + std::string(text) + "'");
    } else {
      return Error(ErrorKind::InvalidInput, "no key in '" + std::string(text) + "'");
    }
  } else if (auto plus = text.rfind('+'); plus == std::string_view::npos) {
    key = text;
  } else {
    // "Ctrl+Shift+H" splits into the key "H" and the modifiers "Ctrl+Shift"; "+H" has nothing
    // before the plus and is refused.
    key = text.substr(plus + 1);
    mods = text.substr(0, plus);
    if (mods.empty())
      return Error(ErrorKind::InvalidInput, "empty part in '" + std::string(text) + "'");
  }
  std::vector<std::string_view> parts;
  // mods does not change inside the loop, so its test only skips a text without modifiers, and the
  // break ends the loop. "Ctrl++H" arrives as "Ctrl+" and yields an empty second part, which is
  // refused below.
  for (std::size_t start = 0; !mods.empty();) {
    std::size_t plus = mods.find('+', start);
    parts.push_back(mods.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  parts.push_back(key);

  Accelerator accel;
  // Stops before the last part, which is the key; a text with a key alone skips the loop.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name = lower(parts[i]);
    std::uint8_t bit = 0;
    // "CmdOrCtrl" means Control here while plain "Cmd" means Super, so "CmdOrCtrl+Cmd+K" is valid
    // and gives 1 + 8 = 9.
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
      bit = kControl;
    else if (name == "shift")
      bit = kShift;
    else if (name == "alt" || name == "option")
      bit = kAlt;
    else if (name == "super" || name == "cmd" || name == "command" || name == "meta")
      bit = kSuper;
    else if (name.empty())
      return Error(ErrorKind::InvalidInput, "empty part in '" + std::string(text) + "'");
    else
      return Error(ErrorKind::InvalidInput, "unknown modifier '" + std::string(parts[i]) + "'");
    // Compares bits and not names, so synonyms such as "Ctrl+Control+H" count as a repeat too.
    if (accel.modifiers & bit)
      return Error(ErrorKind::InvalidInput, "modifier '" + std::string(parts[i]) + "' given twice");
    accel.modifiers |= bit;
  }
  auto name = key_name(key);
  if (!name) return std::move(name).error();
  accel.key = std::move(*name);
  // Must come last, because gtk_text() reads both the modifiers and the key.
  accel.id = fnv1a(accel.gtk_text());
  return accel;
}

}  // namespace shell::accelerator
