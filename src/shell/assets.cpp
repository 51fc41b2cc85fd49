/*
 * Turns the embedded files into a table keyed by path and answers page requests from it.
 * from_embedded refuses the whole set at the first problem; serve then looks up a path,
 * decompresses that file anew for each request and adds the MIME type and, for HTML, the security
 * policy. The table copies the EmbeddedAsset records but not the bytes they point to, so those
 * must outlive it.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "shell/link_policy.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kEntryPage = "/index.html";

std::string_view extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension, while
  // "/src/main.js" gives "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return {};
  return path.substr(dot + 1);
}

bool is_text_type(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = asset.size;
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written. Data longer
  // than `size` fails the call; shorter data succeeds, so only the comparison catches it.
  if (BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string_view page_content_security_policy() {
  // Spelled out with the origin: WebKit's 'self' for a custom scheme is not to be relied on.
  static const std::string policy = [] {
    const std::string own(kAppOrigin);
    return "default-src 'none'; script-src " + own + "; style-src " + own + "; font-src " + own +
           "; img-src " + own + "; connect-src " + own +
           "/bridge/; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  }();
  // The view stays valid because the string is static, built once on the first call.
  return policy;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"woff2", "font/woff2"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain"},
  }};
  // The table holds lower case only, so "PNG" has to be lowered to match.
  const std::string ext = ascii_lower(extension_of(path));
  for (const auto& [known, type] : kTypes) {
    if (ext == known)
      return type;
  }
  return "application/octet-stream";
}

std::string asset_failure_text(const Failure& failure) {
  switch (static_cast<AssetProblem>(failure.code)) {
    case AssetProblem::kNotFromRoot:
      return "embedded asset path `" + failure.detail + "` is not a file path from the root";
    case AssetProblem::kStoredTwice:
      return "embedded asset `" + failure.detail + "` is stored twice";
    // Leaves the switch for the final return, which also answers for a code outside the enum.
    case AssetProblem::kNoEntryPage:
      break;
  }
  return "the embedded assets hold no " + failure.detail;
}

Expected<AssetTable> AssetTable::from_embedded(std::span<const EmbeddedAsset> assets) {
  auto problem = [](AssetProblem p, std::string_view path) {
    return Failure::of(FailureKind::kInvalid, std::string(path), static_cast<int>(p));
  };
  AssetTable table;
  for (const auto& asset : assets) {
    // A null path becomes an empty one, which the next check refuses.
    std::string_view path = asset.path ? asset.path : "";
    if (!path.starts_with("/") || path.ends_with("/"))
      return problem(AssetProblem::kNotFromRoot, path);
    // emplace keeps the first entry and reports false for a repeated path.
    if (!table.assets_.emplace(std::string(path), asset).second)
      return problem(AssetProblem::kStoredTwice, path);
  }
  if (!table.assets_.contains(kEntryPage))
    return problem(AssetProblem::kNoEntryPage, kEntryPage);
  return table;
}

AssetResponse AssetTable::serve(std::string_view path) const {
  // "/?x=1" becomes "/" and so the entry page; with neither mark present, find_first_of gives npos
  // and the whole path stays.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/")
    path = kEntryPage;
  auto it = assets_.find(path);
  if (it == assets_.end())
    return AssetResponse{404, "text/plain; charset=utf-8", "Not found"};
  auto body = decompress(it->second);
  if (!body)
    return AssetResponse{500, "text/plain; charset=utf-8", "Asset could not be decompressed"};
  std::string type(mime_type_for(path));
  // Tested before the charset is appended: afterwards the comparison would fail and the page would
  // go out without its policy.
  const bool document = type == "text/html";
  if (is_text_type(type))
    type += "; charset=utf-8";
  return AssetResponse{200, std::move(type), std::move(*body),
                       document ? std::string(page_content_security_policy()) : std::string()};
}

}  // namespace corvane
