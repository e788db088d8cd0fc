/*
 * Checks how JSON configuration text becomes typed records, how bad text is refused with an exact
 * message and position, and how a window record is written back. Most reader cases pass text from
 * `document`, or text written out by hand, to `read_vekk_config`; `error_of`, `description_of` and
 * `at` turn a failure into strings that can be compared. Some cases read the documents compiled
 * into the program, so editing those documents can break expectations here. The writer cases go
 * the other way, and one reads its output again. The last cases cover the shell's own
 * configuration.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/documents.hpp"
#include "shell/core/json.hpp"
#include "shell/core/shell_config.hpp"

using app::config::MultiWindowState;
using app::config::read_vekk_config;
using app::config::VekkConfig;
using app::config::WindowConfig;
using app::config::write_window_config;

namespace {

using Members = std::vector<std::pair<std::string_view, std::string_view>>;

// A window configuration with its 17 required keys and nothing else.
const Members kRequiredWindow = {
    {"url", R"("https://example.test/app")"},
    {"hide_title_bar", "false"},
    {"fullscreen", "false"},
    {"maximize", "false"},
    {"width", "800"},
    {"height", "600"},
    {"resizable", "true"},
    {"url_type", R"("web")"},
    {"always_on_top", "false"},
    {"dark_mode", "false"},
    {"disabled_web_shortcuts", "false"},
    {"activation_shortcut", R"("")"},
    {"hide_on_close", "false"},
    {"incognito", "false"},
    {"enable_wasm", "false"},
    {"enable_drag_drop", "false"},
    {"start_to_tray", "false"},
};

// The four required keys beside `windows`. The text ends without a comma because `document` puts
// `top_raw` straight after it.
constexpr std::string_view kRequiredTop =
    R"("user_agent":{"macos":"m","linux":"l","windows":"w"},)"
    R"("system_tray":{"macos":false,"linux":true,"windows":true},"system_tray_path":"p",)"
    R"("proxy_url":"")";

// The minimal document with `changes` applied to its window (a key of the required set gets the
// new value in its place, any other key is added), then `window_raw` and `top_raw` appended to
// the window and the document as they stand (each beginning with a comma).
std::string document(const Members& changes = {}, std::string_view window_raw = "",
                     std::string_view top_raw = "") {
  // A copy, because later documents start from the same shared list. The members are views, so the
  // text behind `changes` must outlive this call.
  Members window = kRequiredWindow;
  for (const auto& [key, value] : changes) {
    // Replacing in place keeps a member's position, which matters where the first error in member
    // order wins.
    auto it = std::find_if(window.begin(), window.end(),
                           [&](const auto& member) { return member.first == key; });
    if (it != window.end()) {
      it->second = value;
    } else {
      // A second change to the same key finds this entry and overwrites it, so `changes` cannot
      // produce a duplicate member. Cases that need one pass it in `window_raw` or `top_raw`.
      window.emplace_back(key, value);
    }
  }
  std::string text = R"({"windows":[{)";
  for (std::size_t i = 0; i < window.size(); ++i) {
    if (i > 0) text += ',';
    // Only the key is quoted here. The value goes in as raw JSON, so `100` gives a number and a
    // string must bring its own quotes.
    text += shell::json::quote(window[i].first) + ":" + std::string(window[i].second);
  }
  text += window_raw;
  text += "}],";
  text += kRequiredTop;
  text += top_raw;
  text += "}";
  return text;
}

// Returns the full error text, or `<read>` when the document is accepted. No expected message
// equals that marker, so a document accepted by mistake shows up as a text mismatch and `error()`
// is not called on a successful result.
std::string error_of(std::string_view text) {
  auto result = read_vekk_config(text);
  return result.ok() ? "<read>" : result.error().text();
}

// The error text without its " at line L column C".
std::string description_of(std::string_view text) {
  std::string error = error_of(text);
  // Searching from the end cuts only the position at the tail, even if a quoted value in the
  // message held the same words. `<read>` has no position and comes back whole.
  const std::size_t at = error.rfind(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

// " at line L column C" for the byte at `offset`.
std::string at(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

}  // namespace

TEST(VekkConfig, CompiledInDocumentReads) {
  auto config = read_vekk_config(vekk::embedded::vekk_json());
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config->user_agent.macos,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/26.0 Safari/605.1.15");
  EXPECT_EQ(config->user_agent.linux,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/26.0 Safari/605.1.15");
  EXPECT_EQ(config->user_agent.windows,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/147.0.0.0 Safari/537.36");
  EXPECT_FALSE(config->system_tray.macos);
  EXPECT_TRUE(config->system_tray.linux);
  EXPECT_TRUE(config->system_tray.windows);
  EXPECT_EQ(config->system_tray_path, "png/icon_512.png");
  EXPECT_EQ(config->proxy_url, "");
  EXPECT_EQ(config->download_dir, "");
  EXPECT_FALSE(config->multi_instance);
  EXPECT_FALSE(config->multi_window);
  EXPECT_FALSE(config->basic_auth);
  EXPECT_FALSE(config->extra_init_script.has_value());
  EXPECT_FALSE(config->use_shell_identity);

  ASSERT_EQ(config->windows.size(), 1u);
  const WindowConfig& w = config->windows[0];
  // `rfind` with position 0 can match only at the start, which makes it a prefix test. The scheme
  // and the ending are pinned, but not the host between them.
  EXPECT_EQ(w.url.rfind("https://", 0), 0u);
  EXPECT_EQ(w.url.substr(w.url.size() - 4), "/app");
  EXPECT_EQ(w.url_type, "web");
  EXPECT_EQ(w.width, 1200.0);
  EXPECT_EQ(w.height, 780.0);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.hide_on_close);
  EXPECT_TRUE(w.restore_last_url);
  EXPECT_EQ(w.zoom, 100u);
  EXPECT_EQ(w.activation_shortcut, "");
  EXPECT_EQ(w.internal_url_regex, "");
  EXPECT_FALSE(w.title.has_value());
  EXPECT_EQ(w.min_width, 0.0);
  EXPECT_EQ(w.min_height, 0.0);
  // These 17 flags and the 13 window fields checked above make up the record's 30 fields, so a new
  // field needs a line in one of the two groups.
  const bool off[] = {w.hide_title_bar,
                      w.transparent_title_bar,
                      w.hide_window_decorations,
                      w.fullscreen,
                      w.maximize,
                      w.always_on_top,
                      w.dark_mode,
                      w.disabled_web_shortcuts,
                      w.incognito,
                      w.password_autosave,
                      w.enable_wasm,
                      w.enable_drag_drop,
                      w.new_window,
                      w.start_to_tray,
                      w.force_internal_navigation,
                      w.enable_find,
                      w.ignore_certificate_errors};
  for (bool flag : off) EXPECT_FALSE(flag);
}

// Two defaults are neither false, zero nor empty: `restore_last_url` is true and `zoom` is 100.
TEST(VekkConfig, AbsentKeysTakeTheirDefaults) {
  auto config = read_vekk_config(document());
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config->download_dir, "");
  EXPECT_FALSE(config->basic_auth);
  EXPECT_FALSE(config->multi_instance);
  EXPECT_FALSE(config->multi_window);
  const WindowConfig& w = config->windows.at(0);
  EXPECT_TRUE(w.restore_last_url);
  EXPECT_EQ(w.zoom, 100u);
  EXPECT_FALSE(w.title.has_value());
  EXPECT_FALSE(w.transparent_title_bar);
  EXPECT_FALSE(w.new_window);
  EXPECT_EQ(w.min_width, 0.0);

  // For an optional field null means the same as leaving the key out, while an empty string counts
  // as a present value. A plain field such as `fullscreen` refuses null.
  auto with_null_title = read_vekk_config(document({{"title", "null"}}));
  ASSERT_TRUE(with_null_title.ok());
  EXPECT_FALSE(with_null_title->windows[0].title.has_value());
  auto with_title = read_vekk_config(document({{"title", R"("")"}}));
  ASSERT_TRUE(with_title.ok());
  EXPECT_EQ(with_title->windows[0].title, std::optional<std::string>(""));
}

// Keys match by exact case, so `Restore_last_url` is unknown and the real field stays true.
// Unknown members are skipped whatever their shape, and repeating one, like `inject`, is no
// duplicate error. `extra_init_script` and `use_shell_identity` are fields of the record that the
// document does not set.
TEST(VekkConfig, KeysOutsideTheRecordChangeNothing) {
  auto config = read_vekk_config(
      document({}, R"(,"Restore_last_url":false,"unknown":{"deep":[1,{"x":null}]})",
               R"(,"inject":["a.js"],"extra_init_script":"window.x = 1","use_shell_identity":true,)"
               R"("inject":5)"));
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_FALSE(config->extra_init_script.has_value());
  EXPECT_FALSE(config->use_shell_identity);
  EXPECT_TRUE(config->windows[0].restore_last_url);
}

// The reader checks form and number range, not meaning: an unknown `url_type`, an empty address
// and a negative minimum size all pass, so users of the record cannot rely on sensible values.
// 4294967295 is the largest 32-bit unsigned number, and `-3e2` becomes -300.
TEST(VekkConfig, AcceptsWhatTheReaderDoesNotJudge) {
  auto config = read_vekk_config(document({{"zoom", "4294967295"},
                                           {"width", "1200"},
                                           {"height", "1200.5"},
                                           {"min_width", "-3e2"},
                                           {"min_height", "-0.0"},
                                           {"url", R"("")"},
                                           {"url_type", R"("ftp")"},
                                           {"activation_shortcut", R"("nonsense")"}}));
  ASSERT_TRUE(config.ok()) << config.error().text();
  const WindowConfig& w = config->windows[0];
  EXPECT_EQ(w.zoom, 4294967295u);
  EXPECT_EQ(w.width, 1200.0);
  EXPECT_EQ(w.height, 1200.5);
  EXPECT_EQ(w.min_width, -300.0);
  EXPECT_EQ(w.min_height, 0.0);
  EXPECT_EQ(w.url, "");
  EXPECT_EQ(w.url_type, "ftp");
  auto zero_zoom = read_vekk_config(document({{"zoom", "0"}}));
  ASSERT_TRUE(zero_zoom.ok());
  EXPECT_EQ(zero_zoom->windows[0].zoom, 0u);

  // The platform records are given as arrays, filled by position. An empty window list is
  // accepted, so code that wants the first window has to check that there is one.
  auto empty = read_vekk_config(R"({"windows":[],"user_agent":["","",""],)"
                                R"("system_tray":[false,false,false],"system_tray_path":"",)"
                                R"("proxy_url":""})");
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  EXPECT_TRUE(empty->windows.empty());
}

// The spelling of a number decides its error: `100.0` and `1e2` are floating point and so the
// wrong type for `zoom`, though both equal 100, while -1 and 4294967296 are integers out of range
// and so a wrong value. An array may end early only where the remaining fields have defaults. The
// 22 window values stop just before `start_to_tray`, the 23rd field and the last required one,
// hence `invalid length 22`.
TEST(VekkConfig, RejectsValuesOfTheWrongForm) {
  // `text` owns its string because many entries are temporaries returned by `document`, and a view
  // of them would dangle before the loop runs.
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {document({{"zoom", "100.0"}}), "invalid type: floating point `100.0`, expected u32"},
      {document({{"zoom", "1e2"}}), "invalid type: floating point `100.0`, expected u32"},
      {document({{"zoom", "-1"}}), "invalid value: integer `-1`, expected u32"},
      {document({{"zoom", "4294967296"}}), "invalid value: integer `4294967296`, expected u32"},
      {document({{"zoom", R"("100")"}}), "invalid type: string \"100\", expected u32"},
      {document({{"width", R"("800")"}}), "invalid type: string \"800\", expected f64"},
      {document({{"fullscreen", "1"}}), "invalid type: integer `1`, expected a boolean"},
      {document({{"fullscreen", "null"}}), "invalid type: null, expected a boolean"},
      {document({{"title", "5"}}), "invalid type: integer `5`, expected a string"},
      {document({{"title", R"(["t"])"}}), "invalid type: sequence, expected a string"},
      {document({}, "", R"(,"multi_window":false,"multi_window":false)"),
       "duplicate field `multi_window`"},
      // The repeat is refused before its value is looked at.
      {document({}, R"(,"fullscreen":"yes")"), "duplicate field `fullscreen`"},
      {document({}, "", R"(,"download_dir":{})"), "invalid type: map, expected a string"},
      // The first error in member order wins, and a wrong value wins over a missing key.
      {document({{"zoom", "-1"}, {"enable_find", "0"}}),
       "invalid value: integer `-1`, expected u32"},
      {R"({"windows":[{"width":"x"}]})", "invalid type: string \"x\", expected f64"},
      // Missing keys are reported in declaration order.
      {R"({"windows":[{}]})", "missing field `url`"},
      {R"({"windows":[{"url":"u"}]})", "missing field `hide_title_bar`"},
      {R"({})", "missing field `windows`"},
      {R"({"Windows":[]})", "missing field `windows`"},
      {R"({"windows":[],"user_agent":{"macos":"m","windows":"w"}})", "missing field `linux`"},
      {R"({"windows":[],"user_agent":"x"})",
       "invalid type: string \"x\", expected struct PlatformSpecific"},
      {R"({"windows":{}})", "invalid type: map, expected a sequence"},
      {R"({"windows":[5]})", "invalid type: integer `5`, expected struct WindowConfig"},
      {R"({"windows":[null]})", "invalid type: null, expected struct WindowConfig"},
      {"5", "invalid type: integer `5`, expected struct VekkConfig"},
      {"\"text\"", "invalid type: string \"text\", expected struct VekkConfig"},
      {"null", "invalid type: null, expected struct VekkConfig"},
      {"[]", "invalid length 0, expected struct VekkConfig with 9 elements"},
      {R"([[],["","",""],[true,true,true],""])",
       "invalid length 4, expected struct VekkConfig with 9 elements"},
      {R"([[],["","",""],[true,true,true],"","","",false,false,false,false])",
       "invalid length 10, expected fewer elements in array"},
      {R"({"windows":[],"user_agent":["a","b"]})",
       "invalid length 2, expected struct PlatformSpecific with 3 elements"},
      {R"({"windows":[["u",false,false,false,false,false,1,1,true,"web",false,false,false,"",)"
       R"(false,false,true,false,null,false,false,false]]})",
       "invalid length 22, expected struct WindowConfig with 30 elements"},
      {R"({"windows":[["u",false,false,false,false,false,1,1,true,"web",false,false,false,"",)"
       R"(false,false,true,false,"t",false,false,false,false,false,"",false,100,0,0,false,1]]})",
       "invalid length 31, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(description_of(c.text), c.expected) << c.text;
}

// Array values follow declaration order and cannot skip a field, so a defaulted one in the middle,
// such as `transparent_title_bar`, still has to be given. This window has 23 values, ending with
// `start_to_tray`, and the seven fields after it take their defaults.
TEST(VekkConfig, ArrayFormsFillDefaultsAtTheEnd) {
  // All nine values in order, then just the five required ones.
  auto full = read_vekk_config(
      R"([[["u",true,false,false,false,false,1,2,true,"web",false,false,false,"",false,false,)"
      R"(true,false,"T",false,false,false,true]],["a","b","c"],[true,false,false],"p","x","d",)"
      R"(true,true,true])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_TRUE(full->multi_window);
  EXPECT_EQ(full->download_dir, "d");
  EXPECT_EQ(full->user_agent.linux, "b");
  const WindowConfig& w = full->windows.at(0);
  EXPECT_TRUE(w.hide_title_bar);
  EXPECT_EQ(w.height, 2.0);
  EXPECT_EQ(w.title, std::optional<std::string>("T"));
  EXPECT_TRUE(w.start_to_tray);
  EXPECT_EQ(w.zoom, 100u);  // defaulted fields after the last value

  // Ends after `proxy_url`, the fifth field and the last required one, so the four behind it take
  // their defaults.
  auto short_form = read_vekk_config(R"([[],["a","b","c"],[true,false,false],"p",""])");
  ASSERT_TRUE(short_form.ok()) << short_form.error().text();
  EXPECT_FALSE(short_form->multi_window);
}

TEST(VekkConfig, ErrorsNameWhereReadingStopped) {
  // Type errors point at the last byte of the offending value.
  const std::string zoom = document({{"zoom", "100.5"}});
  // The value is five bytes long, so its start plus 4 is its last byte.
  EXPECT_EQ(error_of(zoom), "invalid type: floating point `100.5`, expected u32" +
                                at(zoom, zoom.find("100.5") + 4));
  // A missing key points at the closing brace of its object, a repeated key at the closing quote
  // of the repeat, a short array at its closing bracket.
  const std::string multi_line = "{\n  \"windows\": [\n    {\"url\": \"u\"}\n  ]\n}";
  EXPECT_EQ(error_of(multi_line),
            "missing field `hide_title_bar`" + at(multi_line, multi_line.find('}')));
  const std::string top_missing = "{\"windows\": []\n}";
  EXPECT_EQ(error_of(top_missing),
            "missing field `user_agent`" + at(top_missing, top_missing.size() - 1));
  const std::string repeated = document({}, "", ",\n\"basic_auth\": true, \"basic_auth\": true");
  EXPECT_EQ(error_of(repeated),
            "duplicate field `basic_auth`" + at(repeated, repeated.rfind("basic_auth") + 10));
  const std::string short_tray =
      R"({"windows":[],"user_agent":["a","b","c"],"system_tray":[true]})";
  // The search for `]` starts at `[true` because `windows` and `user_agent` have closing brackets
  // earlier in the text.
  EXPECT_EQ(error_of(short_tray),
            "invalid length 1, expected struct PlatformSpecific with 3 elements" +
                at(short_tray, short_tray.find(']', short_tray.find("[true"))));
  EXPECT_EQ(error_of("[1,2"), "EOF while parsing a list at line 1 column 4");
  EXPECT_EQ(error_of(document() + "\n x"),
            "trailing characters" + at(document() + "\n x", document().size() + 2));
}

// Comparing the whole output fixes the key order, which is also the order of the array form, and
// the absence of spaces. Fields left at their defaults are written too, with an unset title as
// null. Whole doubles keep a `.0`, while the integer `zoom` has none.
TEST(WindowConfigWriter, WritesAllKeysInOrder) {
  WindowConfig w;
  w.url = "https://example.test/app";
  w.width = 1200;
  w.height = 780;
  w.resizable = true;
  w.url_type = "web";
  w.hide_on_close = true;
  EXPECT_EQ(write_window_config(w),
            R"({"url":"https://example.test/app","hide_title_bar":false,)"
            R"("transparent_title_bar":false,"hide_window_decorations":false,"fullscreen":false,)"
            R"("maximize":false,"width":1200.0,"height":780.0,"resizable":true,"url_type":"web",)"
            R"("always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,)"
            R"("activation_shortcut":"","hide_on_close":true,"incognito":false,)"
            R"("restore_last_url":true,"password_autosave":false,"title":null,"enable_wasm":false,)"
            R"("enable_drag_drop":false,"new_window":false,"start_to_tray":false,)"
            R"("force_internal_navigation":false,"internal_url_regex":"","enable_find":false,)"
            R"("zoom":100,"min_width":0.0,"min_height":0.0,"ignore_certificate_errors":false})");
}

TEST(WindowConfigWriter, EscapesTextsAndWritesNumbersThatReadBack) {
  WindowConfig w;
  w.title = "Say \"hi\"\\\n\t\x01 \xC3\xA9\xE2\x80\xA8";
  w.internal_url_regex = "^https://(a|b)\\.test/";
  w.width = 1200.5;
  w.height = 1e300;
  // JSON has no spelling for NaN or infinity, so the writer puts null. Both are replaced below
  // before reading back, as NaN would not even equal itself.
  w.min_width = std::numeric_limits<double>::quiet_NaN();
  w.min_height = -std::numeric_limits<double>::infinity();
  w.zoom = 4294967295u;
  const std::string text = write_window_config(w);
  EXPECT_NE(text.find(R"("title":"Say \"hi\"\\\n\t\u0001 )"
                      "\xC3\xA9\xE2\x80\xA8\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("internal_url_regex":"^https://(a|b)\\.test/")"), std::string::npos);
  EXPECT_NE(text.find(R"("width":1200.5,"height":1e300,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("zoom":4294967295,"min_width":null,"min_height":null,)"),
            std::string::npos)
      << text;

  // Everything finite reads back as written.
  w.min_width = 0.1;
  // The smallest positive double. Like 0.1, it comes back equal only if enough digits are written.
  w.min_height = 5e-324;
  auto parsed = shell::json::parse(write_window_config(w));
  ASSERT_TRUE(parsed.ok());
  auto back = shell::record::read<WindowConfig>(*parsed.value);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->title, w.title);
  EXPECT_EQ(back->internal_url_regex, w.internal_url_regex);
  EXPECT_EQ(back->width, w.width);
  EXPECT_EQ(back->height, w.height);
  EXPECT_EQ(back->min_width, w.min_width);
  EXPECT_EQ(back->min_height, w.min_height);
  EXPECT_EQ(back->zoom, w.zoom);
}

TEST(MultiWindowState, HoldsCopiesAndCountsUp) {
  auto vekk = read_vekk_config(vekk::embedded::vekk_json());
  auto shell_config = shell::read_shell_config(vekk::embedded::shell_conf_json());
  ASSERT_TRUE(vekk.ok());
  ASSERT_TRUE(shell_config.ok());
  MultiWindowState state(*shell_config, *vekk);
  vekk->windows.clear();
  EXPECT_EQ(state.app_config.windows.size(), 1u);
  EXPECT_EQ(state.shell_config.identifier, "online.ombrel.desktop");
  EXPECT_EQ(state.window_counter.load(), 0u);
  // `fetch_add` returns the value before the increment, so adding 1 gives the new count: first 1,
  // then 2.
  EXPECT_EQ(state.window_counter.fetch_add(1) + 1, 1u);
  EXPECT_EQ(state.window_counter.fetch_add(1) + 1, 2u);
}

TEST(ShellConfig, CompiledInDocumentReads) {
  auto config = shell::read_shell_config(vekk::embedded::shell_conf_json());
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config->product_name, std::optional<std::string>("Ombrel"));
  EXPECT_EQ(config->main_binary_name, std::optional<std::string>("vekk-ombrel"));
  EXPECT_EQ(config->version, std::optional<std::string>("1.0.0"));
  EXPECT_EQ(config->identifier, "online.ombrel.desktop");
  EXPECT_TRUE(config->app.with_global_shell);
  EXPECT_FALSE(config->app.security.csp.has_value());
  EXPECT_TRUE(config->app.security.headers.value.is_object());
  EXPECT_TRUE(config->app.security.headers.value.members().empty());
  EXPECT_FALSE(config->app.tray_icon.has_value());
  EXPECT_EQ(config->build.frontend_dist, std::optional<std::string>("../dist"));
  EXPECT_EQ(config->bundle.icon, std::vector<std::string>{"icons/ombrel.icns"});
}

// `identifier` alone is enough for a valid document. Multi-word keys here are camel case, such as
// `iconPath`, unlike those of the window configuration.
TEST(ShellConfig, ReadsOptionalSectionsAndRejectsWrongForms) {
  auto minimal = shell::read_shell_config(R"({"identifier":"a.b"})");
  ASSERT_TRUE(minimal.ok()) << minimal.error().text();
  EXPECT_FALSE(minimal->product_name.has_value());
  EXPECT_FALSE(minimal->app.with_global_shell);
  EXPECT_TRUE(minimal->bundle.icon.empty());
  EXPECT_FALSE(minimal->build.frontend_dist.has_value());

  auto full = shell::read_shell_config(
      R"({"identifier":"a.b","app":{"trayIcon":{"id":"vekk-tray","iconPath":"png/x_512.png",)"
      R"("iconAsTemplate":true},"security":{"csp":"default-src 'self'",)"
      R"("headers":{"X-One":"1","X-Two":["a","b"]}}}})");
  ASSERT_TRUE(full.ok()) << full.error().text();
  ASSERT_TRUE(full->app.tray_icon.has_value());
  EXPECT_EQ(full->app.tray_icon->id, "vekk-tray");
  EXPECT_EQ(full->app.tray_icon->icon_path, "png/x_512.png");
  EXPECT_FALSE(full->app.tray_icon->title.has_value());
  EXPECT_EQ(full->app.security.csp, std::optional<std::string>("default-src 'self'"));
  // Headers stay a JSON value and do not become typed fields, so a string and a list can stand
  // side by side. Writing them gives the input back in its order.
  EXPECT_EQ(shell::json::write(full->app.security.headers.value),
            R"({"X-One":"1","X-Two":["a","b"]})");

  // These texts include the position. The brace closing `trayIcon` is byte 46, so a missing nested
  // key is reported at its own object and not at the end of the document. The 5 given for `csp` is
  // byte 44.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{}", "missing field `identifier` at line 1 column 2"},
      {R"({"identifier":"a","app":{"trayIcon":{"id":"t"}}})",
       "missing field `iconPath` at line 1 column 46"},
      {R"({"identifier":"a","app":{"security":{"csp":5}}})",
       "invalid type: integer `5`, expected a string at line 1 column 44"},
      {R"({"identifier":"a","app":{"security":{"headers":"x"}}})",
       "invalid type: string \"x\", expected a map at line 1 column 50"},
      {R"({"identifier":"a","bundle":{"icon":"i"}})",
       "invalid type: string \"i\", expected a sequence at line 1 column 38"},
      {R"({"identifier":"a","app":{"withGlobalShell":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 48"},
      {R"({"identifier":"a","app":5})",
       "invalid type: integer `5`, expected struct AppSettings at line 1 column 25"},
      {R"({"identifier":"a","app":{"trayIcon":["t"]}})",
       "invalid length 1, expected struct TrayIconSettings with 4 elements at line 1 column 41"},
  };
  for (const auto& c : cases) {
    auto result = shell::read_shell_config(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().text(), c.expected);
  }
}
