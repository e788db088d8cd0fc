// The JSON reader and the record reader on any text: the configuration document, the shell
// configuration and the two argument records of the page's commands. A text that parses is
// written and read again, which must give the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_records.hpp"
#include "app/config.hpp"
#include "fuzz_check.hpp"
#include "shell/core/args.hpp"
#include "shell/core/json.hpp"
#include "shell/core/record.hpp"
#include "shell/core/shell_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = shell::json::parse(text);
  if (parsed.ok()) {
    const shell::json::Value& value = *parsed.value;
    const std::string written = shell::json::write(value);
    auto again = shell::json::parse(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(shell::json::write(*again.value) == written);
    (void)value.describe();

    // The argument records as the commands read them: the object's `params` member.
    (void)shell::args::get<app::records::DownloadFileParams>(value, "download_file", "params");
    (void)shell::args::get<app::records::NotificationParams>(value, "send_notification", "params");
    auto download = shell::record::read<app::records::DownloadFileParams>(value);
    if (download) (void)shell::record::write(*download);
    auto notification = shell::record::read<app::records::NotificationParams>(value);
    if (notification) (void)shell::record::write(*notification);
  } else {
    FUZZ_CHECK(!parsed.error.text().empty());
  }

  auto config = app::config::read_vekk_config(text);
  if (config) {
    for (const auto& window : config->windows) {
      // The window configuration the pages receive is itself JSON that reads back.
      FUZZ_CHECK(shell::json::parse(app::config::write_window_config(window)).ok());
    }
  } else {
    FUZZ_CHECK(!config.error().text().empty());
  }
  (void)shell::read_shell_config(text);
  return 0;
}
