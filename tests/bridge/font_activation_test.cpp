#include "bridge/font_activation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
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
    for (const auto& entry : fs::recursive_directory_iterator(*session_font_folder())) {
      if (entry.is_symlink()) found.push_back(entry.path());
    }
    return found;
  }

  // Checks that fc-list lists exactly these files from the session folder and found
  // every cache current: it scans a folder itself only when the folder's cache is stale.
  void expect_fc_list_scans_nothing(std::vector<std::string> listed) {
    setenv("FC_DEBUG", "128", 1);
    const std::vector<std::string> lines = output_lines({"fc-list", "--format", "%{file}\n"});
    unsetenv("FC_DEBUG");
    const std::string folder = *session_font_folder();
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("Scanning"), std::string::npos) << line;
      if (line.rfind(folder + "/", 0) == 0) found.push_back(fs::canonical(line));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, listed);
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

// fontconfig drops a configuration file whose text is not XML text whole: a session folder
// whose path it could not read is refused with a clear error, and nothing reports ok.
TEST_F(FontActivation, ASessionFolderThatFontconfigCannotReadIsRefused) {
  const std::string font = copy_font("LumoTestSerif.ttf");
  for (const char* name : {"run\x01", "run\xFF", "run\xEF\xBF\xBE"}) {
    const fs::path runtime = root_ / name;
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    Result<Json> on = activate_fonts(Json::array({font}));
    ASSERT_FALSE(on.ok()) << name;
    EXPECT_EQ(
        on.error().rfind("临时启用字体的文件夹路径里有 fontconfig 读不了的字符，没法启用：", 0), 0u)
        << on.error();
    EXPECT_FALSE(fs::exists(session_fontconfig_file())) << name;
  }
}

// An XML reader turns a carriage return in text into a line feed and may trim spaces: a
// session folder whose path holds them, or XML's own marks, still reaches fontconfig intact.
TEST_F(FontActivation, ASessionFolderWithOddCharactersIsListedByFcList) {
  const std::string font = copy_font("LumoTestSerif.ttf");
  for (const char* name : {"run\rA", "run\r", " run\tB ", "run & <x> \"q\" 'a'"}) {
    const fs::path runtime = root_ / name;
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    Result<Json> on = activate_fonts(Json::array({font}));
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ((*on)[0]["ok"], true) << name;
    EXPECT_EQ(listed_from_session(), std::vector<std::string>{font}) << name;
    ASSERT_TRUE(deactivate_fonts(Json::array({font})).ok()) << name;
  }
}

// A FIFO at the fontconfig file's name, or at the name it is written through, holds up no
// activation: the first is replaced, the second refused with its name.
TEST_F(FontActivation, AFifoAtTheFontconfigFileDoesNotHoldItUp) {
  const std::string font = copy_font("LumoTestSerif.ttf");
  const std::string conf = session_fontconfig_file();
  fs::create_directories(fs::path(conf).parent_path());
  for (const std::string& fifo : {conf + ".tmp~", conf}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [&] { return activate_fonts(Json::array({font})); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << fifo << ": waits in the open";
      ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));  // lets it go on
    }
    Result<Json> on = done.get();
    if (fifo == conf) {
      ASSERT_TRUE(on.ok()) << on.error();
      EXPECT_EQ((*on)[0]["ok"], true);
      EXPECT_EQ(listed_from_session(), std::vector<std::string>{font});
      EXPECT_TRUE(fs::is_regular_file(conf));
    } else {
      ASSERT_FALSE(on.ok());
      EXPECT_EQ(on.error(), fifo + "：不是普通文件，没有写进去");
      fs::remove(fifo);
    }
  }
}

TEST_F(FontActivation, LeavesTheFontCacheCurrentAfterEveryChange) {
  const std::string a = copy_font("A.ttf");
  const std::string b = copy_font("B.ttf");
  const std::string c = copy_font("C.ttf");
  ASSERT_TRUE(activate_fonts(Json::array({a, b})).ok());
  expect_fc_list_scans_nothing({a, b});
  ASSERT_TRUE(activate_fonts(Json::array({c})).ok());
  expect_fc_list_scans_nothing({a, b, c});
  ASSERT_TRUE(deactivate_fonts(Json::array({b})).ok());
  expect_fc_list_scans_nothing({a, c});
  const auto caches = [&] {
    return std::distance(fs::directory_iterator(root_ / "cache/fontconfig"),
                         fs::directory_iterator());
  };
  const auto before = caches();
  ASSERT_TRUE(deactivate_fonts(Json::array({c})).ok());  // empties a subfolder
  expect_fc_list_scans_nothing({a});
  EXPECT_EQ(caches(), before - 1);  // its cache goes with it
}

TEST_F(FontActivation, AnActiveFileIsNotReadAgain) {
  const std::string font = copy_font("A.ttf");
  ASSERT_TRUE(activate_fonts(Json::array({font})).ok());
  // Were the file parsed again, the bytes would no longer pass as a font.
  std::ofstream(font, std::ios::trunc) << "changed";
  Result<Json> again = activate_fonts(Json::array({font}));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)[0]["ok"], true);
  EXPECT_EQ(links().size(), 1u);
}

TEST_F(FontActivation, BadPathsLoseNothingAlreadyActive) {
  const std::string a = copy_font("A.ttf");
  const std::string b = copy_font("B.ttf");
  ASSERT_TRUE(activate_fonts(Json::array({a})).ok());
  const std::string junk = (root_ / "fonts/junk.otf").string();
  std::ofstream(junk) << "OTTO and then nothing";
  Result<Json> on = activate_fonts(Json::array({(root_ / "fonts/gone.ttf").string(), b, junk}));
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ((*on)[0]["error"], os_error_text(ENOENT));
  EXPECT_EQ((*on)[1]["ok"], true);
  EXPECT_EQ((*on)[2]["error"], "不是可用的字体文件：" + junk);
  std::vector<std::string> listed = listed_from_session();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{a, b}));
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

TEST_F(FontActivation, NamesThatAreNotUtf8AreActivatedByTheirText) {
  const std::string gbk = copy_font("\xCB\xCE\xCC\xE5.ttf");  // "宋体" in GBK
  const std::string text = (root_ / "fonts").string() + "/\uEFCB\uEFCE\uEFCC\uEFE5.ttf";
  Result<Json> on = activate_fonts(Json::array({text, text + "x"}));
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ((*on)[0], Json({{"error", nullptr}, {"ok", true}, {"path", text}}));
  EXPECT_EQ((*on)[1]["error"], os_error_text(ENOENT));
  EXPECT_NO_THROW(on->dump());
  EXPECT_EQ(listed_from_session(), std::vector<std::string>{gbk});
  ASSERT_TRUE(deactivate_fonts(Json::array({text})).ok());
  EXPECT_TRUE(links().empty());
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

TEST_F(FontActivation, ASessionFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path folder = root_ / "run/lumo-fonts";
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
  Result<std::string> session = session_font_folder();
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error(), folder.string() + ": 不是当前用户自己的文件夹");
  EXPECT_FALSE(activate_fonts(Json::array({copy_font("B.ttf")})).ok());
  EXPECT_FALSE(fs::exists(session_fontconfig_file()));
}

TEST_F(FontActivation, TidyingListsOnlyThisSessionsFolderAndClearsEarlierBoots) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string conf = session_fontconfig_file();
  fs::create_directories(fs::path(conf).parent_path());
  std::ofstream(conf) << "<fontconfig><dir>/tmp/lumo-fonts-" << getuid() << "</dir></fontconfig>\n";
  const fs::path earlier = root_ / "cache/lumo-00000000-0000-0000-0000-000000000000";
  fs::create_directories(earlier / "lumo-fonts/1");
  fs::create_symlink(copy_font("Old.ttf"), earlier / "lumo-fonts/1/old.ttf");
  std::ofstream(earlier / "cool.mirel.lumo.client.single") << "";
  const fs::path theirs = root_ / "cache/lumo-11111111-1111-1111-1111-111111111111";
  fs::create_directory_symlink(root_ / "fonts", theirs);

  tidy_session_fonts();
  std::ifstream in(conf);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("/tmp/lumo-fonts-"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("<dir>" + session_font_folder().value() + "</dir>"), std::string::npos);
  EXPECT_FALSE(fs::exists(earlier / "lumo-fonts"));
  EXPECT_TRUE(fs::exists(earlier / "cool.mirel.lumo.client.single"));
  EXPECT_TRUE(fs::exists(root_ / "fonts/Old.ttf"));  // a link's target stays
}

TEST_F(FontActivation, TidyingWritesNoFontconfigFileWhereThereWasNone) {
  tidy_session_fonts();
  EXPECT_FALSE(fs::exists(session_fontconfig_file()));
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
