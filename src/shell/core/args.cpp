// The page bridge's texts for parameters that cannot be obtained.
#include "shell/core/args.hpp"

namespace shell::args {

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

}  // namespace shell::args
