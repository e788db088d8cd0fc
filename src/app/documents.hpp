// The documents compiled into one program by vekk_add_app(): each program variant embeds its
// own, so nothing is configured at run time.
#pragma once

#include <string_view>

namespace vekk::embedded {
std::string_view vekk_json() noexcept;
std::string_view shell_conf_json() noexcept;
std::string_view capability_json() noexcept;
// The application's own permission manifest, the same in every program (resources/app-acl.json).
std::string_view app_acl_json() noexcept;
}  // namespace vekk::embedded
