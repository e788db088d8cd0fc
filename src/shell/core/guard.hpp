// The boundary between C callbacks and C++. A signal handler, a D-Bus or GIO callback, a main-loop
// source or a libcurl callback calls into C++ code that may throw; nothing thrown may unwind into
// the C library that called it. Such a callback runs its C++ part through `guarded`, which stops
// an exception there and reports it on standard error.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace shell {

// The text of a caught exception: its what() for a std::exception, else "an unknown exception".
std::string failure_text(std::exception_ptr failure);

// Writes "[Vekk] <what> failed: <what()>" (or "[Vekk] <what> failed" for an exception that is
// not a std::exception) on standard error.
void report_failure(const char* what, std::exception_ptr failure) noexcept;

// Runs `fn`; an exception it throws is reported as `what` failing and goes no further. What `fn`
// should leave behind on a failure (a default answer) is set before the call.
template <typename F>
void guarded(const char* what, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    report_failure(what, std::current_exception());
  }
}

}  // namespace shell
