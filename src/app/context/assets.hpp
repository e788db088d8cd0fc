// The application context's asset table: files compiled into the program, kept Brotli-compressed
// in its read-only data and decompressed only when looked up, together with the hash sources a
// content security policy would need to allow them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::context {

enum class CspHashKind { Script, Style };

// A hash source in content-security-policy form, e.g. "'sha256-<Base64 digest>'".
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string value;

  bool operator==(const CspHash&) const = default;
};

class AssetTable {
 public:
  // Maps an exact path ("/cli.js") to Brotli-compressed bytes. The bytes are borrowed: they must
  // outlive the table, which holds for the program's embedded data.
  using CompressedAssets = std::map<std::string, std::string_view, std::less<>>;

  AssetTable() = default;
  AssetTable(CompressedAssets assets, std::vector<CspHash> global_csp_hashes);

  // The decompressed bytes of the asset at exactly `path`; none for any other path, and none
  // (with a line on standard error) if the stored bytes are not a complete Brotli stream.
  std::optional<std::string> lookup(std::string_view path) const;

  // Hashes that apply to every page. The table has no per-page hashes.
  const std::vector<CspHash>& global_csp_hashes() const { return global_csp_hashes_; }

  std::size_t size() const { return assets_.size(); }

 private:
  CompressedAssets assets_;
  std::vector<CspHash> global_csp_hashes_;
};

// The table this program was built with: "/cli.js" and the script hash of its contents.
AssetTable build_embedded_assets();

}  // namespace app::context
