#pragma once
// A private desktop for one test: temporary XDG folders, so that nothing the
// bridge activates touches the real user's fontconfig or session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/child_process.h"

namespace lumo::bridge {

class PrivateDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/lumo-bridge-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    for (const char* sub : {"config", "run", "cache", "fonts"}) {
      std::filesystem::create_directory(root_ / sub);
    }
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    // fontconfig writes its caches to the first cache folder it may write to: with
    // root's rights that would be the system's.
    std::ofstream(root_ / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <cachedir>"
        << (root_ / "cache/fontconfig").string()
        << "</cachedir>\n  <include>/etc/fonts/fonts.conf</include>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove_all(root_);
  }

  // A copy of a real font under a name no font folder holds.
  std::string copy_font(const std::string& name) {
    std::filesystem::path to = root_ / "fonts" / name;
    std::filesystem::copy_file(LUMO_TEST_FONT, to);
    return to;
  }

  std::filesystem::path root_;
};

// The lines a program writes to its standard output.
inline std::vector<std::string> output_lines(const std::vector<std::string>& argv) {
  std::vector<std::string> lines;
  auto child = spawn_child(argv, {.pipe_stdout = true});
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child) return lines;
  read_lines(child->stdout_fd.get(), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  reap_child(child->pid);
  return lines;
}

}  // namespace lumo::bridge
