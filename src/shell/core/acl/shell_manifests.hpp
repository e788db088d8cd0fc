// The permission manifests of the shell's own interfaces and services, compiled in from
// src/shell/manifests/. The application adds its own manifest (key "__app-acl__") beside them.
#pragma once

#include <string_view>
#include <vector>

#include "shell/core/acl/manifest.hpp"
#include "shell/core/result.hpp"

namespace shell::acl {

// The documents, in key order; each is one JSON manifest.
const std::vector<std::string_view>& shell_manifest_documents();

// Reads every shell manifest into a map by key.
Result<ManifestMap> shell_manifests();

}  // namespace shell::acl
