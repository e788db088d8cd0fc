/*
 * Checks how JSON command arguments become typed values, and the exact error texts when they do
 * not fit. The tests parse a text and pass it to a reader with the command and key names, then
 * compare the fields or the message. A record may come as an object or as an array in field order,
 * while scalars are read one key at a time. One test covers the other direction, writing a
 * notification outcome as JSON.
 */
#include "app/command_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/core/args.hpp"
#include "shell/core/json.hpp"

using app::records::DownloadFileParams;
using app::records::NotificationOutcome;
using app::records::NotificationParams;
namespace args = shell::args;
namespace json = shell::json;

namespace {

// Bad JSON marks the test as failed but still returns a default value, so the outcome's value is
// dereferenced only when parsing succeeded.
json::Value parse(std::string_view text) {
  json::ParseOutcome outcome = json::parse(text);
  EXPECT_TRUE(outcome.ok()) << text << ": " << outcome.error.text();
  return outcome.ok() ? *outcome.value : json::Value();
}

// Turns success into "<ok>", which equals none of the expected messages. An unexpected success
// then shows as an ordinary mismatch, and error() is called only on a failed result.
template <typename T>
std::string error_of(const shell::Result<T>& result) {
  return result.ok() ? "<ok>" : result.error().text();
}

}  // namespace

TEST(DownloadFileParams, ReadsObjectAndArrayForms) {
  // url and filename are the same in each row, so only the three optional fields vary. A null and
  // an absent key both read as no value, while an empty string is kept as a value. In an object
  // the order is free and unknown keys such as tag are skipped; an array goes by position: url,
  // filename, language, user_agent, page_url.
  const struct {
    const char* args;
    std::optional<std::string> language;
    std::optional<std::string> user_agent;
    std::optional<std::string> page_url;
  } cases[] = {
      {R"({"params":{"url":"https://a.test/f","filename":"f.txt"}})", {}, {}, {}},
      {R"({"params":{"url":"https://a.test/f","filename":"f.txt","language":null,)"
       R"("user_agent":null,"page_url":null}})",
       {},
       {},
       {}},
      {R"({"other":1,"params":{"page_url":"https://a.test/","filename":"f.txt","tag":{},)"
       R"("url":"https://a.test/f","language":"zh-CN","user_agent":""}})",
       "zh-CN", "", "https://a.test/"},
      {R"({"params":["https://a.test/f","f.txt",null,null,null]})", {}, {}, {}},
      {R"({"params":["https://a.test/f","f.txt","en","UA",null]})", "en", "UA", {}},
  };
  for (const auto& c : cases) {
    auto params = args::get_record<DownloadFileParams>(parse(c.args), "download_file", "params");
    ASSERT_TRUE(params.ok()) << c.args << ": " << params.error().text();
    EXPECT_EQ(params->url, "https://a.test/f");
    EXPECT_EQ(params->filename, "f.txt");
    EXPECT_EQ(params->language, c.language) << c.args;
    EXPECT_EQ(params->user_agent, c.user_agent) << c.args;
    EXPECT_EQ(params->page_url, c.page_url) << c.args;
  }
}

TEST(DownloadFileParams, RejectsMalformedArguments) {
  // Errors inside the record carry this prefix. The last two rows lack it because the key itself
  // is not found; keys are compared with case, so "Params" does not count as params.
  const std::string prefix = "invalid args `params` for command `download_file`: ";
  // A wrong type is reported before missing fields: with only language 5 present, the message is
  // about the integer and not about url. Missing fields are named in field order, so an empty
  // object reports url. A repeated key is an error even when both values are equal, so the parsed
  // object must keep both members. An array needs all five positions, with null for an unset
  // option: two or four elements are too few and six too many.
  const struct {
    const char* args;
    std::string expected;
  } cases[] = {
      {R"({"params":{"url":"u"}})", prefix + "missing field `filename`"},
      {R"({"params":{}})", prefix + "missing field `url`"},
      {R"({"params":{"language":5}})", prefix + "invalid type: integer `5`, expected a string"},
      {R"({"params":{"url":"u","url":"u","filename":"f"}})", prefix + "duplicate field `url`"},
      {R"({"params":["u","f"]})",
       prefix + "invalid length 2, expected struct DownloadFileParams with 5 elements"},
      {R"({"params":["u","f",null,null]})",
       prefix + "invalid length 4, expected struct DownloadFileParams with 5 elements"},
      {R"({"params":["u","f",null,null,null,null]})",
       prefix + "invalid length 6, expected fewer elements in array"},
      {R"({"params":[1,"f",null,null,null]})",
       prefix + "invalid type: integer `1`, expected a string"},
      {R"({"params":"https://a.test/f"})",
       prefix + "invalid type: string \"https://a.test/f\", expected struct DownloadFileParams"},
      {R"({"params":null})", prefix + "invalid type: null, expected struct DownloadFileParams"},
      {R"({"params":{"url":true,"filename":"f"}})",
       prefix + "invalid type: boolean `true`, expected a string"},
      {R"({"Params":{"url":"u","filename":"f"}})",
       "command download_file missing required key params"},
      {R"({})", "command download_file missing required key params"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        error_of(args::get_record<DownloadFileParams>(parse(c.args), "download_file", "params")),
        c.expected)
        << c.args;
  }
}

TEST(NotificationParams, ReadsAndRejects) {
  // Empty strings satisfy the required fields, the unknown members tag and data are skipped, and
  // silent is false when left out.
  auto object = args::get_record<NotificationParams>(
      parse(R"({"params":{"id":"","title":"T","body":"","icon":"","tag":"x","data":[1]}})"),
      "send_notification", "params");
  ASSERT_TRUE(object.ok()) << object.error().text();
  EXPECT_EQ(object->id, "");
  EXPECT_EQ(object->title, "T");
  EXPECT_FALSE(object->silent);

  // Unlike the download record, this array may stop before its last position: four elements are
  // enough, and silent then stays false.
  auto array = args::get_record<NotificationParams>(parse(R"({"params":["n1","T","B","I"]})"),
                                                    "send_notification", "params");
  ASSERT_TRUE(array.ok()) << array.error().text();
  EXPECT_EQ(array->id, "n1");
  EXPECT_EQ(array->icon, "I");
  EXPECT_FALSE(array->silent);

  auto silent = args::get_record<NotificationParams>(parse(R"({"params":["n1","T","B","I",true]})"),
                                                     "send_notification", "params");
  ASSERT_TRUE(silent.ok());
  EXPECT_TRUE(silent->silent);

  const std::string prefix = "invalid args `params` for command `send_notification`: ";
  // silent may be left out but may not be null, unlike the optional strings of a download. Missing
  // fields again go by field order: with only icon and body given, id is named. The length message
  // speaks of 5 elements even though an array of 4 is accepted.
  const struct {
    const char* args;
    std::string expected;
  } cases[] = {
      {R"({"params":{"id":"a","title":"t","body":"b"}})", prefix + "missing field `icon`"},
      {R"({"params":{"icon":"","body":"b"}})", prefix + "missing field `id`"},
      {R"({"params":{"id":"a","title":"t","body":"b","icon":"","silent":1}})",
       prefix + "invalid type: integer `1`, expected a boolean"},
      {R"({"params":{"id":"a","title":"t","body":"b","icon":"","silent":null}})",
       prefix + "invalid type: null, expected a boolean"},
      // The first error in member order is the one reported.
      {R"({"params":{"silent":"x","id":5}})",
       prefix + "invalid type: string \"x\", expected a boolean"},
      {R"({"params":{"id":"a","id":"b"}})", prefix + "duplicate field `id`"},
      {R"({"params":["a","t","b"]})",
       prefix + "invalid length 3, expected struct NotificationParams with 5 elements"},
      {R"({"params":["a","t","b","i",false,null]})",
       prefix + "invalid length 6, expected fewer elements in array"},
      {R"({"params":42})",
       prefix + "invalid type: integer `42`, expected struct NotificationParams"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(args::get_record<NotificationParams>(parse(c.args), "send_notification",
                                                            "params")),
              c.expected)
        << c.args;
  }
}

TEST(NotificationOutcome, WritesTheThreeReplies) {
  using app::records::write_notification_outcome;
  // The initializer gives nativeClick first, then suppressed. The whole text is compared, so key
  // order and the lack of spaces are fixed too.
  EXPECT_EQ(write_notification_outcome({true, false}),
            R"({"nativeClick":true,"suppressed":false})");
  EXPECT_EQ(write_notification_outcome({false, true}),
            R"({"nativeClick":false,"suppressed":true})");
  EXPECT_EQ(write_notification_outcome({false, false}),
            R"({"nativeClick":false,"suppressed":false})");
}

TEST(CommandArgs, ScalarParameters) {
  // One object serves all the readers below, with values at and just past their limits: 255 and
  // 256 for u8, exactly INT64_MIN under neg, and one more than INT64_MAX under big.
  const json::Value a =
      parse(R"({"mode":"dark","percent":"100%","red":256,"green":-1,"blue":12.5,"ok":0,"max":255,)"
            R"("count":null,"big":9223372036854775808,"neg":-9223372036854775808,"f":1,"s":"x",)"
            R"("e":1e2})");
  EXPECT_EQ(*args::get_string(a, "update_theme_mode", "mode"), "dark");
  // For a required string an absent key and a null are different errors: the first is a missing
  // key, the second a wrong type.
  EXPECT_EQ(error_of(args::get_string(a, "close_notification", "id")),
            "command close_notification missing required key id");
  EXPECT_EQ(error_of(args::get_string(a, "c", "count")),
            "invalid args `count` for command `c`: invalid type: null, expected a string");

  // An integer is accepted where a floating-point number is wanted, but a string is not converted,
  // even if it starts with digits.
  EXPECT_EQ(*args::get_f64(a, "set_zoom", "f"), 1.0);
  EXPECT_EQ(*args::get_f64(a, "set_zoom", "blue"), 12.5);
  EXPECT_EQ(error_of(args::get_f64(a, "set_zoom", "percent")),
            "invalid args `percent` for command `set_zoom`: invalid type: string \"100%\", "
            "expected f64");

  EXPECT_EQ(*args::get_u8(a, "set_title_bar_color", "ok"), 0);
  EXPECT_EQ(*args::get_u8(a, "set_title_bar_color", "max"), 255);
  // An integer outside 0 to 255 is an invalid value, whereas a floating-point number is an invalid
  // type. The notation decides, not the amount: 1e2 is whole and in range, yet it is refused and
  // shown as 100.0.
  const struct {
    const char* key;
    const char* reason;
  } bytes[] = {
      {"red", "invalid value: integer `256`, expected u8"},
      {"green", "invalid value: integer `-1`, expected u8"},
      {"blue", "invalid type: floating point `12.5`, expected u8"},
      {"e", "invalid type: floating point `100.0`, expected u8"},
  };
  for (const auto& b : bytes) {
    EXPECT_EQ(
        error_of(args::get_u8(a, "set_title_bar_color", b.key)),
        std::string("invalid args `") + b.key + "` for command `set_title_bar_color`: " + b.reason);
  }

  EXPECT_EQ(*args::get_i64(a, "c", "neg"), INT64_MIN);
  // The message still calls it an integer, so the parser keeps a number above INT64_MAX as one and
  // leaves the range check to the reader.
  EXPECT_EQ(error_of(args::get_i64(a, "c", "big")),
            "invalid args `big` for command `c`: invalid value: integer `9223372036854775808`, "
            "expected i64");
  EXPECT_EQ(error_of(args::get_i64(a, "c", "absent")), "command c missing required key absent");

  // The star opens the result, and what is compared is the optional inside it: null and an absent
  // key both succeed with no value.
  EXPECT_EQ(*args::get_optional_i64(a, "set_dock_badge", "count"), std::nullopt);
  EXPECT_EQ(*args::get_optional_i64(a, "set_dock_badge", "absent"), std::nullopt);
  EXPECT_EQ(*args::get_optional_i64(a, "set_dock_badge", "max"), 255);
  // Optional covers only null and absence; a value of the wrong type is still an error.
  EXPECT_EQ(error_of(args::get_optional_i64(a, "set_dock_badge", "s")),
            "invalid args `s` for command `set_dock_badge`: invalid type: string \"x\", expected "
            "i64");

  EXPECT_EQ(*args::get_optional_string(a, "set_dock_badge_label", "count"), std::nullopt);
  EXPECT_EQ(*args::get_optional_string(a, "set_dock_badge_label", "absent"), std::nullopt);
  EXPECT_EQ(*args::get_optional_string(a, "set_dock_badge_label", "s"), "x");
  // A number is not turned into text for a string parameter.
  EXPECT_EQ(error_of(args::get_optional_string(a, "set_dock_badge_label", "max")),
            "invalid args `max` for command `set_dock_badge_label`: invalid type: integer `255`, "
            "expected a string");

  // An argument value that is not an object has no keys at all.
  EXPECT_EQ(error_of(args::get_string(parse("[]"), "c", "k")), "command c missing required key k");
}
