// The main thread owns every GTK and WebKit object. Work from other threads is posted to the main
// loop; a synchronous call from a worker waits for the answer, while a call made on the main
// thread runs directly, so the main thread never waits for itself.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "shell/core/guard.hpp"
#include "shell/core/result.hpp"

namespace shell::main_thread {

// Records the calling thread as the main thread (done once, when the application is built).
void mark_current() noexcept;
bool is_current() noexcept;

// Runs `fn` on the main loop later. The job carries its own heap state and is freed even when the
// loop drops it. An exception that escapes `fn` is reported on standard error and stops there:
// it never unwinds into the main loop.
void post(std::function<void()> fn);
// Runs `fn` on the main loop once `delay` has passed; the job is held as `post` holds it.
void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

// The texts a waiter gets when its work never produced an answer.
inline constexpr char kDroppedText[] = "the main loop dropped the call before it ran";

// Hands one answer of type R to `deliver`, exactly once: the first `answer()` wins, and an
// Answer destroyed unanswered (its job dropped by the main loop, or by the code that held it)
// delivers `Error(kDroppedText)`. R must be a Result, so that a failure can be told.
template <typename R>
class Answer {
 public:
  explicit Answer(std::function<void(R)> deliver) : deliver_(std::move(deliver)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    guarded("answering a dropped call",
            [this] { answer(R(Error(ErrorKind::Other, kDroppedText))); });
  }

  void answer(R value) {
    if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(value));
  }

 private:
  std::function<void(R)> deliver_;
};

// Runs `fn` on the main thread and returns its result: directly on the main thread, else posted
// and waited for. The result type is a Result: an exception thrown by `fn`, or a job that the
// loop drops without running it, reaches the waiter as an error value, never as an exception.
template <typename F>
auto call(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  static_assert(std::is_constructible_v<R, Error>, "main_thread::call answers with a Result");
  auto answered = [](auto& f) -> R {
    try {
      return f();
    } catch (...) {
      return R(Error(ErrorKind::Other, failure_text(std::current_exception())));
    }
  };
  if (is_current()) return answered(fn);
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  auto answer =
      std::make_shared<Answer<R>>([promise](R value) { promise->set_value(std::move(value)); });
  post([answer, answered, fn = std::forward<F>(fn)]() mutable { answer->answer(answered(fn)); });
  return future.get();
}

}  // namespace shell::main_thread
