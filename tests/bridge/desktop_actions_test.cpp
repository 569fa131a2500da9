#include "bridge/desktop_actions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_env.h"

namespace lumo::bridge {
namespace {

namespace fs = std::filesystem;

// Puts a stand-in xdg-open first on PATH that writes its arguments, one per
// line, to a file and ends with the given exit status.
class FakeOpener : public PrivateDesktop {
 protected:
  void SetUp() override {
    PrivateDesktop::SetUp();
    dir_ = root_;
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    opener(0);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    PrivateDesktop::TearDown();
  }

  void opener(int status) {
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (dir_ / "args").string() << "'\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string args() {
    std::ifstream in(dir_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(FakeOpener, RevealOpensTheFoldersOfTheFile) {
  const fs::path file = dir_ / "带 空格 $(x).ttf";
  std::ofstream(file) << "x";
  ASSERT_TRUE(reveal_file(file).ok());
  EXPECT_EQ(args(), dir_.string() + "\n");
}

TEST_F(FakeOpener, ShopPassesOnlyWebAddressesAsOneArgument) {
  ASSERT_TRUE(open_web_address("https://example.com/a?b=1&c=$(id)").ok());
  EXPECT_EQ(args(), "https://example.com/a?b=1&c=$(id)\n");
  ASSERT_TRUE(open_web_address("HTTP://example.com").ok());
  EXPECT_EQ(args(), "HTTP://example.com\n");

  fs::remove(dir_ / "args");
  for (const char* url :
       {"", "http://", "file:///etc/passwd", "javascript:alert(1)", "--help",
        " https://example.com", "https://a b", "https://a\nb", "ftp://example.com"}) {
    Status opened = open_web_address(url);
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_EQ(opened.error(), std::string("只能打开 http 或 https 网址：") + url);
  }
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(FakeOpener, AnOpenerThatFailsIsReported) {
  opener(3);
  Status opened = open_web_address("https://example.com");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "打开网址失败：xdg-open 退出码 3");
}

TEST_F(FakeOpener, WithoutAnOpenerTheStartFailureIsReported) {
  setenv("PATH", dir_.c_str(), 1);
  fs::remove(dir_ / "xdg-open");
  Status opened = open_web_address("https://example.com");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().rfind("启动 xdg-open 失败：", 0), 0u) << opened.error();
}

}  // namespace
}  // namespace lumo::bridge
