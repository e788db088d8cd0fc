/*
 * Recovers the type of a captured exception by rethrowing it locally, to turn it into text or a
 * line on stderr.
 */
#include "shell/core/guard.hpp"

#include <cstdio>

namespace shell {

std::string failure_text(std::exception_ptr failure) {
  try {
    // Rethrowing a null exception_ptr is undefined behaviour, so null takes the fallback text
    // below.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an unknown exception";
}

void report_failure(const char* what, std::exception_ptr failure) noexcept {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Vekk] %s failed: %s\n", what, e.what());
    return;
  } catch (...) {
  }
  std::fprintf(stderr, "[Vekk] %s failed\n", what);
}

}  // namespace shell
