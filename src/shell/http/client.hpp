// An HTTP client for fetching files outside the web views (libcurl). It sends exactly the
// headers it is given (no Referer, no User-Agent, no Accept of its own), never follows a
// redirect, sets no timeout and keeps no cookies. The proxy of each request is the desktop's
// (GIO's default proxy resolver, which also reads the standard environment variables).
// Requests run on the calling thread; one client serves any number of threads at once and
// shares connections, DNS answers and TLS sessions between them.
#pragma once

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
  static Result<std::shared_ptr<Client>> create();
  ~Client();

  // A GET request with exactly `headers`; returns once the response head has arrived.
  Result<Response> get(const std::string& url, const Headers& headers) const;

  struct Shared;

 private:
  explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell::http
