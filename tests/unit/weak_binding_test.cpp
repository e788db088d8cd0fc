#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "shell/gobject.hpp"

namespace {

struct Receiver {
  int activations = 0;
};

// Counts the blocks it frees: a shared object's control block goes only when the last weak
// reference to it has gone too.
template <typename T>
struct CountingAllocator {
  using value_type = T;
  int* freed;
  explicit CountingAllocator(int* counter) : freed(counter) {}
  template <typename U>
  CountingAllocator(const CountingAllocator<U>& other) : freed(other.freed) {}  // NOLINT
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    ++*freed;
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const CountingAllocator<U>& other) const {
    return freed == other.freed;
  }
};

void on_activate(GSimpleAction*, GVariant*, gpointer data) noexcept {
  if (auto receiver = shell::weak_target<Receiver>(data)) ++receiver->activations;
}

TEST(WeakBinding, ReachesTheReceiverWhileItLivesAndIsFreedWithTheConnection) {
  int freed = 0;
  auto action = shell::RefPtr<GSimpleAction>::adopt(g_simple_action_new("a", nullptr));
  auto receiver = std::allocate_shared<Receiver>(CountingAllocator<Receiver>(&freed));
  const Receiver* seen = receiver.get();
  shell::connect_weak(action.get(), "activate", on_activate, receiver);
  g_action_activate(G_ACTION(action.get()), nullptr);
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(seen->activations, 2);

  // Gone: the handler still runs and finds nothing; the binding keeps only the control block.
  receiver.reset();
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(freed, 0);
  // The binding goes with the connection, and the control block with it.
  action.reset();
  EXPECT_EQ(freed, 1);
}

}  // namespace
