#include "shared/runtime_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::string current_boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  in >> id;
  return id;
}

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumo-runtime-dir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(RuntimeDir, IsTheSessionRuntimeDirWhenThereIsOne) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", root_.string());
  Result<std::string> dir = user_runtime_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, root_.string());
}

TEST_F(RuntimeDir, WithoutOneIsAPrivateFolderOfTheBootInTheUserCache) {
  struct Case {
    std::optional<std::string> cache_home;
    fs::path expected_parent;
  };
  const Case cases[] = {
      {(root_ / "xdg-cache").string(), root_ / "xdg-cache"},
      {std::nullopt, root_ / "home/.cache"},
      {(root_ / "no/such/cache").string(), root_ / "no/such/cache"},
  };
  fs::create_directory(root_ / "home");
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv home("HOME", (root_ / "home").string());
  for (const Case& c : cases) {
    ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
    Result<std::string> dir = user_runtime_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, (c.expected_parent / ("lumo-" + current_boot_id())).string());
    struct stat st {};
    ASSERT_EQ(lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Folders made on the way are private too.
  for (const fs::path folder : {root_ / "no", root_ / "no/such"}) {
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(RuntimeDir, AFolderThatIsNotOurOwnIsRefusedByName) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "planted");
  Result<std::string> dir = ensure_private_folder((root_ / "planted").string());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), (root_ / "planted").string() + ": 不是当前用户自己的文件夹");

  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(ensure_private_folder((root_ / "file").string()).ok());
}

TEST_F(RuntimeDir, LooseModesAreTightened) {
  fs::create_directory(root_ / "open");
  fs::permissions(root_ / "open", fs::perms::all);
  ASSERT_TRUE(ensure_private_folder((root_ / "open").string()).ok());
  EXPECT_EQ(fs::status(root_ / "open").permissions(), fs::perms::owner_all);
}

// $XDG_RUNTIME_DIR gets the checks of the folder made in its place: a folder that others may
// enter, a link, a file or a relative path is passed over (and left as it is).
TEST_F(RuntimeDir, ASessionRuntimeDirThatIsNotPrivateIsPassedOver) {
  fs::create_directory(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms::all | fs::perms::sticky_bit);  // like /tmp
  fs::create_directory(root_ / "readable");
  fs::permissions(root_ / "readable",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directory(root_ / "private");
  fs::permissions(root_ / "private", fs::perms::owner_all);
  fs::create_directory_symlink(root_ / "private", root_ / "link");
  std::ofstream(root_ / "file") << "x";
  fs::create_directory(root_ / "cache");
  ScopedEnv cache("XDG_CACHE_HOME", (root_ / "cache").string());
  const std::string fallback = (root_ / "cache" / ("lumo-" + current_boot_id())).string();
  for (const std::string runtime :
       {(root_ / "shared").string(), (root_ / "readable").string(), (root_ / "link").string(),
        (root_ / "file").string(), std::string("private"), std::string("")}) {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    Result<std::string> dir = user_runtime_dir();
    ASSERT_TRUE(dir.ok()) << runtime << ": " << dir.error();
    EXPECT_EQ(*dir, fallback) << runtime;
  }
  EXPECT_EQ(fs::status(root_ / "shared").permissions(), fs::perms::all | fs::perms::sticky_bit);
  ScopedEnv env("XDG_RUNTIME_DIR", (root_ / "private").string());
  EXPECT_EQ(*user_runtime_dir(), (root_ / "private").string());
}

// Relative XDG folders are ignored, as the XDG rules say: they would name a folder in
// whatever the current folder is.
TEST_F(RuntimeDir, ARelativeCacheHomeIsIgnored) {
  fs::create_directory(root_ / "home");
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv home("HOME", (root_ / "home").string());
  ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
  Result<std::string> dir = user_runtime_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, (root_ / "home/.cache" / ("lumo-" + current_boot_id())).string());
}

// A session started without HOME, or with a relative one, still has the home folder the
// user database names.
TEST_F(RuntimeDir, WithoutAnAbsoluteHomeTheUserDatabaseNamesIt) {
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"home"}}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(user_home_dir(), std::optional<std::string>(user->pw_dir)) << value.value_or("unset");
  }
  ScopedEnv home("HOME", (root_ / "home").string());
  EXPECT_EQ(user_home_dir(), (root_ / "home").string());
}

}  // namespace
}  // namespace lumo
