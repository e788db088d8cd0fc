// The messages that carry a page call from the web-process extension to the UI process and its
// answer back. Both ends include this one definition so that names and layouts cannot drift
// apart. Header-only: the extension is a module of its own and links nothing of the shell.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/bridge/bridge.hpp"
#include "shell/core/result.hpp"

namespace shell::webext {

// A page call: (key, args_json, document_url, document_origin, is_main_frame).
inline constexpr char kInvokeMessage[] = "shell-invoke";
inline constexpr char kInvokeType[] = "(ssssb)";
// A permission question that precedes a call with large arguments: the same layout with empty
// arguments. Its answer is a reply like any other: ok ("true") when the call may be sent.
inline constexpr char kCheckMessage[] = "shell-invoke-check";
// Its answer: (ok, payload); the payload is the JSON text of the value when ok, else the error
// text.
inline constexpr char kReplyMessage[] = "shell-invoke-reply";
inline constexpr char kReplyType[] = "(bs)";

// The main frame's document has loaded (its load event) and had painted content by then; no
// parameters, no reply. See load_report.cpp.
inline constexpr char kPageLoadedMessage[] = "shell-page-loaded";

// The scripts a page runs at document start that may be compiled before it starts, in their
// order: (as). Sent to the page once, right after its first load is asked; no reply. See
// scripts_ahead.cpp.
inline constexpr char kScriptsAheadMessage[] = "shell-scripts-ahead";

// The largest argument text a page may send. A call is one message copied through the IPC
// channel and parsed in the UI process, which hosts every window; a frame of any origin can
// call, so the size is bounded to keep one frame from exhausting the process that all windows
// share. The application's commands take a few short fields.
inline constexpr std::size_t kMaxArgsBytes = 16u * 1024u * 1024u;

// What one frame can make the UI process do. A call whose arguments are longer than
// kInlineArgsBytes first asks whether it is allowed at all (kCheckMessage) and sends its
// arguments only when it is, so a refused call costs the UI process its key and addresses, never
// the copying and decoding of megabytes. And one document may have at most kMaxBytesInFlight of
// keys and arguments in calls that wait for their answer; a call beyond that is refused in the
// web process.
inline constexpr std::size_t kInlineArgsBytes = 64u * 1024u;
inline constexpr std::size_t kMaxBytesInFlight = 64u * 1024u * 1024u;

// GVariant strings must be valid UTF-8 (anything else is a programming error to GLib). Texts
// that come from a page or a command are made valid, with U+FFFD for each bad sequence, rather
// than trusted; a valid text (nearly always) is used as it is, without a copy.
class ValidUtf8 {
 public:
  explicit ValidUtf8(const std::string& text) : text_(&text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    fixed_ = fixed;
    g_free(fixed);
    text_ = &fixed_;
  }
  ValidUtf8(const ValidUtf8&) = delete;
  ValidUtf8& operator=(const ValidUtf8&) = delete;
  const char* c_str() const noexcept { return text_->c_str(); }

 private:
  const std::string* text_;
  std::string fixed_;
};

// Builds the parameters of an invoke message: a floating GVariant for the message to sink. Every
// call makes one, so the tuple is put together from its members rather than from a format
// string that GLib would read again at each call.
inline GVariant* invoke_parameters(const bridge::Call& call) {
  const ValidUtf8 key(call.key), args(call.args_json), url(call.document_url),
      origin(call.document_origin);
  GVariant* members[] = {g_variant_new_string(key.c_str()), g_variant_new_string(args.c_str()),
                         g_variant_new_string(url.c_str()), g_variant_new_string(origin.c_str()),
                         g_variant_new_boolean(call.main_frame ? TRUE : FALSE)};
  return g_variant_new_tuple(members, G_N_ELEMENTS(members));
}

// The text of a string member of a tuple whose type has been checked.
inline std::string string_member(GVariant* tuple, gsize index) {
  GVariant* member = g_variant_get_child_value(tuple, index);
  std::string text(g_variant_get_string(member, nullptr));
  g_variant_unref(member);
  return text;
}

// The value of a boolean member of a tuple whose type has been checked.
inline bool bool_member(GVariant* tuple, gsize index) {
  GVariant* member = g_variant_get_child_value(tuple, index);
  const bool value = g_variant_get_boolean(member) != FALSE;
  g_variant_unref(member);
  return value;
}

// Reads an invoke or check message, all but its arguments (see invoke_args): the call can be
// refused before they are touched. A message of another name or layout is an error, never a
// crash.
inline Result<bridge::Call> read_invoke(const char* name, GVariant* parameters) {
  if (name == nullptr ||
      (std::string_view(name) != kInvokeMessage && std::string_view(name) != kCheckMessage)) {
    return Error(ErrorKind::InvalidData,
                 std::string("unknown page bridge message `") + (name ? name : "") + "`");
  }
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kInvokeType))) {
    return Error(ErrorKind::InvalidData,
                 std::string("malformed page bridge message: expected parameters of type ") +
                     kInvokeType + ", got " +
                     (parameters ? g_variant_get_type_string(parameters) : "none"));
  }
  return bridge::Call{string_member(parameters, 0), std::string(), string_member(parameters, 2),
                      string_member(parameters, 3), bool_member(parameters, 4)};
}

// The arguments' JSON text of a message that read_invoke accepted.
inline std::string invoke_args(GVariant* parameters) { return string_member(parameters, 1); }

// Builds the parameters of a reply: a floating GVariant for the message to sink.
inline GVariant* reply_parameters(bool ok, const std::string& payload) {
  GVariant* members[] = {g_variant_new_boolean(ok ? TRUE : FALSE),
                         g_variant_new_string(ValidUtf8(payload).c_str())};
  return g_variant_new_tuple(members, G_N_ELEMENTS(members));
}

struct ReplyPayload {
  bool ok = false;
  std::string payload;
};

inline Result<ReplyPayload> read_reply(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyType))) {
    return Error(ErrorKind::InvalidData, "malformed page bridge reply");
  }
  return ReplyPayload{bool_member(parameters, 0), string_member(parameters, 1)};
}

}  // namespace shell::webext
