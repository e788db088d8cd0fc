// An HTTP client for fetching files outside the web views (libcurl). It sends exactly the
// headers it is given (no Referer, no User-Agent, no Accept of its own), never follows a
// redirect and keeps no cookies. It limits how long a connection may take to be made and how
// long a transfer may go without a byte, never a transfer's whole duration. The proxy of each
// request is the desktop's (GIO's default proxy resolver, which also reads the standard
// environment variables). Requests run on the calling thread, which they hold until the server
// answers: run them on threads of their own, never on a shared pool. One client serves any
// number of threads at once and shares connections, DNS answers and TLS sessions between them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/result.hpp"

namespace shell::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// How long a request may wait. A limit that runs out ends the request (or its body) with an
// error of kind TimedOut whose text is the matching one below.
struct Limits {
  // From the start of a request until its connection is made (name lookup, TCP, TLS, proxy).
  std::chrono::milliseconds connect{30'000};
  // Without a byte from the server, once the connection is made; time the reader spends away
  // from the body (between the head and `stream`) does not count.
  std::chrono::milliseconds stall{60'000};
};
inline constexpr char kNoAnswerText[] = "the server did not answer";
inline constexpr char kStalledText[] = "the server stopped sending";

struct ResponseState;

// A response whose head has arrived; its body is read chunk by chunk. Dropping it ends the
// transfer.
class Response {
 public:
  explicit Response(std::unique_ptr<ResponseState> state);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const noexcept;
  // The value of the first header of that name (any letter case), as received.
  std::optional<std::string> header(std::string_view name) const;
  // Hands the body to `sink` piece by piece as it arrives, each piece before the next is read,
  // so at most one piece is held in memory. `sink` returns false to stop the transfer (its
  // reason is the caller's to keep); then this returns success. An error is a failure to read
  // the body (a broken connection, for example).
  Status stream(const std::function<bool(std::string_view)>& sink);

 private:
  std::unique_ptr<ResponseState> state_;
};

class Client {
 public:
  static Result<std::shared_ptr<Client>> create(Limits limits = {});
  ~Client();

  // A GET request with exactly `headers`; returns once the response head has arrived.
  Result<Response> get(const std::string& url, const Headers& headers) const;

  struct Shared;

 private:
  Client(std::shared_ptr<Shared> shared, Limits limits)
      : shared_(std::move(shared)), limits_(limits) {}
  std::shared_ptr<Shared> shared_;
  Limits limits_;
};

}  // namespace shell::http
