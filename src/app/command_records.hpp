// The structured arguments and reply of the page's native commands. Their keys are the contract
// with the main page script, which builds the arguments and reads the reply.
#pragma once

#include <optional>
#include <string>

#include "shell/core/record.hpp"

namespace app::records {

// Argument `params` of `download_file`.
struct DownloadFileParams {
  std::string url;
  std::string filename;
  std::optional<std::string> language;
  std::optional<std::string> user_agent;
  std::optional<std::string> page_url;

  static const shell::record::Schema<DownloadFileParams>& record_schema();
};

// Argument `params` of `send_notification`.
struct NotificationParams {
  std::string id;
  std::string title;
  std::string body;
  std::string icon;
  bool silent = false;

  static const shell::record::Schema<NotificationParams>& record_schema();
};

// Reply of `send_notification`: handed to the native centre (a click will be reported to the
// page), or suppressed as a repeat, or neither (shown through the notification service).
struct NotificationOutcome {
  bool native_click = false;
  bool suppressed = false;

  static const shell::record::Schema<NotificationOutcome>& record_schema();
};

// Compact JSON, for example {"nativeClick":true,"suppressed":false}.
std::string write_notification_outcome(const NotificationOutcome& outcome);

}  // namespace app::records
