#include "shell/http/client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "shell/core/guard.hpp"

namespace shell::http {

namespace {

// libcurl is loaded by the first client, not with the program: it and the libraries it needs
// (TLS, SSH, LDAP and more) would otherwise be mapped and bound before every start, on the way to
// the first window, for downloads that most runs never make. The functions the client calls:
#define VEKK_CURL_FUNCTIONS(X) \
  X(global_init)               \
  X(easy_init)                 \
  X(easy_cleanup)              \
  X(easy_pause)                \
  X(easy_setopt)               \
  X(easy_strerror)             \
  X(multi_init)                \
  X(multi_cleanup)             \
  X(multi_add_handle)          \
  X(multi_remove_handle)       \
  X(multi_perform)             \
  X(multi_poll)                \
  X(multi_info_read)           \
  X(multi_strerror)            \
  X(share_init)                \
  X(share_cleanup)             \
  X(share_setopt)              \
  X(slist_append)              \
  X(slist_free_all)

struct Curl {
#define VEKK_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  VEKK_CURL_FUNCTIONS(VEKK_CURL_POINTER)
#undef VEKK_CURL_POINTER
};

// The loaded library's functions, set by load_curl; only code reached through a created client
// calls them.
Curl& curl() {
  static Curl table;
  return table;
}

// Loads libcurl and initialises it, once for the process; the reason it cannot be, or nothing.
const std::optional<std::string>& load_curl() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::string("cannot load libcurl: ") + dlerror();
    Curl& table = curl();
#define VEKK_CURL_RESOLVE(name)                                                       \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, "curl_" #name)); \
  if (!table.name) return std::string("libcurl lacks curl_" #name);
    VEKK_CURL_FUNCTIONS(VEKK_CURL_RESOLVE)
#undef VEKK_CURL_RESOLVE
    if (CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
      return std::string(table.easy_strerror(code));
    return std::nullopt;
  }();
  return failure;
}

}  // namespace

// What every request of one client shares: connections, DNS answers and TLS sessions, each
// behind its own lock, since requests run on many threads at once.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (share) curl().share_cleanup(share);
  }
};

namespace {

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
  static_cast<Client::Shared*>(user)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) noexcept {
  static_cast<Client::Shared*>(user)->locks[data].unlock();
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The proxy the desktop names for `url`; none for a direct connection (libcurl then still honours
// the standard environment variables, as GIO's own resolver does when it has no settings).
std::optional<std::string> desktop_proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (!resolver) return std::nullopt;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, nullptr);
  std::optional<std::string> proxy;
  if (proxies && proxies[0] && std::strcmp(proxies[0], "direct://") != 0) proxy = proxies[0];
  g_strfreev(proxies);
  return proxy;
}

}  // namespace

using Clock = std::chrono::steady_clock;

struct ResponseState {
  std::shared_ptr<Client::Shared> shared;  // the share outlives every handle that uses it
  Limits limits;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  int status = 0;
  Headers headers;
  bool head_done = false;
  bool finished = false;
  CURLcode result = CURLE_OK;

  std::string chunk;    // a piece that arrived with the head, before the reader
  bool paused = false;  // libcurl holds a piece back until that one is taken
  const std::function<bool(std::string_view)>* sink = nullptr;  // borrowed, during stream()
  bool sink_stopped = false;

  // The stall limit counts from the connection (or the last byte) on, never before it.
  bool connected = false;
  Clock::time_point last_byte = Clock::now();

  ~ResponseState() {
    if (multi && easy) curl().multi_remove_handle(multi, easy);
    if (easy) curl().easy_cleanup(easy);
    if (multi) curl().multi_cleanup(multi);
    if (request_headers) curl().slist_free_all(request_headers);
  }

  // The connect limit is the only libcurl timeout that is set, so a timeout is always that one.
  Error transfer_error(CURLcode code, const std::string& prefix = {}) const {
    if (code == CURLE_OPERATION_TIMEDOUT) return Error(ErrorKind::TimedOut, kNoAnswerText);
    return Error(ErrorKind::Io, prefix + error_text(code));
  }

  bool stalled(Clock::time_point now) const { return connected && now - last_byte >= limits.stall; }

  std::string error_text(CURLcode code) const {
    std::string text = curl().easy_strerror(code);
    if (error[0]) text += std::string(" (") + std::string(trim(error)) + ")";
    return text;
  }

  // Drives the transfer on this thread until `done` holds or the transfer ends.
  Status pump(const std::function<bool()>& done) {
    while (!done() && !finished) {
      int running = 0;
      CURLMcode code = curl().multi_perform(multi, &running);
      if (code != CURLM_OK) return Error(ErrorKind::Io, curl().multi_strerror(code));
      int queued = 0;
      while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          finished = true;
          result = message->data.result;
        }
      }
      if (done() || finished) break;
      auto now = Clock::now();
      if (stalled(now)) return Error(ErrorKind::TimedOut, kStalledText);
      // Wake at the latest when the stall limit would run out, to end the transfer then.
      auto wait = std::chrono::milliseconds(1000);
      if (connected)
        wait =
            std::clamp(std::chrono::ceil<std::chrono::milliseconds>(last_byte + limits.stall - now),
                       std::chrono::milliseconds(1), wait);
      code = curl().multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
      if (code != CURLM_OK) return Error(ErrorKind::Io, curl().multi_strerror(code));
    }
    return {};
  }

  // Called once the connection is made, before the request goes out (also on a reused one).
  static int on_connected(void* user, char*, char*, int, int) noexcept {
    auto* self = static_cast<ResponseState*>(user);
    self->connected = true;
    self->last_byte = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* self = static_cast<ResponseState*>(user);
    self->last_byte = Clock::now();
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new head (after an interim 1xx answer): only the last one counts.
      self->headers.clear();
      std::size_t space = line.find(' ');
      std::string code =
          space == std::string_view::npos ? "" : std::string(line.substr(space + 1, 3));
      self->status = std::atoi(code.c_str());
    } else if (trim(line).empty()) {
      if (self->status >= 200) self->head_done = true;
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      self->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* self = static_cast<ResponseState*>(user);
    if (size * count == 0) return 0;
    self->last_byte = Clock::now();
    if (self->sink) {
      bool go_on = false;
      guarded("The response body's reader",
              [&] { go_on = (*self->sink)(std::string_view(data, size * count)); });
      // Time the sink took (a slow disk) is not the server's.
      self->last_byte = Clock::now();
      if (go_on) return size * count;
      self->sink_stopped = true;
      return 0;  // libcurl ends the transfer
    }
    // Before the reader is there (the body started with the head): one piece is kept, the next
    // waits inside libcurl.
    if (!self->chunk.empty()) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->chunk.assign(data, size * count);
    return size * count;
  }
};

Response::Response(std::unique_ptr<ResponseState> state) : state_(std::move(state)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const noexcept { return state_->status; }

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : state_->headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

Status Response::stream(const std::function<bool(std::string_view)>& sink) {
  ResponseState& s = *state_;
  // A piece that came with the head is handed over first.
  if (!s.chunk.empty()) {
    bool go_on = sink(s.chunk);
    s.chunk.clear();
    s.chunk.shrink_to_fit();
    if (!go_on) return {};
  }
  s.sink = &sink;
  // The time between the head and the reader was ours, not the server's.
  s.last_byte = Clock::now();
  if (s.paused) {
    s.paused = false;
    curl().easy_pause(s.easy, CURLPAUSE_CONT);  // hands the held piece to the sink at once
  }
  auto status = s.pump([&] { return s.sink_stopped; });
  s.sink = nullptr;
  if (!status) return status;
  if (s.sink_stopped) return {};
  if (s.result != CURLE_OK) return s.transfer_error(s.result);
  return {};
}

Client::~Client() = default;

Result<std::shared_ptr<Client>> Client::create(Limits limits) {
  if (const auto& failure = load_curl()) return Error(ErrorKind::Other, *failure);

  auto shared = std::make_shared<Shared>();
  shared->share = curl().share_init();
  if (!shared->share) return Error(ErrorKind::Other, "cannot create a connection cache");
  curl().share_setopt(shared->share, CURLSHOPT_LOCKFUNC, lock_shared);
  curl().share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
  curl().share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (curl_lock_data data :
       {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
    curl().share_setopt(shared->share, CURLSHOPT_SHARE, data);
  return std::shared_ptr<Client>(new Client(std::move(shared), limits));
}

Result<Response> Client::get(const std::string& url, const Headers& headers) const {
  auto state = std::make_unique<ResponseState>();
  ResponseState& s = *state;
  s.shared = shared_;
  s.limits = limits_;
  s.multi = curl().multi_init();
  s.easy = curl().easy_init();
  if (!s.multi || !s.easy) return Error(ErrorKind::Other, "cannot create an HTTP request");

  bool has_accept = false;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's form for a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    s.request_headers = curl().slist_append(s.request_headers, line.c_str());
    if (equal_ignoring_case(name, "Accept")) has_accept = true;
  }
  // libcurl would add "Accept: */*" of its own; the request carries only the headers given.
  if (!has_accept) s.request_headers = curl().slist_append(s.request_headers, "Accept:");

  CURL* easy = s.easy;
  curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, s.request_headers);
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, s.error);
  curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ResponseState::on_header);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, &s);
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ResponseState::on_body);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, &s);
  curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connect.count()));
  curl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, &ResponseState::on_connected);
  curl().easy_setopt(easy, CURLOPT_PREREQDATA, &s);
  if (auto proxy = desktop_proxy_for(url)) curl().easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
  curl().multi_add_handle(s.multi, easy);

  if (auto status = s.pump([&] { return s.head_done; }); !status) return std::move(status).error();
  if (!s.head_done) {
    CURLcode code = s.finished && s.result != CURLE_OK ? s.result : CURLE_GOT_NOTHING;
    return s.transfer_error(code, "error sending request for url (" + url + "): ");
  }
  return Response(std::move(state));
}

}  // namespace shell::http
