// Ownership of GLib and GObject memory, for the sources of the shell, its web-process extension
// and the desktop layer (never for a header that the application sees).
//
// RefPtr<T> holds at most one strong reference to a GObject (T is a GObject type: it calls
// g_object_ref and g_object_unref, so it does not fit GVariant, GBytes or other boxed types) and
// drops it when it is destroyed, reset or assigned. It can be copied, and a copy takes a reference
// of its own; it can be moved, which hands the reference over and leaves the source empty. A
// reference comes in one of two explicit ways: `adopt` takes over a reference the caller was
// given (a "transfer full" return value) without adding one, and `take` adds one through
// g_object_ref_sink, which sinks a floating reference instead of adding to it. `release` hands
// the reference to the caller, who must drop it. A raw pointer always means borrowed. Other GLib
// memory goes in std::unique_ptr with the deleters below.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace shell {

template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}  // NOLINT
  ~RefPtr() { reset(); }
  RefPtr(const RefPtr& other) : ptr_(other.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  RefPtr& operator=(const RefPtr& other) {
    if (this != &other) {
      RefPtr copy(other);
      std::swap(ptr_, copy.ptr_);
    }
    return *this;
  }
  RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }

  // Takes over a reference the caller was given (a "transfer full" return value).
  static RefPtr adopt(T* ptr) {
    RefPtr r;
    r.ptr_ = ptr;
    return r;
  }
  // Takes a new reference of its own; a floating reference is sunk.
  static RefPtr take(T* ptr) {
    RefPtr r;
    if (ptr) r.ptr_ = static_cast<T*>(g_object_ref_sink(ptr));
    return r;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  void reset() {
    if (ptr_) g_object_unref(std::exchange(ptr_, nullptr));
  }
  T* release() noexcept { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Fills a GError** out-parameter: `call(..., ErrorOut(err))`.
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& target) : target_(target) {}
  ~ErrorOut() { target_.reset(raw_); }
  operator GError**() noexcept { return &raw_; }  // NOLINT: meant to convert at the call site

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

inline std::string to_string(const char* s) { return s ? std::string(s) : std::string(); }

// Callbacks bound weakly to a receiver in shared ownership: a signal handler, a source or a bus
// callback of an object that may go before its emitter (a window, the application) gets a weak
// reference as its data, freed with the connection or source, and does nothing once the receiver
// is gone.
template <typename T>
gpointer new_weak(std::weak_ptr<T> target) {
  return new std::weak_ptr<T>(std::move(target));
}
template <typename T>
gpointer new_weak(const std::shared_ptr<T>& target) {
  return new std::weak_ptr<T>(target);
}
template <typename T>
void free_weak(gpointer data) noexcept {
  delete static_cast<std::weak_ptr<T>*>(data);
}
// The receiver of a callback whose data `new_weak` made, or null when it is gone.
template <typename T>
std::shared_ptr<T> weak_target(gpointer data) noexcept {
  return static_cast<std::weak_ptr<T>*>(data)->lock();
}
// Connects `callback` (a function taking the signal's arguments and the data) with a weak
// reference to `target` as its data.
template <typename T, typename Callback>
gulong connect_weak(gpointer instance, const char* signal, Callback* callback,
                    std::weak_ptr<T> target, GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(callback), new_weak(std::move(target)),
      [](gpointer data, GClosure*) noexcept { free_weak<T>(data); }, flags);
}
template <typename T, typename Callback>
gulong connect_weak(gpointer instance, const char* signal, Callback* callback,
                    const std::shared_ptr<T>& target, GConnectFlags flags = GConnectFlags(0)) {
  return connect_weak(instance, signal, callback, std::weak_ptr<T>(target), flags);
}

// A signal connection that is cut when the guard is destroyed.
class SignalGuard {
 public:
  SignalGuard() = default;
  SignalGuard(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  ~SignalGuard() { disconnect(); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  void disconnect() {
    if (instance_ && id_) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace shell
