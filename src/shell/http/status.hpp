// The standard reason phrases of HTTP status codes, for texts that name a server's answer.
#pragma once

#include <optional>
#include <string_view>

namespace shell::http {

// The reason phrase of `status` ("Not Found" for 404), or nothing for a code without one.
std::optional<std::string_view> reason_phrase(int status) noexcept;

}  // namespace shell::http
