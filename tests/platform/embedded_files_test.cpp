#include "platform/embedded_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "config/shell_config.h"

namespace lumo::platform {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

class EmbeddedFilesTest : public ::testing::Test {
 protected:
  std::string page = "<!doctype html><title>栖墨</title>" + std::string(5000, 'x');
  std::string script = "'use strict';\nconsole.log(1);\n";
  std::vector<unsigned char> page_br = compress(page);
  std::vector<unsigned char> script_br = compress(script);
  std::vector<unsigned char> truncated = {page_br.begin(), page_br.begin() + page_br.size() / 2};
  std::vector<unsigned char> garbage = {0xff, 0x00, 0x13, 0x37, 0x42};
  std::vector<EmbeddedFile> table = {
      {"/web/index.html", page_br},
      {"/host.js", script_br},
      {"/web/cut.css", truncated},
      {"/web/bad.js", garbage},
  };
};

TEST_F(EmbeddedFilesTest, ServesTheDecodedBytesWithTheirType) {
  Result<ServedFile> html = serve_embedded(table, "/web/index.html");
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_EQ(html->bytes, page);
  EXPECT_EQ(html->content_type, "text/html; charset=utf-8");
  Result<ServedFile> js = serve_embedded(table, "/host.js");
  ASSERT_TRUE(js.ok()) << js.error();
  EXPECT_EQ(js->bytes, script);
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
}

TEST_F(EmbeddedFilesTest, PathsOutsideTheTableAreNotFound) {
  for (const char* path : {"/web/missing.js", "web/index.html", "/WEB/index.html", "/web/", "",
                           "/web/index.html/", "/web/../host.js", "/web/index.html?x=1"}) {
    Result<ServedFile> file = serve_embedded(table, path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_NE(file.error().find("not found"), std::string::npos) << path;
  }
}

TEST_F(EmbeddedFilesTest, BrokenStreamsAreErrorsNotPartialFiles) {
  for (const char* path : {"/web/cut.css", "/web/bad.js"}) {
    Result<ServedFile> file = serve_embedded(table, path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_NE(file.error().find("brotli"), std::string::npos) << file.error();
  }
}

TEST(ContentType, ByExtensionCaseInsensitively) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"/web/app.css", "text/css; charset=utf-8"},
      {"/lm-core.js", "text/javascript; charset=utf-8"},
      {"/a/Font.TTF", "font/ttf"},
      {"/a/b.otf", "font/otf"},
      {"/a/b.ttc", "font/collection"},
      {"/a.dir/noext", "application/octet-stream"},
      {"/a/b.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

TEST(BuiltInTable, HoldsTheSevenFilesOfTheWebInterfaceAndEachDecodes) {
  std::vector<std::string> keys;
  for (const EmbeddedFile& file : config::web_files()) keys.emplace_back(file.path);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/web/index.html", "/web/page-log.js", "/web/app.css",
                                      "/web/app.js", "/web/bridge.js", "/host.js", "/lm-core.js"}));
  for (const std::string& key : keys) {
    Result<ServedFile> file = serve_embedded(config::web_files(), key);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_FALSE(file->bytes.empty()) << key;
  }
  Result<ServedFile> index = serve_embedded(config::web_files(), "/web/index.html");
  ASSERT_TRUE(index.ok());
  EXPECT_NE(index->bytes.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace lumo::platform
