// The URL parser and the URL pattern matcher. The input is an address, a newline, and a text
// that is both a reference resolved against the address and a capability's URL pattern.
#include "shell/core/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core/url_pattern.hpp"

namespace {

// A serialised URL reads back to itself.
void check_stable(const shell::url::Url& url) {
  auto again = shell::url::Url::parse(url.serialize());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->serialize() == url.serialize());
  FUZZ_CHECK(again->origin().ascii_serialization() == url.origin().ascii_serialization());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view address = input.substr(0, newline);
  const std::string_view second =
      newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  auto url = shell::url::Url::parse(address);
  auto pattern = shell::url_pattern::UrlPattern::parse(second);
  if (!pattern) FUZZ_CHECK(!pattern.error().text().empty());
  if (url) {
    check_stable(*url);
    auto joined = url->join(second);
    if (joined) {
      check_stable(*joined);
      if (pattern) (void)pattern->matches(*joined);
    }
    if (pattern) (void)pattern->matches(*url);
  }
  // The pattern's own text as an address: how capabilities are usually written.
  if (auto as_url = shell::url::Url::parse(second); as_url && pattern) {
    check_stable(*as_url);
    (void)pattern->matches(*as_url);
  }
  return 0;
}
