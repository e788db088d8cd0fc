// The main thread owns every GTK and WebKit object. Work from other threads is posted to the main
// loop; a synchronous call from a worker waits for the answer, while a call made on the main
// thread runs directly, so the main thread never waits for itself.
#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace shell::main_thread {

// Records the calling thread as the main thread (done once, when the application is built).
void mark_current() noexcept;
bool is_current() noexcept;

// Runs `fn` on the main loop later. The job carries its own heap state and is freed even when the
// loop drops it.
void post(std::function<void()> fn);

// Runs `fn` on the main thread and returns its result: directly on the main thread, else posted
// and waited for.
template <typename F>
auto call(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (is_current()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise, fn = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace shell::main_thread
