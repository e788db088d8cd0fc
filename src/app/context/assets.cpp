/*
 * Holds compressed files by path and unpacks one in full each time it is asked for. A lookup finds
 * the stored bytes, runs them through a streaming decoder into a growing string, and hands that
 * string to the caller; nothing unpacked is kept, so repeated lookups repeat the work. Decoding
 * errors travel as results up to the lookup, which reports them and answers as if the path were
 * absent. The builder at the end fills the table with views of the program's embedded data.
 */
#include "app/context/assets.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/context/embedded_data.hpp"
#include "shell/core/result.hpp"

namespace app::context {

namespace {

// Lets `unique_ptr` release the decoder on every return path of the function below.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Decodes one whole Brotli stream. Truncated input and bytes after the end of the stream are
// errors: both mean that the stored data is not what the build wrote.
shell::Result<std::string> brotli_decompress(std::string_view compressed) {
  // Null allocator arguments select the library's default memory functions.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return shell::Error(shell::ErrorKind::Other, "cannot create a Brotli decoder");

  // The decoder advances `next_in` and lowers `available_in` itself, so both live outside the loop
  // and carry the position from round to round.
  std::size_t available_in = compressed.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::string out;
  std::uint8_t chunk[16384];
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Done before looking at the result, because the final successful call can also deliver bytes.
    // If it writes 7,232 of the 16,384, `available_out` is left at 9,152 and just those 7,232 are
    // added.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Goes on with the `for` loop, which offers the whole chunk again.
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return shell::Error(shell::ErrorKind::InvalidData, "data after the end of the stream");
        }
        return out;
      // The whole input was offered from the start, so a request for more can never be met. Empty
      // input ends here too.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return shell::Error(shell::ErrorKind::InvalidData, "the stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
        // Leaves only the `switch`, and so reaches the error return below it.
        break;
    }
    return shell::Error(shell::ErrorKind::InvalidData,
                        std::string("not a valid Brotli stream (") +
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) +
                            ")");
  }
}

}  // namespace

AssetTable::AssetTable(CompressedAssets assets, std::vector<CspHash> global_csp_hashes)
    : assets_(std::move(assets)), global_csp_hashes_(std::move(global_csp_hashes)) {}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  // The map's transparent comparison takes the view directly, without building a string key.
  const auto it = assets_.find(path);
  if (it == assets_.end()) return std::nullopt;
  auto bytes = brotli_decompress(it->second);
  if (!bytes) {
    std::fprintf(stderr, "[Vekk] The embedded asset %s cannot be decompressed: %s\n",
                 it->first.c_str(), bytes.error().text().c_str());
    return std::nullopt;
  }
  return std::move(bytes).value();
}

AssetTable build_embedded_assets() {
  AssetTable::CompressedAssets assets;
  // Only a view is stored, and the key must match the requested path exactly, leading slash
  // included.
  assets.emplace("/cli.js", vekk::embedded::context_cli_js_br());
  std::vector<CspHash> hashes;
  hashes.push_back({CspHashKind::Script, std::string(vekk::embedded::context_cli_js_csp_hash())});
  return AssetTable(std::move(assets), std::move(hashes));
}

}  // namespace app::context
