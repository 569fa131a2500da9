#include "bridge/font_activation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/os_error.h"
#include "test_env.h"

namespace lumo::bridge {
namespace {

namespace fs = std::filesystem;

class FontActivation : public PrivateDesktop {
 protected:
  // The files fc-list lists from the session folder, resolved to what they link to.
  std::vector<std::string> listed_from_session() {
    std::vector<std::string> found;
    auto folder = session_font_folder();
    EXPECT_TRUE(folder.ok());
    for (const std::string& file : output_lines({"fc-list", "--format", "%{file}\n"})) {
      if (file.rfind(*folder + "/", 0) == 0) found.push_back(fs::canonical(file));
    }
    return found;
  }

  std::vector<fs::path> links() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(*session_font_folder())) {
      found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(FontActivation, FcListSeesActivatedFontsUntilTheyAreDeactivated) {
  const std::string font = copy_font("LumoTestSerif.ttf");
  ASSERT_TRUE(listed_from_session().empty());

  Result<Json> on = activate_fonts(Json::array({font}));
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ(*on, Json::parse(R"([{"error":null,"ok":true,"path":")" + font + R"("}])"));
  EXPECT_EQ(listed_from_session(), std::vector<std::string>{font});

  Result<Json> off = deactivate_fonts(Json::array({font}));
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ((*off)[0]["ok"], true);
  EXPECT_TRUE(listed_from_session().empty());
  EXPECT_TRUE(links().empty());
}

TEST_F(FontActivation, TheFontconfigFileListsTheSessionFolder) {
  ASSERT_TRUE(activate_fonts(Json::array({copy_font("A.ttf")})).ok());
  std::ifstream in(session_fontconfig_file());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(session_fontconfig_file(),
            (root_ / "config/fontconfig/conf.d").string() + "/60-lumo-session-fonts.conf");
  EXPECT_NE(text.str().find("<dir>" + (root_ / "run/lumo-fonts").string() + "</dir>"),
            std::string::npos)
      << text.str();
}

TEST_F(FontActivation, GivesOneResultPerPathInOrder) {
  const std::string good = copy_font("Good.ttf");
  const std::string junk = (root_ / "fonts/junk.ttf").string();
  std::ofstream(junk) << "not a font";
  const std::string folder = (root_ / "fonts").string();
  const std::string missing = folder + "/missing.ttf";

  Result<Json> on =
      activate_fonts(Json::array({good, missing, junk, folder, "Good.ttf", 42, good}));
  ASSERT_TRUE(on.ok()) << on.error();
  const Json expected = Json::array({
      {{"error", nullptr}, {"ok", true}, {"path", good}},
      {{"error", os_error_text(ENOENT)}, {"ok", false}, {"path", missing}},
      {{"error", "不是可用的字体文件：" + junk}, {"ok", false}, {"path", junk}},
      {{"error", "不是字体文件：" + folder}, {"ok", false}, {"path", folder}},
      {{"error", "字体文件路径必须是完整路径：Good.ttf"}, {"ok", false}, {"path", "Good.ttf"}},
      {{"error", "字体文件路径不是文本"}, {"ok", false}, {"path", 42}},
      {{"error", nullptr}, {"ok", true}, {"path", good}},
  });
  EXPECT_EQ(*on, expected);
  // The second activation of the same file is skipped: one link.
  EXPECT_EQ(links().size(), 1u);
}

TEST_F(FontActivation, FontsThatFontconfigListsAlreadyAreSkipped) {
  Result<Json> on = activate_fonts(Json::array({LUMO_TEST_FONT}));
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ((*on)[0]["ok"], true);
  EXPECT_TRUE(links().empty());
}

TEST_F(FontActivation, RefusesNoPathList) {
  for (const Json& paths : {Json(), Json("/a.ttf"), Json::object()}) {
    EXPECT_FALSE(activate_fonts(paths).ok()) << paths;
    EXPECT_FALSE(deactivate_fonts(paths).ok()) << paths;
  }
}

TEST_F(FontActivation, SessionFolderIsPrivate) {
  const fs::path folder = root_ / "run/lumo-fonts";
  fs::create_directory(folder);
  chmod(folder.c_str(), 0755);
  ASSERT_EQ(session_font_folder().value(), folder.string());
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FontActivation, SessionFolderThatIsALinkIsRefused) {
  fs::create_directory_symlink(root_ / "fonts", root_ / "run/lumo-fonts");
  Result<std::string> folder = session_font_folder();
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), (root_ / "run/lumo-fonts").string() + ": 不是当前用户自己的文件夹");
  EXPECT_FALSE(activate_fonts(Json::array({copy_font("B.ttf")})).ok());
}

TEST_F(FontActivation, WithoutARuntimeFolderUsesThePrivateFolderOfTheBootInTheCache) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string boot;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
  const std::string expected = (root_ / "cache" / ("lumo-" + boot) / "lumo-fonts").string();
  Result<std::string> folder = session_font_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, expected);
  struct stat st;
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace lumo::bridge
