// The application context's build-time data: the asset table, the icons and the package
// information.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/context/assets.hpp"
#include "app/context/embedded_data.hpp"
#include "app/context/icons.hpp"
#include "app/context/package.hpp"

namespace {

using app::context::AssetTable;
using app::context::SemVer;

// The script as it stands in the source tree.
std::string read_source_script() {
  // Binary mode keeps the bytes unchanged for the exact comparisons below. If the file cannot be
  // opened, the result is an empty string and not an error, so a caller has to check the size.
  std::ifstream in(std::filesystem::path(VEKK_SOURCE_DIR) / "resources" / "context" / "cli.js",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sha256_base64(std::string_view bytes) {
  // The deleter releases the checksum on every way out of the function.
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  // The length is passed explicitly, so a zero byte in the input does not end the hashing early.
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // Goes in as the size of the buffer and comes out as the number of bytes written, 32 for
  // SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &length);
  // Encodes the raw digest, not its hexadecimal text, as a content security policy hash source
  // requires. 32 bytes give 44 characters.
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(digest, length), &g_free);
  // The returned string copies the characters before `text` frees them.
  return text.get();
}

TEST(AssetTable, CliScriptIsTheSourceFileAndNothingElseIsFound) {
  const std::string source = read_source_script();
  // Without this stop, an unreadable source file would show up further down as a confusing content
  // mismatch.
  ASSERT_GT(source.size(), 100u) << "the source script could not be read";
  const AssetTable table = app::context::build_embedded_assets();
  EXPECT_EQ(table.size(), 1u);
  const auto script = table.lookup("/cli.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script, source);
  // Compressed in the program, not stored as it is.
  EXPECT_LT(vekk::embedded::context_cli_js_br().size(), source.size());

  // Paths match exactly: no case folding, no added or trimmed slash, no stripped query and no
  // trimmed space.
  for (const char* path :
       {"/cli.js/", "/CLI.js", "cli.js", "", "/", "/cli.js ", "//cli.js", "/cli.js?x=1", "/cli"}) {
    EXPECT_FALSE(table.lookup(path).has_value()) << path;
  }
  // Each lookup decompresses afresh, so a second one gives the same bytes.
  EXPECT_EQ(table.lookup("/cli.js"), script);
}

TEST(AssetTable, GlobalScriptHashIsTheScriptsSha256) {
  const AssetTable table = app::context::build_embedded_assets();
  ASSERT_EQ(table.global_csp_hashes().size(), 1u);
  const app::context::CspHash& hash = table.global_csp_hashes().front();
  EXPECT_EQ(hash.kind, app::context::CspHashKind::Script);
  // The opening quote and `sha256-` take 8 characters, the Base64 digest 44 and the closing quote
  // 1, which makes 53. The quotes are part of the value.
  ASSERT_EQ(hash.value.size(), 53u) << hash.value;
  EXPECT_EQ(hash.value.substr(0, 8), "'sha256-");
  EXPECT_EQ(hash.value.back(), '\'');
  // The hash covers the decompressed script, the bytes that `lookup` returns, so it has to change
  // whenever the script does.
  EXPECT_EQ(hash.value, "'sha256-" + sha256_base64(*table.lookup("/cli.js")) + "'");
}

TEST(AssetTable, DamagedStreamsFindNothing) {
  const std::string_view good = vekk::embedded::context_cli_js_br();
  // One byte short and, below, one byte too many: a stream counts only if it is complete and uses
  // up its whole input. Otherwise the lookup finds nothing, with no partial text returned, and the
  // intact entry beside it still works.
  const std::string truncated(good.substr(0, good.size() - 1));
  const std::string trailing = std::string(good) + "x";
  const std::string garbage = "this is not a Brotli stream at all";
  AssetTable::CompressedAssets assets{{"/good.js", good},
                                      {"/truncated.js", truncated},
                                      {"/trailing.js", trailing},
                                      {"/garbage.js", garbage},
                                      {"/empty.js", std::string_view{}}};
  const AssetTable table(std::move(assets), {});
  EXPECT_EQ(table.lookup("/good.js"), read_source_script());
  for (const char* path : {"/truncated.js", "/trailing.js", "/garbage.js", "/empty.js"}) {
    EXPECT_FALSE(table.lookup(path).has_value()) << path;
  }
  EXPECT_TRUE(table.global_csp_hashes().empty());
}

TEST(Icons, AreTwoDifferent512SquareRgbaImages) {
  const app::context::Image window = app::context::default_window_icon();
  const app::context::Image tray = app::context::tray_icon();
  for (const app::context::Image* image : {&window, &tray}) {
    EXPECT_EQ(image->width, 512u);
    EXPECT_EQ(image->height, 512u);
    // 512 × 512 pixels of 4 bytes each. The check has to stop the test, because `alpha` below
    // indexes the bytes without a bounds check.
    ASSERT_EQ(image->rgba.size(), 1'048'576u);
  }
  EXPECT_NE(window.rgba, tray.rgba);

  // Pixels are stored row by row with alpha as the fourth byte, so (256, 256) is at (256 × 512 +
  // 256) × 4 + 3 = 525315. The cast matters where `char` is signed, since 255 would otherwise read
  // as -1.
  const auto alpha = [](const app::context::Image& image, std::size_t x, std::size_t y) {
    return static_cast<unsigned char>(image.rgba[(y * image.width + x) * 4 + 3]);
  };
  // The window icon is a rounded square: clear corners, opaque middle.
  EXPECT_EQ(alpha(window, 0, 0), 0);
  EXPECT_EQ(alpha(window, 511, 511), 0);
  EXPECT_EQ(alpha(window, 256, 256), 255);
  EXPECT_EQ(alpha(window, 256, 470), 255);
  // The tray icon is a glyph on a clear background.
  EXPECT_EQ(alpha(tray, 0, 0), 0);
  EXPECT_EQ(alpha(tray, 256, 200), 255);

  // Both are referenced in place, not copied at each call.
  EXPECT_EQ(app::context::default_window_icon().rgba.data(), window.rgba.data());
}

TEST(SemVer, ParsesValidVersions) {
  // `pre` and `build` are expected without their leading `-` and `+`.
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  // Leading zeros are fine in build metadata (`001`) and in a pre-release identifier that contains
  // a letter (`0A`), and a lone `0` is a valid number. The last entry is the largest 64-bit
  // unsigned value.
  const Case cases[] = {
      {"1.0.0", 1, 0, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-alpha.1+build.5", 1, 2, 3, "alpha.1", "build.5"},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
      {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
      {"1.0.0-rc.1+build.1-2", 1, 0, 0, "rc.1", "build.1-2"},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    const auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build_metadata, c.build) << c.text;
    // Writing the parts back has to reproduce the input exactly, separators included.
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsMalformedVersions) {
  struct Case {
    const char* text;
    const char* message_part;  // what the error text must mention
  };
  // An unexpected printable character is quoted in the message, while a control or non-ASCII byte
  // appears in hexadecimal, so the newline is `0x0a`. 18446744073709551616 is one more than 64
  // bits can hold and must be refused, not wrapped to 0.
  const Case cases[] = {
      {"", "empty"},
      {"1", "end of input"},
      {"1.0", "end of input"},
      {"1.0.", "end of input"},
      {"01.0.0", "leading zero in major"},
      {"1.01.0", "leading zero in minor"},
      {"1.0.01", "leading zero in patch"},
      {"v1.0.0", "'v'"},
      {" 1.0.0", "' '"},
      {"1.0.0 ", "' '"},
      {"1.0.0\n", "0x0a"},
      {"1.0.0-", "empty identifier"},
      {"1.0.0+", "empty identifier"},
      {"1.0.0-01", "leading zero in pre-release"},
      {"1.0.0-alpha..1", "empty identifier"},
      {"1.0.0-alpha.", "empty identifier"},
      {"1.0.0-+build", "empty identifier"},
      {"1.0.0+.a", "empty identifier"},
      {"1.0.0-alpha_1", "'_'"},
      {"1.0.0+build+2", "'+'"},
      {"1.0.0-\xc3\xa9", "0xc3"},
      {"1.0.0.0", "'.'"},
      {"1.-1.0", "'-'"},
      {"1.0.0-beta.02", "leading zero"},
      {"18446744073709551616.0.0", "too large"},
      {"1.99999999999999999999.0", "too large"},
  };
  for (const Case& c : cases) {
    const auto v = SemVer::parse(c.text);
    ASSERT_FALSE(v.ok()) << '"' << c.text << "\" parsed as " << v->to_string();
    EXPECT_EQ(v.error().kind, shell::ErrorKind::InvalidInput);
    // Looks for a fragment only, so the wording around it may change.
    EXPECT_NE(v.error().text().find(c.message_part), std::string::npos)
        << '"' << c.text << "\": " << v.error().text();
  }
}

TEST(PackageInfo, NamesTheProductWithItsParsedVersion) {
  const auto info = app::context::package_info("Ombrel", "1.0.0");
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->name, "Ombrel");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(info->version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(info->crate_name, "vekk");
  EXPECT_FALSE(info->authors.empty());
  EXPECT_FALSE(info->description.empty());
  EXPECT_EQ(info->description.find('\n'), std::string::npos);

  // The version parser's own message has to come through to the caller.
  const auto bad_version = app::context::package_info("Ombrel", "1.0");
  ASSERT_FALSE(bad_version.ok());
  EXPECT_NE(bad_version.error().text().find("end of input"), std::string::npos);
  // An empty name is refused even when the version is valid.
  EXPECT_FALSE(app::context::package_info("", "1.0.0").ok());
}

}  // namespace
