/*
 * Packs small files in memory, builds a lookup table from them, and checks what requests to that
 * table return. A fixture collects records through chained calls and owns the bytes they point to;
 * the table is built once the last file is in, since it is made from the records held at that
 * moment. Broken stored bytes show up only when their path is served, while missing entry pages,
 * duplicates and malformed paths already fail the build. The page policy and the type lookup are
 * checked directly, without a table.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Embedded assets as the build's generator makes them: Brotli-compressed, keyed by path.
class AssetFixture {
 public:
  AssetFixture& add(std::string path, const std::string& content) {
    paths_.push_back(std::move(path));
    // The buffer starts at the encoder's worst-case size plus some slack. `size` goes in as that
    // capacity and comes back as the number of bytes written.
    std::string& packed =
        compressed_.emplace_back(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    // Shrinking comes before the record is made, so its length covers just the encoded bytes and
    // not the zero padding behind them.
    packed.resize(size);
    assets_.push_back(EmbeddedAsset{paths_.back().c_str(),
                                    reinterpret_cast<const unsigned char*>(packed.data()),
                                    packed.size(), content.size()});
    return *this;
  }
  // Stored bytes that do not decompress to the recorded size.
  AssetFixture& add_corrupt(std::string path) {
    paths_.push_back(std::move(path));
    std::string& packed = compressed_.emplace_back("not brotli at all");
    // The record claims 100 bytes once unpacked, but the text is no Brotli stream, so serving it
    // has to fail.
    assets_.push_back(EmbeddedAsset{paths_.back().c_str(),
                                    reinterpret_cast<const unsigned char*>(packed.data()),
                                    packed.size(), 100});
    return *this;
  }
  const std::vector<EmbeddedAsset>& assets() const { return assets_; }

  // A failed build is recorded as a test failure and gives an empty table, so the caller goes on
  // without reading a missing value.
  AssetTable table() const {
    Expected<AssetTable> table = AssetTable::from_embedded(assets_);
    EXPECT_TRUE(table) << (table ? "" : asset_failure_text(table.error()));
    return table ? *table : AssetTable{};
  }

 private:
  // A short string keeps its characters inside the string object. A vector would move those
  // objects as it grows and leave earlier records pointing at freed memory; a deque leaves them in
  // place on `push_back`.
  std::deque<std::string> paths_;  // stable addresses for the table's pointers
  std::deque<std::string> compressed_;
  std::vector<EmbeddedAsset> assets_;
};

const std::string kIndex = "<!doctype html><title>Corvane</title>";

TEST(AssetTable, ServesDecompressedFilesWithTheirTypes) {
  std::string big;
  // 7919 steps through all 1000 remainders before repeating, giving 355,600 bytes of text that
  // compresses well but is not one repeated line.
  for (int i = 0; i < 40000; ++i)
    big += "line " + std::to_string(i * 7919 % 1000) + "\n";
  AssetFixture fixture;
  fixture.add("/index.html", kIndex)
      .add("/src/main.js", "import './bridge.js';")
      .add("/styles.css", big)
      .add("/assets/empty.json", "");
  AssetTable table = fixture.table();

  // The document carries the page's Content-Security-Policy; what it loads has none of its own.
  struct Case {
    // An empty path and `/` both mean the entry page, and a query or fragment plays no part in the
    // lookup.
    const char* request;
    int status;
    const char* type;
    std::string body;
    bool policy;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", kIndex, true},
      {"", 200, "text/html; charset=utf-8", kIndex, true},
      {"/index.html?step=2#top", 200, "text/html; charset=utf-8", kIndex, true},
      {"/src/main.js", 200, "text/javascript; charset=utf-8", "import './bridge.js';", false},
      {"/styles.css", 200, "text/css; charset=utf-8", big, false},
      {"/assets/empty.json", 200, "application/json; charset=utf-8", "", false},
  };
  for (const auto& c : cases) {
    AssetResponse response = table.serve(c.request);
    EXPECT_EQ(response.status, c.status) << c.request;
    EXPECT_EQ(response.content_type, c.type) << c.request;
    EXPECT_EQ(response.body, c.body) << c.request;
    EXPECT_EQ(response.content_security_policy, c.policy ? page_content_security_policy() : "")
        << c.request;
  }
}

// Each kind of content the page loads comes from the app's origin alone; nothing runs inline.
TEST(AssetTable, ThePagePolicyAllowsOnlyTheAppsOwnOriginAndTheBridge) {
  const std::string policy(page_content_security_policy());
  for (const char* directive :
       {"default-src 'none'", "script-src corvane://app;", "style-src corvane://app;",
        "font-src corvane://app;", "img-src corvane://app;", "connect-src corvane://app/bridge/;",
        "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  // The search for `*` refuses a wildcard anywhere in the policy, whichever directive it stands
  // in.
  for (const char* loophole : {"unsafe-inline", "unsafe-eval", "data:", "blob:", "*"})
    EXPECT_EQ(policy.find(loophole), std::string::npos) << loophole << " in " << policy;
}

TEST(AssetTable, UnknownPathsAreNotFoundAndBrokenDataIsAServerError) {
  AssetFixture fixture;
  fixture.add("/index.html", kIndex).add("/src/main.js", "x").add_corrupt("/assets/broken.png");
  AssetTable table = fixture.table();
  // Lookup is exact: letter case, a trailing slash, a doubled slash and a bare directory each
  // miss.
  for (const char* path :
       {"/nope.js", "/src/", "/src", "/SRC/MAIN.JS", "/index.html/", "//index.html"})
    EXPECT_EQ(table.serve(path).status, 404) << path;
  EXPECT_EQ(table.serve("/assets/broken.png").status, 500);
}

TEST(AssetTable, RejectsTablesWithoutAnEntryPageOrWithBadPaths) {
  struct Case {
    std::vector<std::string> paths;
    const char* error;
  } cases[] = {
      {{"/src/main.js"}, "the embedded assets hold no /index.html"},
      {{"/index.html", "/a.js", "/a.js"}, "embedded asset `/a.js` is stored twice"},
      {{"/index.html", "a.js"}, "embedded asset path `a.js` is not a file path from the root"},
      {{"/index.html", "/dir/"}, "embedded asset path `/dir/` is not a file path from the root"},
  };
  for (const auto& c : cases) {
    AssetFixture fixture;
    for (const auto& path : c.paths)
      fixture.add(path, "x");
    // Built directly, because the fixture's own `table()` would report the expected refusal as a
    // test failure.
    const Expected<AssetTable> table = AssetTable::from_embedded(fixture.assets());
    ASSERT_FALSE(table) << c.error;
    EXPECT_EQ(asset_failure_text(table.error()), c.error);
  }
}

TEST(AssetTable, MimeTypesFollowTheExtension) {
  struct Case {
    // Only the last extension of the last path segment counts, in either letter case:
    // `/archive.tar.gz` is judged by `gz`, and the dot in `/v1.2/README` belongs to a directory.
    // Unknown or absent extensions get the general binary type.
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/src/main.js", "text/javascript"},
      {"/src/lib.mjs", "text/javascript"},
      {"/styles.css", "text/css"},
      {"/assets/logo.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/fonts/figtree.woff2", "font/woff2"},
      {"/assets/mark.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/assets/fonts/OFL.txt", "text/plain"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},
      {"/Makefile", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace corvane
