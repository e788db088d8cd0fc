// The URL opener: the application opens addresses in the desktop's default handler (the default
// browser for web addresses). Launched by GIO, never through a shell. Its page commands exist
// only by name: no capability grants them.
#pragma once

#include <functional>
#include <string>

#include "shell/app.hpp"

namespace shell::services {

class Opener final : public Service {
 public:
  std::string_view name() const override { return "opener"; }
};

// Starts the default handler for `url` without waiting for it; `done` (optional) is called on the
// main thread with the outcome.
void open_url(std::string url, std::function<void(Status)> done = {});

// Services that the application registers by name with their permission manifests and never
// calls; no capability grants their commands.
class OAuthListener final : public Service {
 public:
  std::string_view name() const override { return "oauth"; }
};

class HttpService final : public Service {
 public:
  std::string_view name() const override { return "http"; }
};

}  // namespace shell::services
