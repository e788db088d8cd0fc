/*
 * Converts between window states in memory and their JSON text, and recognises temporary names by
 * their shape. Reading parses the text, then checks each entry key by key through two helpers that
 * report a missing or mistyped value as invalid data. The first failure ends the whole read, so
 * the caller gets a complete map or an error, never part of one. Extra keys in an entry are
 * ignored.
 */
#include "shell/core/window_state_file.hpp"

#include "shell/core/json.hpp"

namespace shell::window_state {
namespace {

Error foreign(const std::string& why) {
  return Error(ErrorKind::InvalidData, "not a window-state file: " + why);
}

// Both bounds are inclusive: with the 0 and 65536 that read passes for a width, 65536 is accepted,
// while 65537 and -1 are refused.
Result<std::int64_t> integer(const json::Value& entry, const char* key, std::int64_t low,
                             std::int64_t high) {
  const json::Value* v = entry.find(key);
  if (!v) return foreign(std::string("missing \"") + key + "\"");
  auto n = v->as_i64();
  if (!v->is_number() || !n || *n < low || *n > high)
    return foreign(std::string("\"") + key + "\" is not a usable integer");
  return *n;
}

Result<bool> flag(const json::Value& entry, const char* key) {
  const json::Value* v = entry.find(key);
  if (!v) return foreign(std::string("missing \"") + key + "\"");
  if (!v->is_bool()) return foreign(std::string("\"") + key + "\" is not a boolean");
  return v->as_bool();
}

}  // namespace

Result<StateMap> read(std::string_view text) {
  auto parsed = json::parse(text, 8);
  if (!parsed.ok()) return Error(ErrorKind::InvalidData, parsed.error.text());
  const json::Value& root = *parsed.value;
  if (!root.is_object()) return foreign("the top level is not an object");
  StateMap states;
  for (const auto& member : root.members()) {
    const json::Value& e = member.value;
    if (!e.is_object()) return foreign("the entry of \"" + member.key + "\" is not an object");
    Saved s;
    auto width = integer(e, "width", 0, kMaxExtent);
    auto height = integer(e, "height", 0, kMaxExtent);
    auto x = integer(e, "x", -kMaxExtent, kMaxExtent);
    auto y = integer(e, "y", -kMaxExtent, kMaxExtent);
    auto maximized = flag(e, "maximized");
    auto visible = flag(e, "visible");
    auto decorated = flag(e, "decorated");
    auto fullscreen = flag(e, "fullscreen");
    // All eight results are checked here before any is dereferenced below. When several fields are
    // bad, the order of this list decides which error is reported. The label is added here because
    // integer and flag know only the key.
    for (const Status& st :
         {width.ok() ? Status{} : Status(width.error()),
          height.ok() ? Status{} : Status(height.error()), x.ok() ? Status{} : Status(x.error()),
          y.ok() ? Status{} : Status(y.error()),
          maximized.ok() ? Status{} : Status(maximized.error()),
          visible.ok() ? Status{} : Status(visible.error()),
          decorated.ok() ? Status{} : Status(decorated.error()),
          fullscreen.ok() ? Status{} : Status(fullscreen.error())})
      if (!st)
        return Error(st.error().kind, st.error().text() + " (window \"" + member.key + "\")");
    s.width = *width;
    s.height = *height;
    s.x = *x;
    s.y = *y;
    s.maximized = *maximized;
    s.visible = *visible;
    s.decorated = *decorated;
    s.fullscreen = *fullscreen;
    states[member.key] = s;
  }
  return states;
}

// Values are not range-checked: a width of 70000 would be written, and read would then refuse the
// whole text. An empty map gives "{}".
std::string write(const StateMap& states) {
  std::string out = "{";
  bool first = true;
  for (const auto& [label, s] : states) {
    if (!first) out += ",";
    first = false;
    auto b = [](bool v) { return v ? "true" : "false"; };
    out += json::quote(label) + ":{\"width\":" + std::to_string(s.width) +
           ",\"height\":" + std::to_string(s.height) + ",\"x\":" + std::to_string(s.x) +
           ",\"y\":" + std::to_string(s.y) + ",\"maximized\":" + b(s.maximized) +
           ",\"visible\":" + b(s.visible) + ",\"decorated\":" + b(s.decorated) +
           ",\"fullscreen\":" + b(s.fullscreen) + "}";
  }
  return out + "}";
}

bool is_leftover_temp_name(std::string_view name, std::string_view file_name) {
  constexpr std::size_t kRandomPart = 6;
  // The exact length comes first, which keeps the index of the dot below in range. For
  // "state.json", 10 characters, only names of 17 can pass, such as "state.json.a1B2c3".
  if (name.size() != file_name.size() + 1 + kRandomPart) return false;
  if (name.substr(0, file_name.size()) != file_name || name[file_name.size()] != '.') return false;
  for (char c : name.substr(file_name.size() + 1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace shell::window_state
