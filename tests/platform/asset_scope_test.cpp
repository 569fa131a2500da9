#include "platform/asset_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;

// root/fonts/a.ttf, root/fonts/sub/b.otf, root/fonts2/c.ttf (a sibling sharing the
// prefix), root/secret.ttf, and inside fonts two links that lead out of it.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumo-scope-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "fonts/sub");
    fs::create_directories(root / "fonts2");
    for (const char* f : {"fonts/a.ttf", "fonts/sub/b.otf", "fonts2/c.ttf", "secret.ttf"}) {
      std::ofstream(root / f) << f;
    }
    fs::create_symlink(root / "secret.ttf", root / "fonts/leak.ttf");
    fs::create_symlink(root, root / "fonts/up");
    fs::create_symlink(root / "fonts/sub", root / "fonts/inside");
  }
  void TearDown() override { fs::remove_all(root); }
  std::string at(const std::string& rel) const { return (root / rel).string(); }

  fs::path root;
  AssetScope scope;
};

TEST_F(AssetScopeTest, StartsEmpty) {
  EXPECT_FALSE(scope.resolve(at("fonts/a.ttf")).ok());
  EXPECT_FALSE(scope.resolve(at("secret.ttf")).ok());
}

TEST_F(AssetScopeTest, AdmitsOnlyFilesThatStayInsideAnAllowedFolder) {
  ASSERT_TRUE(scope.allow(at("fonts")).ok());
  struct Case {
    std::string path;
    bool admitted;
  } cases[] = {
      {at("fonts/a.ttf"), true},
      {at("fonts/sub/b.otf"), true},
      {at("fonts/sub/../a.ttf"), true},
      {at("fonts/inside/b.otf"), true},
      {at("fonts2/c.ttf"), false},         // sibling with a common prefix
      {at("fonts/../secret.ttf"), false},  // climbs out
      {at("fonts/sub/../../fonts2/c.ttf"), false},
      {at("fonts/leak.ttf"), false},  // link to a file outside
      {at("fonts/up/secret.ttf"), false},
      {at("fonts/missing.ttf"), false},
      {"fonts/a.ttf", false},  // relative
      {"", false},
  };
  for (const Case& c : cases) {
    Result<std::string> real = scope.resolve(c.path);
    EXPECT_EQ(real.ok(), c.admitted) << c.path << (real.ok() ? "" : ": " + real.error());
  }
  Result<std::string> real = scope.resolve(at("fonts/inside/b.otf"));
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(*real, fs::canonical(root / "fonts/sub/b.otf").string());
}

TEST_F(AssetScopeTest, GrowsByEveryAllowedFolderAndItsDescendants) {
  ASSERT_TRUE(scope.allow(at("fonts/sub")).ok());
  EXPECT_FALSE(scope.resolve(at("fonts/a.ttf")).ok());
  EXPECT_TRUE(scope.resolve(at("fonts/sub/b.otf")).ok());
  ASSERT_TRUE(scope.allow(root.string()).ok());
  ASSERT_TRUE(scope.allow(root.string()).ok());  // twice does no harm
  EXPECT_TRUE(scope.resolve(at("secret.ttf")).ok());
  EXPECT_TRUE(scope.resolve(at("fonts2/c.ttf")).ok());
}

TEST_F(AssetScopeTest, AFolderAllowedBeforeItExistsCountsOnceCreated) {
  ASSERT_TRUE(scope.allow(at("later")).ok());
  EXPECT_FALSE(scope.resolve(at("later/x.ttf")).ok());
  fs::create_directories(root / "later");
  std::ofstream(root / "later/x.ttf") << "x";
  EXPECT_TRUE(scope.resolve(at("later/x.ttf")).ok());
}

TEST_F(AssetScopeTest, AnAllowedLinkAdmitsWhatItLeadsTo) {
  fs::create_symlink(root / "fonts2", root / "alias");
  ASSERT_TRUE(scope.allow(at("alias")).ok());
  EXPECT_TRUE(scope.resolve(at("alias/c.ttf")).ok());
  EXPECT_TRUE(scope.resolve(at("fonts2/c.ttf")).ok());
  EXPECT_FALSE(scope.resolve(at("fonts/a.ttf")).ok());
}

TEST(AssetUrlPath, DecodesThePercentEncodedPath) {
  struct Case {
    const char* url_path;
    const char* file;
  } cases[] = {
      {"/%2Ftmp%2Fa%20b.ttf", "/tmp/a b.ttf"},
      {"/%2Fhome%2F%E5%AD%97%E4%BD%93%2Fx.otf", "/home/字体/x.otf"},
      {"//tmp/plain.ttf", "/tmp/plain.ttf"},
      {"/%2e%2e%2Fetc", "../etc"},
      // A GBK name as the page's encodeURIComponent writes its path text.
      {"/%2Ff%2F%EE%BF%8B%EE%BF%8E.ttf", "/f/\xCB\xCE.ttf"},
  };
  for (const Case& c : cases) {
    Result<std::string> path = asset_path_from_url_path(c.url_path);
    ASSERT_TRUE(path.ok()) << c.url_path;
    EXPECT_EQ(*path, c.file);
  }
  for (const char* bad : {"/%2", "/%zz", "/a%0", "/%2Ftmp%00x"}) {
    EXPECT_FALSE(asset_path_from_url_path(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace lumo::platform
