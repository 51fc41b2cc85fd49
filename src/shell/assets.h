// The page's files as the build embeds them (Brotli-compressed, keyed by their path from the page
// root) and the lookup that serves them to the web view.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace corvane {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/src/main.js", ...
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

// Written by the asset embedder at build time; only the application links it.
std::span<const EmbeddedAsset> embedded_assets();

// The MIME type the web view needs for a path's extension (module scripts run only when served
// as JavaScript).
std::string_view mime_type_for(std::string_view path);

struct AssetResponse {
  int status = 404;          // 200, 404, or 500 when a stored file does not decompress
  std::string content_type;  // with a charset for text types
  std::string body;
  // The Content-Security-Policy header of a document (empty for anything else).
  std::string content_security_policy = {};
};

// The page's policy: scripts, styles, fonts and images only from the app's own origin, no
// inline script or style element, no eval, requests only to the bridge, no frames, forms,
// plugins or base address. A host text that ever escapes the escaping still cannot run.
std::string_view page_content_security_policy();

// What makes the embedded files unusable (`code` of a kInvalid failure; `detail`: the path).
enum class AssetProblem {
  kNotFromRoot,  // a path that is not a file path from the page root
  kStoredTwice,  // a path given twice
  kNoEntryPage,  // the entry page is missing (`detail`: its path)
};

// The message for a failure of AssetTable::from_embedded.
std::string asset_failure_text(const Failure& failure);

class AssetTable {
 public:
  AssetTable() = default;

  // Checks the embedded files (paths from the root, no duplicates, the entry page present);
  // a failure names the first problem.
  static Expected<AssetTable> from_embedded(std::span<const EmbeddedAsset> assets);

  // `path` is the URL path after the origin; "/" is the entry page. Query and fragment are
  // ignored.
  AssetResponse serve(std::string_view path) const;

 private:
  std::map<std::string, EmbeddedAsset, std::less<>> assets_;
};

}  // namespace corvane
