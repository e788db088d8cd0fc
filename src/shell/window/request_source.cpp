#include "shell/window/request_source.hpp"

#include <algorithm>

#include "shell/core/url.hpp"

namespace shell {
namespace {

// A download begins within moments of the decision that led to it; these bounds keep the record
// small while a page navigates on and on.
constexpr std::size_t kRecentLimit = 32;
constexpr gint64 kRecentLifetimeUs = 60 * G_USEC_PER_SEC;

void remember(WindowImpl& window, WindowImpl::RecentRequest entry) {
  auto& recent = window.recent_requests;
  gint64 now = g_get_monotonic_time();
  while (!recent.empty() &&
         (recent.size() >= kRecentLimit || now - recent.front().at_us > kRecentLifetimeUs))
    recent.pop_front();
  entry.at_us = now;
  recent.push_back(std::move(entry));
}

std::optional<url::Origin> origin_of(const char* text) {
  if (!text || !*text) return std::nullopt;
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

// The origin of the document that made the request, as the engine's Referer names it. A page
// can withhold it (its referrer policy) but cannot make it name another origin.
std::optional<url::Origin> referrer_origin(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  if (!headers) return std::nullopt;
  return origin_of(soup_message_headers_get_one(headers, "Referer"));
}

bool same_origin_as_page(WebKitWebView* view, const url::Origin& origin) {
  auto page = origin_of(view ? webkit_web_view_get_uri(view) : nullptr);
  return page && !origin.is_opaque() && *page == origin;
}

bool is_blank(const char* uri) {
  auto parsed = url::Url::parse(uri ? uri : "");
  return !uri || !*uri || (parsed && parsed->scheme() == "about" && parsed->path() == "blank");
}

}  // namespace

void note_navigation_action(WindowImpl& window, WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action)) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  remember(window, {to_string(webkit_uri_request_get_uri(request)), true, false, 0});
}

void note_response(WindowImpl& window, WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) return;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  remember(window, {to_string(webkit_uri_request_get_uri(request)), false, true, 0});
}

RequestSource new_window_source(WebKitWebView* opener, WebKitNavigationAction* action) {
  RequestSource source;
  source.user_activation = webkit_navigation_action_is_user_gesture(action);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (auto origin = referrer_origin(request)) {
    source.foreign = !same_origin_as_page(opener, *origin);
  } else {
    // A blank pop-up is never sent with a Referer, whoever opens it; it is held hidden until
    // its document shows whose it is (origin_to_confirm). Any other address without one comes
    // from a document that hides where it is.
    source.foreign = !is_blank(webkit_uri_request_get_uri(request));
  }
  return source;
}

std::optional<std::string> origin_to_confirm(WebKitWebView* opener,
                                             WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_user_gesture(action)) return std::nullopt;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (referrer_origin(request) || !is_blank(webkit_uri_request_get_uri(request)))
    return std::nullopt;
  auto page = origin_of(webkit_web_view_get_uri(opener));
  return page ? page->ascii_serialization() : std::string("null");
}

namespace {

// A frame's navigation of the page decided lately, by address, with the origin of the frame of
// another site that asked for it without the user's activation (none for any other requester).
constexpr std::size_t kNavigationsKept = 32;

std::optional<std::string> foreign_requester(WebKitWebView* view, WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_user_gesture(action)) return std::nullopt;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return std::nullopt;
    default:
      break;
  }
  auto page = origin_of(view ? webkit_web_view_get_uri(view) : nullptr);
  if (!page || page->is_opaque()) return std::nullopt;
  auto requester = referrer_origin(webkit_navigation_action_get_request(action));
  if (!requester || *requester == *page) return std::nullopt;
  return requester->ascii_serialization();
}

}  // namespace

void note_frame_navigation(WindowImpl& window, WebKitWebView* view,
                           WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = to_string(webkit_uri_request_get_uri(request));
  auto& kept = window.foreign_navigations;
  // The latest decision for an address is the one its response belongs to.
  std::erase_if(kept, [&](const auto& entry) { return entry.first == uri; });
  auto requester = foreign_requester(view, action);
  if (!requester) return;
  if (kept.size() >= kNavigationsKept) kept.pop_front();
  kept.emplace_back(std::move(uri), std::move(*requester));
}

std::optional<std::string> foreign_top_navigation(WindowImpl& window,
                                                  WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return std::nullopt;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  std::string uri = to_string(webkit_uri_request_get_uri(request));
  auto& kept = window.foreign_navigations;
  auto found =
      std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == uri; });
  if (found == kept.end()) return std::nullopt;
  std::string requester = std::move(found->second);
  kept.erase(found);
  return requester;
}

RequestSource download_source(WindowImpl* window, WebKitWebView* view, WebKitDownload* download) {
  RequestSource source;
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string uri = request ? to_string(webkit_uri_request_get_uri(request)) : std::string();
  bool subframe = false;
  if (window) {
    for (const auto& entry : window->recent_requests) {
      if (entry.uri != uri) continue;
      source.user_activation = source.user_activation || entry.user_activation;
      subframe = subframe || entry.subframe;
    }
  }
  if (auto origin = referrer_origin(request)) {
    source.foreign = !same_origin_as_page(view, *origin);
    return source;
  }
  // Without a Referer the address stands for the document: the engine honours a download link
  // only for its own origin (blob: addresses carry their creator's). A data: address has no
  // origin; the engine refuses data: download links in frames of another origin, so only a
  // subframe whose document it was to become is suspect.
  auto origin = origin_of(uri.c_str());
  if (origin && !origin->is_opaque()) {
    source.foreign = !same_origin_as_page(view, *origin);
  } else {
    source.foreign = subframe || uri.rfind("data:", 0) != 0;
  }
  return source;
}

}  // namespace shell
