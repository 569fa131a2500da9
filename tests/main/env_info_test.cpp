#include "main/env_info.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scoped_env.h"
#include "temp_folder.h"

namespace lumo {
namespace {

using Var = std::optional<std::string>;

struct EnvCase {
  const char* what;
  Var home, config, data, tmpdir;
  const char* expected;  // EnvInfo without its constant members
};

TEST(EnvInfo, MapsTheEnvironmentWithItsFallbacks) {
  const std::string bad = "/home/\xFF";
  const EnvCase cases[] = {
      {"all set", "/h", "/c", "/d", "/t",
       R"({"home":"/h","local":"/d","support":"/c","tmp":"/t/"})"},
      {"unset folders",
       "/h",
       {},
       {},
       {},
       R"({"home":"/h","local":"/h/.local/share","support":"/h/.config","tmp":"/tmp/"})"},
      {"empty folders", "/h/", "", "", "",
       R"({"home":"/h/","local":"/h/.local/share","support":"/h/.config","tmp":"/tmp/"})"},
      {"relative xdg", "/h", "rel/c", "rel/d", "/t/",
       R"({"home":"/h","local":"/h/.local/share","support":"/h/.config","tmp":"/t/"})"},
      {"relative tmpdir",
       "/h",
       {},
       {},
       "t",
       R"({"home":"/h","local":"/h/.local/share","support":"/h/.config","tmp":"/tmp/"})"},
      // Without HOME (a session started by a service, `env -i`) the user database names it.
      {"no home",
       {},
       {},
       {},
       {},
       R"({"home":"<pw>","local":"<pw>/.local/share","support":"<pw>/.config","tmp":"/tmp/"})"},
      {"relative home",
       "h",
       {},
       {},
       {},
       R"({"home":"<pw>","local":"<pw>/.local/share","support":"<pw>/.config","tmp":"/tmp/"})"},
      // Paths are bytes: those that are not UTF-8 travel in the lossless path encoding.
      {"home not utf-8",
       bad,
       "/c\x80",
       {},
       bad,
       R"({"home":"/home/\uefff","local":"/home/\uefff/.local/share","support":"/c\uef80",)"
       R"("tmp":"/home/\uefff/"})"},
  };
  for (const auto& c : cases) {
    testing_support::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_DATA_HOME", c.data);
    env.set("TMPDIR", c.tmpdir);
    std::string text = c.expected;
    for (size_t at; (at = text.find("<pw>")) != std::string::npos;) {
      text.replace(at, 4, getpwuid(geteuid())->pw_dir);
    }
    Json expected = Json::parse(text);
    expected["dev"] = false;
    expected["platform"] = "linux";
    expected["tray"] = true;
    expected["version"] = "0.1.5";
    expected["windir"] = "";
    EXPECT_EQ(env_info("0.1.5", true), expected) << c.what;
  }
}

TEST(EnvInfo, WritesItsKeysSorted) {
  testing_support::ScopedEnv env;
  env.set("HOME", "/home/用户");
  env.set("XDG_CONFIG_HOME", {});
  env.set("XDG_DATA_HOME", {});
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(env_info("2.0.0-beta.1", false).dump(),
            R"({"dev":false,"home":"/home/用户","local":"/home/用户/.local/share",)"
            R"("platform":"linux","support":"/home/用户/.config","tmp":"/var/tmp/",)"
            R"("tray":false,"version":"2.0.0-beta.1","windir":""})");
}

TEST(JoinPath, PutsOneSlashBetween) {
  EXPECT_EQ(join_path("/h", "Downloads"), "/h/Downloads");
  EXPECT_EQ(join_path("/h/", "Downloads"), "/h/Downloads");
  EXPECT_EQ(join_path("/", ".config"), "/.config");
  EXPECT_EQ(join_path("", "Downloads"), "Downloads");
}

// The page writes its log to <tmp>lumo-client/web.log. A folder of that name that another user
// holds, or that is no folder of this user's, sends the log to the private runtime folder.
TEST(EnvInfo, SendsThePageLogToTheRuntimeFolderWhenAnotherUserHoldsItsFolder) {
  testing_support::TempFolder temp, runtime;
  testing_support::ScopedEnv env;
  env.set("TMPDIR", temp.path());
  env.set("XDG_RUNTIME_DIR", runtime.path());
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  const std::string folder = temp / "lumo-client";
  const std::string in_temp = temp.path() + "/", in_runtime = runtime.path() + "/";
  EXPECT_EQ(env_info("0.1.5", true)["tmp"], in_temp) << "no folder yet";

  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_TRUE(prepare_page_log_folder().ok());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "our own folder is made private";
  EXPECT_EQ(env_info("0.1.5", true)["tmp"], in_temp);

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_page_log_folder().ok());
    EXPECT_EQ(env_info("0.1.5", true)["tmp"], in_runtime) << "another user's folder";
  }
  std::filesystem::remove(folder);
  ASSERT_EQ(::symlink(runtime.path().c_str(), folder.c_str()), 0);
  EXPECT_FALSE(prepare_page_log_folder().ok());
  EXPECT_EQ(env_info("0.1.5", true)["tmp"], in_runtime) << "a link";
  std::filesystem::remove(folder);
  temp.write("lumo-client", "a file");
  EXPECT_EQ(env_info("0.1.5", true)["tmp"], in_runtime) << "a file";
}

}  // namespace
}  // namespace lumo
