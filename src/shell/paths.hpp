// The per-user folders of the application, from the XDG base directories.
#pragma once

#include <filesystem>
#include <string>

#include "shell/core/result.hpp"

namespace shell {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  // The user's XDG data home.
  Result<std::filesystem::path> data_home_dir() const;
  // The application's data folder: the data home joined with the identifier.
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_config_dir() const;
  Result<std::filesystem::path> app_cache_dir() const;
  Result<std::filesystem::path> download_dir() const;
  // $HOME: an error when it is unset, empty or relative.
  Result<std::filesystem::path> home_dir() const;

 private:
  std::string identifier_;
};

}  // namespace shell
