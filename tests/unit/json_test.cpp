#include "shell/core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace json = shell::json;

namespace {

json::Value parse_ok(std::string_view text) {
  json::ParseOutcome outcome = json::parse(text);
  EXPECT_TRUE(outcome.ok()) << text << ": " << outcome.error.text();
  return outcome.ok() ? *outcome.value : json::Value();
}

std::string parse_error(std::string_view text) {
  json::ParseOutcome outcome = json::parse(text);
  return outcome.ok() ? "<parsed>" : outcome.error.text();
}

}  // namespace

TEST(JsonParse, KeepsMemberOrderDuplicatesAndNumberLiterals) {
  const json::Value v = parse_ok(R"({"b":1,"a":[1.50,-0,2e3],"b":"x","c":{}})");
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.members().size(), 4u);
  EXPECT_EQ(v.members()[0].key, "b");
  EXPECT_EQ(v.members()[1].key, "a");
  EXPECT_EQ(v.members()[2].key, "b");
  EXPECT_EQ(v.members()[3].key, "c");
  // find() answers with the first member of a repeated key.
  ASSERT_NE(v.find("b"), nullptr);
  EXPECT_TRUE(v.find("b")->is_number());
  EXPECT_EQ(v.find("missing"), nullptr);
  const auto& items = v.find("a")->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].number_text(), "1.50");
  EXPECT_EQ(items[1].number_text(), "-0");
  EXPECT_EQ(items[2].number_text(), "2e3");
  EXPECT_EQ(json::write(v), R"({"b":1,"a":[1.50,-0,2e3],"b":"x","c":{}})");
}

TEST(JsonParse, RecordsPositionsOfValuesAndKeys) {
  const std::string text = "{\n  \"key\": [true,\n    null],\n  \"s\": \"\xC3\xA9t\xC3\xA9\"\n}";
  const json::Value v = parse_ok(text);
  EXPECT_EQ(v.begin().line, 1u);
  EXPECT_EQ(v.begin().column, 1u);
  EXPECT_EQ(v.end().line, 5u);
  EXPECT_EQ(v.end().column, 2u);  // just past the closing brace
  const json::Member& key = v.members()[0];
  EXPECT_EQ(key.key_position.line, 2u);
  EXPECT_EQ(key.key_position.column, 3u);
  EXPECT_EQ(key.key_end.column, 8u);
  const json::Value& list = key.value;
  EXPECT_EQ(list.begin().line, 2u);
  EXPECT_EQ(list.begin().column, 10u);
  EXPECT_EQ(list.end().line, 3u);
  EXPECT_EQ(list.end().column, 10u);
  EXPECT_EQ(list.items()[1].begin().column, 5u);
  // Columns count bytes: the string's two-byte characters take two columns each.
  const json::Value& s = v.members()[1].value;
  EXPECT_EQ(s.as_string(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s.begin().column, 8u);
  EXPECT_EQ(s.end().column, 15u);
}

TEST(JsonParse, DecodesStringEscapes) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("x\u0000y")", std::string("x\0y", 3)},
      {"\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"", "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    const json::Value v = parse_ok(c.text);
    EXPECT_EQ(v.as_string(), c.expected) << c.text;
  }
}

// Text that a page cut in the middle of a surrogate pair (as "\u{1F600}".slice(0, 1) does) is
// sent by the engine's JSON serialiser as a lone surrogate escape; it reads as U+FFFD, as a
// browser's USVString has it, and the rest of the string stands.
TEST(JsonParse, ReadsLoneSurrogatesAsReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"("\ud83d")", fffd},
      {R"("\ude00")", fffd},
      {R"("a\ud83db")", "a" + fffd + "b"},
      {R"("\ud83d\u0041")", fffd + "A"},
      {R"("\ud83d\n")", fffd + "\n"},
      {R"("\ud83d\"")", fffd + "\""},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude00\ude00")", "\xF0\x9F\x98\x80" + fffd},
      {R"("\udbff\udfff\ud800")", "\xF4\x8F\xBF\xBF" + fffd},
  };
  for (const auto& c : cases) {
    const json::Value v = parse_ok(c.text);
    EXPECT_EQ(v.as_string(), c.expected) << c.text;
    // What was read is well-formed UTF-8 and writes back as it reads.
    EXPECT_EQ(parse_ok(json::write(v)).as_string(), c.expected) << c.text;
  }
  // In a key and deep inside a value alike, and the value's end is where the string ends.
  const json::Value v = parse_ok(R"({"\udc00":["\ud800"]})");
  EXPECT_EQ(v.members()[0].key, fffd);
  EXPECT_EQ(v.members()[0].value.items()[0].as_string(), fffd);
  EXPECT_EQ(v.members()[0].value.items()[0].end().column, 20u);
}

TEST(JsonParse, ReportsErrorsWithDescriptionAndPosition) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {R"({"a": })", "expected value at line 1 column 7"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      // After a lone high surrogate the next escape is read whole, so its faults stand.
      {R"("\ud800\u12G4")", "invalid escape at line 1 column 13"},
      {R"("\ud800\u12")", "EOF while parsing a string at line 1 column 12"},
      {R"("\ud800\x")", "invalid escape at line 1 column 9"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"{\n\"a\": \"x\ny\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 3 column 0"},
      {"[1,\n  2,\n  ]", "trailing comma at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.expected) << c.text;
}

TEST(JsonParse, RejectsInvalidUtf8InStrings) {
  const char* cases[] = {
      "\"\xFF\"",              // never valid
      "\"\x80\"",              // continuation byte alone
      "\"\xC0\xAF\"",          // overlong "/"
      "\"\xE0\x80\xAF\"",      // overlong, three bytes
      "\"\xED\xA0\x80\"",      // encoded surrogate U+D800
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xE2\x82\"",          // truncated sequence
  };
  for (const char* text : cases) {
    const std::string error = parse_error(text);
    EXPECT_EQ(error.rfind("invalid unicode code point at line 1 column 2", 0), 0u) << error;
  }
}

TEST(JsonParse, LimitsNestingDepth) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(json::parse(nested(128)).ok());
  EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 129");
  EXPECT_TRUE(json::parse(nested(3), 3).ok());
  EXPECT_FALSE(json::parse(nested(4), 3).ok());
  // Hostile depth fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 500'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonValue, NumberAccessors) {
  constexpr auto kNone = std::nullopt;
  const struct {
    const char* literal;
    bool integer;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    double d;
  } cases[] = {
      {"0", true, 0, 0u, 0.0},
      {"-0", true, 0, 0u, 0.0},
      {"42", true, 42, 42u, 42.0},
      {"-42", true, -42, kNone, -42.0},
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775808", true, kNone, 9223372036854775808u, 9223372036854775808.0},
      {"18446744073709551616", true, kNone, kNone, 18446744073709551616.0},
      {"-9223372036854775809", true, kNone, kNone, -9223372036854775809.0},
      {"1.0", false, kNone, kNone, 1.0},
      {"1e2", false, kNone, kNone, 100.0},
      {"-2.5E-3", false, kNone, kNone, -0.0025},
      {"1e-400", false, kNone, kNone, 0.0},
  };
  for (const auto& c : cases) {
    const json::Value v = parse_ok(c.literal);
    EXPECT_EQ(v.is_integer_literal(), c.integer) << c.literal;
    EXPECT_EQ(v.as_i64(), c.i64) << c.literal;
    EXPECT_EQ(v.as_u64(), c.u64) << c.literal;
    EXPECT_EQ(v.as_double(), c.d) << c.literal;
  }
  EXPECT_TRUE(std::signbit(parse_ok("-1e-400").as_double()));
}

TEST(JsonValue, DescribesValuesForErrorTexts) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"100.0", "floating point `100.0`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"-0.0", "floating point `-0.0`"},
      {R"("abc")", "string \"abc\""},
      {R"("a\"b\\c\nd")", "string \"a\\\"b\\\\c\\nd\""},
      {R"("\u001b")", "string \"\\u{1b}\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).describe(), c.expected) << c.text;
}

TEST(JsonWrite, QuotesStrings) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8", "\"\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::quote(c.text), c.expected);
    EXPECT_EQ(parse_ok(json::quote(c.text)).as_string(), c.text);
  }
}

TEST(JsonWrite, FormatsDoublesShortestWithFraction) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1200.0, "1200.0"},
      {1200.5, "1200.5"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e300, "1e300"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.expected) << c.value;
}

TEST(JsonWrite, FormattedDoublesReadBackExactly) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    double value;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = json::format_double(value);
    json::ParseOutcome parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    ASSERT_EQ(parsed.value->as_double(), value) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

TEST(JsonWrite, WritesCompactValues) {
  json::Value object = json::Value::object();
  object.push_member("n", json::Value::null());
  object.push_member("b", json::Value::boolean(false));
  object.push_member("i", json::Value::integer(-7));
  object.push_member("d", json::Value::number(2.0));
  object.push_member("nan", json::Value::number(std::nan("")));
  object.push_member("a", json::Value::array({json::Value::string("x"), json::Value::object()}));
  object.push_member("n", json::Value::string("again"));
  EXPECT_EQ(json::write(object),
            R"({"n":null,"b":false,"i":-7,"d":2.0,"nan":null,"a":["x",{}],"n":"again"})");
  const std::string spaced = "{ \"k\" : [ 1 , { \"z\" : \"\\u00e9\" } ] }";
  EXPECT_EQ(json::write(parse_ok(spaced)), "{\"k\":[1,{\"z\":\"\xC3\xA9\"}]}");
}
