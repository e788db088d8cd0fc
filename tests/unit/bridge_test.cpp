#include "shell/bridge/bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main_loop.hpp"
#include "shell/webext/protocol.hpp"

namespace {

using shell::bridge::Reply;

// What a reply's sink received, and on which thread.
struct Delivered {
  int count = 0;
  bool ok = false;
  std::string payload;
  std::thread::id thread;
};

// The sink holds the record by shared ownership: an answer whose idle source runs after the test
// gave up waiting writes into a live record, never into a finished test's stack.
using DeliveredPtr = std::shared_ptr<Delivered>;

DeliveredPtr delivered_record() { return std::make_shared<Delivered>(); }

Reply recording_reply(const DeliveredPtr& into) {
  return Reply([into](bool ok, std::string payload) {
    ++into->count;
    into->ok = ok;
    into->payload = std::move(payload);
    into->thread = std::this_thread::get_id();
  });
}

TEST(BridgeReply, FirstAnswerWinsAcrossCopies) {
  auto record = delivered_record();
  const Delivered& delivered = *record;
  {
    Reply reply = recording_reply(record);
    Reply copy = reply;
    copy.resolve("{\"a\":1}");
    reply.reject("too late");
    reply.resolve("null");
    EXPECT_TRUE(reply.answered());
  }
  run_main_loop_until([&] { return delivered.count > 0; });
  EXPECT_EQ(delivered.count, 1);
  EXPECT_TRUE(delivered.ok);
  EXPECT_EQ(delivered.payload, "{\"a\":1}");
}

TEST(BridgeReply, DroppingTheLastCopyUnansweredRejects) {
  auto record = delivered_record();
  const Delivered& delivered = *record;
  {
    Reply reply = recording_reply(record);
    Reply copy = reply;
    (void)copy;
  }
  run_main_loop_until([&] { return delivered.count > 0; });
  EXPECT_EQ(delivered.count, 1);
  EXPECT_FALSE(delivered.ok);
  EXPECT_EQ(delivered.payload, "the command was dropped without an answer");
}

// Workers race to answer and drop their copies; exactly one answer arrives, on the thread that
// runs the main loop, and only once that loop runs.
TEST(BridgeReply, WorkerAnswersArriveOnceOnTheMainLoop) {
  auto record = delivered_record();
  const Delivered& delivered = *record;
  std::optional<Reply> reply(recording_reply(record));
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([copy = *reply, &go, i] {
      while (!go.load()) std::this_thread::yield();
      if (i % 2 == 0) {
        copy.resolve(std::to_string(i));
      } else {
        copy.reject("worker " + std::to_string(i));
      }
    });
  }
  reply.reset();
  go.store(true);
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(delivered.count, 0) << "delivered before the main loop ran";
  run_main_loop_until([&] { return delivered.count > 0; });
  EXPECT_EQ(delivered.count, 1);
  EXPECT_EQ(delivered.thread, std::this_thread::get_id());
}

// A reply dropped on a worker still rejects, and on the main loop.
TEST(BridgeReply, DroppedOnAWorkerRejectsOnTheMainLoop) {
  auto record = delivered_record();
  const Delivered& delivered = *record;
  std::thread([reply = recording_reply(record)] { (void)reply; }).join();
  run_main_loop_until([&] { return delivered.count > 0; });
  EXPECT_EQ(delivered.count, 1);
  EXPECT_FALSE(delivered.ok);
  EXPECT_EQ(delivered.thread, std::this_thread::get_id());
}

// When the main loop is the caller (a command answering synchronously), the answer goes out at
// once rather than waiting for another turn of the loop.
TEST(BridgeReply, AnswersDirectlyFromTheMainLoop) {
  auto record = delivered_record();
  const Delivered& delivered = *record;
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  recording_reply(record).resolve("true");
  g_main_context_release(context);
  EXPECT_EQ(delivered.count, 1);
  EXPECT_EQ(delivered.payload, "true");
}

GVariant* sunk(GVariant* floating) { return g_variant_ref_sink(floating); }

TEST(BridgeProtocol, CallRoundTrip) {
  shell::bridge::Call call{"plugin:window|set_fullscreen", "{\"value\":true}",
                           "https://example.test/a?b#c", "https://example.test", true};
  GVariant* parameters = sunk(shell::webext::invoke_parameters(call));
  auto read = shell::webext::read_invoke("shell-invoke", parameters);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->key, call.key);
  EXPECT_TRUE(read->args_json.empty()) << "the arguments are read only after the check";
  EXPECT_EQ(shell::webext::invoke_args(parameters), call.args_json);
  // A permission question has the same layout.
  auto check = shell::webext::read_invoke("shell-invoke-check", parameters);
  g_variant_unref(parameters);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check->key, call.key);
  EXPECT_EQ(read->document_url, call.document_url);
  EXPECT_EQ(read->document_origin, call.document_origin);
  EXPECT_TRUE(read->main_frame);
}

TEST(BridgeProtocol, MalformedMessagesAreErrors) {
  GVariant* wrong_type = sunk(g_variant_new("(ssb)", "k", "{}", TRUE));
  GVariant* good = sunk(shell::webext::invoke_parameters({"k", "{}", "u", "o", false}));
  struct Case {
    const char* name;
    GVariant* parameters;
    const char* error;
  } cases[] = {
      {"other-message", good, "unknown page bridge message `other-message`"},
      {nullptr, good, "unknown page bridge message ``"},
      {"shell-invoke", nullptr,
       "malformed page bridge message: expected parameters of type (ssssb), got none"},
      {"shell-invoke", wrong_type,
       "malformed page bridge message: expected parameters of type (ssssb), got (ssb)"},
  };
  for (const auto& c : cases) {
    auto read = shell::webext::read_invoke(c.name, c.parameters);
    ASSERT_FALSE(read.ok()) << (c.name ? c.name : "(null)");
    EXPECT_EQ(read.error().text(), c.error);
  }
  EXPECT_FALSE(shell::webext::read_reply(wrong_type).ok());
  EXPECT_FALSE(shell::webext::read_reply(nullptr).ok());
  g_variant_unref(wrong_type);
  g_variant_unref(good);
}

// Texts that are not valid UTF-8 would make GLib refuse the message; they are repaired instead.
TEST(BridgeProtocol, InvalidUtf8IsRepairedNotFatal) {
  const std::string bad = std::string("bad \xff\xfe text");
  GVariant* reply = sunk(shell::webext::reply_parameters(false, bad));
  ASSERT_NE(reply, nullptr);
  auto read = shell::webext::read_reply(reply);
  g_variant_unref(reply);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->ok);
  EXPECT_EQ(read->payload, "bad \xef\xbf\xbd\xef\xbf\xbd text");

  GVariant* call = sunk(shell::webext::invoke_parameters({"k\xc3", "{}", "u", "o", false}));
  ASSERT_NE(call, nullptr);
  auto read_call = shell::webext::read_invoke("shell-invoke", call);
  g_variant_unref(call);
  ASSERT_TRUE(read_call.ok());
  EXPECT_EQ(read_call->key, "k\xef\xbf\xbd");
}

}  // namespace
