// Field tables of the command argument and reply records.
#include "app/command_records.hpp"

namespace app::records {

const shell::record::Schema<DownloadFileParams>& DownloadFileParams::record_schema() {
  using shell::record::required;
  // The optional texts are none when left out of the object, but the array form must still hold
  // them (as null): only a defaulted field may be missing from the end of an array.
  static const shell::record::Schema<DownloadFileParams> schema{
      "DownloadFileParams",
      {required<&DownloadFileParams::url>("url"),
       required<&DownloadFileParams::filename>("filename"),
       shell::record::optional<&DownloadFileParams::language>("language"),
       shell::record::optional<&DownloadFileParams::user_agent>("user_agent"),
       shell::record::optional<&DownloadFileParams::page_url>("page_url")}};
  return schema;
}

const shell::record::Schema<NotificationParams>& NotificationParams::record_schema() {
  using shell::record::defaulted;
  using shell::record::required;
  static const shell::record::Schema<NotificationParams> schema{
      "NotificationParams",
      {required<&NotificationParams::id>("id"), required<&NotificationParams::title>("title"),
       required<&NotificationParams::body>("body"), required<&NotificationParams::icon>("icon"),
       defaulted<&NotificationParams::silent>("silent")}};
  return schema;
}

const shell::record::Schema<NotificationOutcome>& NotificationOutcome::record_schema() {
  using shell::record::required;
  static const shell::record::Schema<NotificationOutcome> schema{
      "NotificationOutcome",
      {required<&NotificationOutcome::native_click>("nativeClick"),
       required<&NotificationOutcome::suppressed>("suppressed")}};
  return schema;
}

std::string write_notification_outcome(const NotificationOutcome& outcome) {
  return shell::record::write(outcome);
}

}  // namespace app::records
