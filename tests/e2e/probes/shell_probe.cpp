// A small program on the shell alone, for the end-to-end tests of the shell's threading and exit
// (test_shell_threads_and_exit.py). It opens one window on the URL it is given and then, by its
// first argument:
//   cookies <url>  reads the page's cookies from the main thread and from a runtime task, prints
//                  one line for each answer, then exits;
//   exit <url>     starts tasks that keep using a static object and exits under them;
//   page <url>     only shows the page, with the page bridge on and no permission authority.
// Each line on standard output is one observation for the test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/app.hpp"
#include "shell/core/runtime.hpp"
#include "shell/window/window_builder.hpp"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const shell::Result<std::vector<shell::Cookie>>& cookies) {
  if (!cookies) return "error " + cookies.error().text();
  std::string names;
  for (const auto& c : *cookies) names += (names.empty() ? "" : ",") + c.name + "=" + c.value;
  return "ok " + names;
}

// Its destructor says when static destruction has reached it, and gives a task that still uses
// it the time to notice.
struct Watched {
  std::atomic<bool> alive{true};
  ~Watched() {
    alive = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

Watched& watched() {
  static Watched instance;
  return instance;
}

void read_cookies(const shell::AppHandle& app, const shell::WebviewWindow& window,
                  const std::string& url) {
  // On the main thread the waiting form refuses at once; the asynchronous one answers later.
  say("main-wait " + describe(window.cookies_for_url(url)));
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto finish = [app, answers] {
    if (++*answers == 2) app.exit(0);
  };
  window.cookies_for_url_async(url, [finish](auto cookies) {
    say("main-async " + describe(cookies));
    finish();
  });
  shell::runtime::spawn([window, url, finish] {
    auto cookies = window.cookies_for_url(url);
    say("task " + describe(cookies));
    auto all = window.cookies();
    say("task-all " + describe(all));
    finish();
  });
}

void exit_under_tasks(const shell::AppHandle& app) {
  watched();
  for (int i = 0; i < 4; ++i) {
    shell::runtime::spawn([] {
      for (;;) {
        if (!watched().alive) {
          std::fputs("a static object was destroyed under a running task\n", stderr);
          std::abort();
        }
        std::this_thread::yield();
      }
    });
  }
  say("exiting");
  app.exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: shell-probe cookies|exit|page <url>\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string url = argv[2];
  shell::Context context;
  context.product_name = "Shell Probe";
  context.identifier = "online.ombrel.shell-probe";
  // No permission authority: the page bridge must refuse every call.
  context.page_bridge = mode == "page";

  shell::Builder builder;
  auto loaded = std::make_shared<bool>(false);
  builder.on_page_load([mode, url, loaded](const shell::WebviewWindow& window,
                                           const shell::PageLoadPayload& payload) {
    if (payload.event != shell::PageLoadEvent::Finished || *loaded) return;
    *loaded = true;
    say("loaded");
    auto app = window.app_handle();
    if (mode == "cookies") {
      read_cookies(app, window, url);
    } else if (mode == "exit") {
      exit_under_tasks(app);
    }
  });
  builder.setup([url](shell::AppHandle& app) -> shell::Status {
    auto window =
        shell::WebviewWindowBuilder(app, "main", shell::WebviewUrl::external(url)).build();
    if (!window) return std::move(window).error();
    return {};
  });
  auto built = builder.build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().text().c_str());
    return 1;
  }
  built->run([](shell::AppHandle&, shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::Exit) say("exit-event");
  });
}
