#include "app/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "app/download_files.hpp"
#include "app/download_request.hpp"
#include "app/download_reserve.hpp"
#include "shell/core/args.hpp"
#include "shell/core/atomic_file.hpp"
#include "shell/core/runtime.hpp"
#include "shell/core/text.hpp"
#include "shell/core/url.hpp"
#include "shell/http/status.hpp"

namespace app::download {
namespace {

constexpr int kMaxRedirects = 10;
// Downloads that run at once, each on a thread of its own with its connection and its file; the
// others wait in order, holding neither, up to a bound beyond which a call is refused.
constexpr std::size_t kMaxRunning = 64;
constexpr std::size_t kMaxWaiting = 4096;
// A server that cannot be reached, or that stops sending, ends the download instead of holding
// it for ever; a download that keeps receiving may take as long as it needs.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kStallLimit{60};

// Tests shorten the limits through the environment; a value that is not a positive number of
// milliseconds below the program's own limit leaves that limit as it is.
std::chrono::milliseconds limit_from_environment(const char* name,
                                                 std::chrono::milliseconds limit) {
  const char* text = std::getenv(name);
  if (!text || !*text) return limit;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value <= 0 || value >= limit.count()) return limit;
  return std::chrono::milliseconds(value);
}

// A limit of the client that ran out is told as "Download failed: " and the client's text ("the
// server did not answer", "the server stopped sending"); any other error keeps `text`.
std::string failure_text(const shell::Error& error, std::string text) {
  if (error.kind == shell::ErrorKind::TimedOut) return "Download failed: " + error.text();
  return text;
}

std::string os_error_text(int error) { return std::generic_category().message(error); }

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The toasts of one download, in the page's language (or the process locale's).
struct Toasts {
  const shell::WebviewWindow& window;
  const std::optional<std::string>& language;
  void show(DownloadMessageKind kind) const {
    download::show_toast(window, download::get_download_message_with_lang(kind, language));
  }
};

// A failure of the download with the toast that goes with it (none for some).
struct Failure {
  std::string text;
  std::optional<DownloadMessageKind> toast;
};

// Steps 8 and 9: requests until a final answer, following redirects itself.
shell::Result<shell::http::Response> fetch(const shell::WebviewWindow& window,
                                           const shell::http::Client& client,
                                           const records::DownloadFileParams& params,
                                           shell::url::Url current,
                                           std::optional<std::string> referer_source) {
  int redirects = 0;
  for (;;) {
    if (current.scheme() != "http" && current.scheme() != "https")
      return shell::Error(shell::ErrorKind::InvalidInput, "Downloads require an HTTP(S) URL");
    HeaderMap headers = build_download_headers(cookie_header_for_url(window, current),
                                               params.user_agent, referer_source, current);
    referer_source.reset();
    for (const auto& [name, value] : headers)
      if (name == "Referer" && is_visible_ascii(value)) referer_source = value;

    auto response = client.get(current.serialize(), headers);
    if (!response) return std::move(response).error();
    auto location = response->header("Location");
    if (!is_redirect(response->status()) || !location) return response;

    if (redirects == kMaxRedirects)
      return shell::Error(shell::ErrorKind::Other, "Download exceeded 10 redirects");
    if (!is_visible_ascii(*location))
      return shell::Error(shell::ErrorKind::InvalidData,
                          "Invalid download redirect: failed to convert header to a str");
    auto next = current.join(*location);
    if (!next)
      return shell::Error(shell::ErrorKind::InvalidData,
                          "Invalid download redirect: " + next.error().text());
    current = std::move(*next);
    ++redirects;
  }
}

// Steps 11 to 13: the body into the temporary file, chunk by chunk, then flushed and given its
// final name; a failure, or the quit, removes the file.
std::optional<Failure> save_body(shell::http::Response& response,
                                 download::Reservation& reservation) {
  std::optional<Failure> failure;
  // Each piece is written before the next one is read.
  auto read = response.stream([&](std::string_view chunk) {
    if (download::ended()) return false;
    if (int error = shell::files::write_all(reservation.fd, chunk)) {
      failure = Failure{"Failed to write chunk: " + os_error_text(error),
                        DownloadMessageKind::CannotSave};
      return false;
    }
    return true;
  });
  if (read && !failure && download::ended())
    failure = Failure{"Failed to get chunk: the program is quitting", std::nullopt};
  // A server that stopped sending is a failure the user is told of; a broken connection keeps
  // the client's text, as before.
  if (!read && !failure && read.error().kind == shell::ErrorKind::TimedOut)
    failure = Failure{failure_text(read.error(), read.error().text()), DownloadMessageKind::Failed};
  if (!read && !failure)
    failure = Failure{"Failed to get chunk: " + read.error().text(), std::nullopt};
  if (failure) {
    download::discard(reservation);
    return failure;
  }
  auto completed = download::complete(reservation);
  if (!completed)
    return Failure{"Failed to finish writing file: " + completed.error().text(),
                   DownloadMessageKind::CannotSave};
  return std::nullopt;
}

shell::runtime::ThreadQueue& download_queue() {
  static auto* queue = new shell::runtime::ThreadQueue(kMaxRunning, kMaxWaiting);
  return *queue;
}

}  // namespace

shell::Result<std::shared_ptr<shell::http::Client>> download_client() {
  static std::once_flag once;
  static std::optional<shell::Result<std::shared_ptr<shell::http::Client>>> stored;
  std::call_once(once, [] {
    shell::http::Limits limits{
        limit_from_environment("VEKK_TEST_DOWNLOAD_CONNECT_LIMIT_MS", kConnectLimit),
        limit_from_environment("VEKK_TEST_DOWNLOAD_STALL_LIMIT_MS", kStallLimit)};
    auto client = shell::http::Client::create(limits);
    if (client) {
      stored.emplace(std::move(*client));
    } else {
      stored.emplace(
          shell::Error(shell::ErrorKind::Other,
                       "Failed to build download HTTP client: " + client.error().text()));
    }
  });
  return *stored;
}

std::string status_with_reason(int status) {
  auto reason = shell::http::reason_phrase(status);
  return std::to_string(status) + " " + std::string(reason.value_or("<unknown status code>"));
}

std::optional<std::string> download_file(const shell::WebviewWindow& window,
                                         const shell::AppHandle& app,
                                         const records::DownloadFileParams& params) {
  Toasts toasts{window, params.language};
  toasts.show(DownloadMessageKind::Start);

  auto folder = download::get_download_dir(app);
  if (!folder) {
    toasts.show(DownloadMessageKind::CannotSave);
    return folder.error().text();
  }
  std::string target = (*folder / download::sanitize_download_filename(params.filename)).string();
  if (!shell::text::is_valid_utf8(target)) return std::string("Invalid output path");

  auto url = shell::url::Url::parse(params.url);
  if (!url) return "Invalid URL: " + url.error().text();

  std::optional<shell::url::Url> webview_url;
  if (auto current = window.url()) {
    if (auto parsed = shell::url::Url::parse(*current)) webview_url = std::move(*parsed);
  }
  std::optional<std::string> referer_source = trusted_page_url(
      params.page_url ? std::optional<std::string_view>(*params.page_url) : std::nullopt,
      webview_url);

  auto client = download_client();
  if (!client) {
    toasts.show(DownloadMessageKind::Failed);
    return client.error().text();
  }

  auto response = fetch(window, **client, params, std::move(*url), std::move(referer_source));
  if (!response) {
    toasts.show(DownloadMessageKind::Failed);
    return failure_text(response.error(), response.error().text());
  }
  if (response->status() < 200 || response->status() > 299) {
    toasts.show(DownloadMessageKind::Failed);
    return "Download failed with HTTP status " + status_with_reason(response->status());
  }

  // The free name is reserved by creating its temporary file exclusively: a name that another
  // download took since the check moves on to the next.
  if (target.find('\0') != std::string::npos) {
    toasts.show(DownloadMessageKind::CannotSave);
    return std::string("Failed to create file: file name contained an unexpected NUL byte");
  }
  auto reserved = download::reserve(target, download::Writer::Program);
  if (!reserved) {
    toasts.show(DownloadMessageKind::CannotSave);
    return "Failed to create file: " + reserved.error().text();
  }

  if (auto failure = save_body(*response, *reserved)) {
    if (failure->toast) toasts.show(*failure->toast);
    return failure->text;
  }
  toasts.show(DownloadMessageKind::Success);
  return std::nullopt;
}

void run_download_file(shell::Invocation& call) {
  // The call is shared so that it can still be answered when it cannot be queued.
  auto shared = std::make_shared<shell::Invocation>(std::move(call));
  auto queued = download_queue().push([shared] {
    shell::Invocation& queued_call = *shared;
    auto params = shell::args::get_record<records::DownloadFileParams>(
        queued_call.args(), queued_call.command(), "params");
    if (!params) {
      queued_call.reject(params.error().text());
      return;
    }
    if (auto error = download_file(queued_call.window(), queued_call.app(), *params)) {
      queued_call.reject(*error);
    } else {
      queued_call.resolve_null();
    }
  });
  if (!queued) shared->reject("Failed to start download_file: " + queued.error().text());
}

void end_downloads() {
  download_queue().close();
  download::end_all();
}

}  // namespace app::download
