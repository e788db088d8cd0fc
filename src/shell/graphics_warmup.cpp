#include "shell/graphics_warmup.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace shell::graphics_warmup {
namespace {

// EGL is reached through the library the engine is linked with, so this file needs neither its
// headers nor a link of its own. Without it, or without the surfaceless platform, nothing is
// loaded ahead and the engine loads the driver itself, as it would anyway.
using EglDisplay = void*;
using GetPlatformDisplay = EglDisplay (*)(unsigned platform, void* native,
                                          const std::intptr_t* attributes);
using Initialize = unsigned (*)(EglDisplay display, int* major, int* minor);
using Terminate = unsigned (*)(EglDisplay display);
using ReleaseThread = unsigned (*)();
constexpr unsigned kPlatformSurfacelessMesa = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA

// Thread names are limited to 15 characters.
constexpr char kThreadName[] = "driver-warmup";

struct State {
  std::mutex mutex;
  std::condition_variable released_changed;
  bool started = false;
  bool released = false;
  pthread_t thread{};
};

// Never destroyed: the thread may still use it while the process ends.
State& state() {
  static State* const instance = new State;
  return *instance;
}

template <typename Function>
Function egl_function(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

void* warm_up(void*) {
  pthread_setname_np(pthread_self(), kThreadName);
  auto get_display = egl_function<GetPlatformDisplay>("eglGetPlatformDisplay");
  auto initialize = egl_function<Initialize>("eglInitialize");
  auto terminate = egl_function<Terminate>("eglTerminate");
  auto release_thread = egl_function<ReleaseThread>("eglReleaseThread");
  if (!get_display || !initialize || !terminate) return nullptr;
  EglDisplay display = get_display(kPlatformSurfacelessMesa, nullptr, nullptr);
  if (display && initialize(display, nullptr, nullptr)) {
    // Kept until the engine holds the driver as well: let go earlier, the driver would be
    // unloaded again before the engine asks for it.
    State& s = state();
    {
      std::unique_lock lock(s.mutex);
      s.released_changed.wait(lock, [&s] { return s.released; });
    }
    terminate(display);
  }
  if (release_thread) release_thread();
  return nullptr;
}

// A process that ends before the engine has its context (a later launch handing over to the
// running one, a display that cannot be opened) must not unload the libraries while the thread
// is still loading or initialising the driver in them: at exit, before the libraries' own
// destructors run, the thread is released and waited for.
void join_at_exit() noexcept {
  release();
  pthread_join(state().thread, nullptr);
}

}  // namespace

void start() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.started) return;
    s.started = true;
  }
  if (pthread_create(&s.thread, nullptr, warm_up, nullptr) != 0) return;
  if (std::atexit(join_at_exit) != 0) pthread_detach(s.thread);
}

void release() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.released = true;
  }
  s.released_changed.notify_all();
}

}  // namespace shell::graphics_warmup
