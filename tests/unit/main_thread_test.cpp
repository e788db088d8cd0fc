#include "shell/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "main_loop.hpp"

namespace {

using shell::Error;
using shell::Result;
using shell::Status;
namespace main_thread = shell::main_thread;

// A call from a worker whose work throws: the worker gets an error value, the main loop goes on.
TEST(MainThread, AnExceptionReachesTheWaiterAsAnError) {
  main_thread::mark_current();
  auto result = std::make_shared<std::promise<Result<int>>>();
  auto future = result->get_future();
  std::thread worker([result] {
    result->set_value(
        main_thread::call([]() -> Result<int> { throw std::runtime_error("the work failed"); }));
  });
  run_main_loop_until(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  worker.join();
  auto answer = future.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "the work failed");

  // On the main thread the call runs directly, with the same guard.
  Status direct = main_thread::call([]() -> Status { throw 42; });
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().text(), "an unknown exception");
}

// Posted work that throws stops at the boundary; later work still runs.
TEST(MainThread, PostedWorkThatThrowsDoesNotStopTheLoop) {
  main_thread::mark_current();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  main_thread::post([] { throw std::runtime_error("posted work failed"); });
  main_thread::post([ran] { *ran = true; });
  run_main_loop_until([&] { return ran->load(); });
  EXPECT_TRUE(ran->load());
}

// An answer that is dropped before anybody gave it still reaches its receiver, as an error.
TEST(MainThread, ADroppedAnswerIsAnError) {
  std::optional<Result<int>> received;
  {
    main_thread::Answer<Result<int>> answer([&](Result<int> r) { received.emplace(std::move(r)); });
  }
  ASSERT_TRUE(received.has_value());
  ASSERT_FALSE(received->ok());
  EXPECT_EQ(received->error().text(), main_thread::kDroppedText);

  received.reset();
  {
    main_thread::Answer<Result<int>> answer([&](Result<int> r) { received.emplace(std::move(r)); });
    answer.answer(7);
    answer.answer(8);
  }
  ASSERT_TRUE(received.has_value() && received->ok());
  EXPECT_EQ(**received, 7);
}

}  // namespace
