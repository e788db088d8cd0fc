// The UI-process end of the page bridge: the calls that page scripts make through
// `window.__SHELL__.invoke`, as the web-process extension forwards them, and the one answer each
// call gets. The URL in a call is the one the engine reports for the calling frame, never one
// that the page supplied; the permission authority decides on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell::bridge {

// One call from a page. `args_json` is the JSON text of the argument object, as the engine
// serialised it ("{}" when the page passed none). `document_url` and `document_origin` are the
// engine's record of the document whose script made the call (the origin as the engine
// serialises it, "null" when opaque), and `main_frame` says whether its frame is the page's top
// frame.
struct Call {
  std::string key;
  std::string args_json;
  std::string document_url;
  std::string document_origin;
  bool main_frame = false;
};

// Answers the page's call exactly once. Copies share one state, so a reply can be handed to a
// worker and answered there: the answer is always delivered on the main thread. A second
// answer is ignored. Dropping the last copy unanswered rejects the call with
// "the command was dropped without an answer", so the page's promise never hangs.
class Reply {
 public:
  // Receives the answer on the main thread: `ok` with the JSON text of the value, or not `ok`
  // with the error text. The bridge passes a sink that answers the web process; other users
  // (tests, an in-process caller) pass their own.
  using Sink = std::function<void(bool ok, std::string payload)>;

  explicit Reply(Sink sink);

  // Resolves the page's promise with the value whose JSON text is `json_value`.
  void resolve(std::string json_value) const;
  // Rejects the page's promise with `text` as a string.
  void reject(std::string text) const;
  // Whether an answer has been given by any copy.
  bool answered() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

inline constexpr char kDroppedReplyText[] = "the command was dropped without an answer";

// Decides, on the main thread, whether a page call may go on, before its arguments are read:
// none when it may, else the refusal text. `args_json` is empty when it runs.
using Check = std::function<std::optional<std::string>(const Call&)>;

// Receives every page call of one webview that its check let through, on the main thread, with
// its arguments.
using Dispatch = std::function<void(Call, Reply)>;

}  // namespace shell::bridge
