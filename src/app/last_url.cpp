#include "app/last_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/window.hpp"
#include "shell/core/atomic_file.hpp"
#include "shell/core/text.hpp"
#include "shell/core/url.hpp"

namespace app::last_url {
namespace {

bool is_http(const shell::url::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

bool should_restore_last_url(const config::WindowConfig& window_config) {
  return window_config.restore_last_url && window_config.url_type == "web" &&
         !window_config.incognito;
}

std::optional<std::string> restore_last_url(const shell::AppHandle& app) {
  auto dir = app.path().app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "[Vekk] Could not locate the last URL: %s\n", dir.error().text().c_str());
    return std::nullopt;
  }
  std::filesystem::path path = *dir / kLastUrlFile;
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "[Vekk] Could not read the last URL: %s\n", text.c_str());
    return std::nullopt;
  };
  // Non-blocking, so that a FIFO put in the file's place cannot hold the start-up; the type
  // is checked on the open file, so that it cannot change between the check and the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) return fail(std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  const std::string too_long = "longer than " + std::to_string(kLastUrlLimit) + " bytes";
  if (std::uint64_t(info.st_size) > kLastUrlLimit) {
    ::close(fd);
    return fail(too_long);
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    text.append(chunk, std::size_t(n));
    // The file may grow after the size was read.
    if (text.size() > kLastUrlLimit) {
      ::close(fd);
      return fail(too_long);
    }
  }
  ::close(fd);
  if (!shell::text::is_valid_utf8(text)) {
    std::fputs("[Vekk] Could not read the last URL: stream did not contain valid UTF-8\n", stderr);
    return std::nullopt;
  }
  // The address is checked by parsing it, and loaded as the file has it: the parser's form
  // would decode and re-encode escapes that a signed address depends on.
  auto url = shell::url::Url::parse(text);
  if (!url || !is_http(*url)) return std::nullopt;
  return shell::url::strip_input(text);
}

void save_last_url(const shell::AppHandle& app) {
  auto window = app.get_webview_window(app::window::kMainLabel);
  if (!window) return;
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "[Vekk] Could not save the last URL: %s\n", text.c_str());
  };
  auto dir = app.path().app_data_dir();
  if (!dir) return fail(dir.error().text());
  std::filesystem::path path = *dir / kLastUrlFile;
  auto current = window->url();
  if (!current) return fail(current.error().text());
  // Stored as the engine reports it, escapes and all; the parser only decides whether it is an
  // http or https address.
  auto url = shell::url::Url::parse(*current);
  if (!url || !is_http(*url)) return;
  const std::string text = shell::url::strip_input(*current);
  if (text.size() > kLastUrlLimit)
    return fail("the address is longer than " + std::to_string(kLastUrlLimit) + " bytes");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  // Through a temporary file and a rename, so that a crash during the write never leaves a
  // truncated URL behind.
  const shell::files::AtomicWrite how{".tmp-XXXXXX", 0600, 0644};
  if (auto status = shell::files::write_atomically(path.string(), text, how); !status)
    fail(status.error().text());
}

}  // namespace app::last_url
