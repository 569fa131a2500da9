#include "main/dispatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <latch>
#include <variant>

#include "fake_app.h"
#include "fake_dialogs.h"
#include "main/cloud.h"
#include "main/env_info.h"
#include "main/handoffs.h"
#include "scoped_env.h"
#include "shared/flags.h"
#include "switch_cases.h"
#include "temp_folder.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using testing_support::DialogCall;
using testing_support::fake_dialogs;
using testing_support::FakeApp;
using testing_support::TempFolder;

constexpr const char* kFolderMissing = "文件夹不存在（可能是移动硬盘没插上）";

NativeReply call(const std::shared_ptr<FakeApp>& app, const std::string& m, const Json& a) {
  auto reply = std::make_shared<std::promise<NativeReply>>();
  auto answered = reply->get_future();
  native(app, m, a, [reply](NativeReply r) { reply->set_value(std::move(r)); });
  if (answered.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << m << " never answered";
    return Error{"no answer"};
  }
  return answered.get();
}

std::string error_of(const NativeReply& reply) { return reply.ok() ? "<ok>" : reply.error(); }

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_native_handoffs({});
    fake_dialogs() = {};
    flags::DOCK_ENABLED = true;
    flags::CLOSE_TO_BACKGROUND = true;
    flags::ON_TOP = false;
    flags::QUITTING = false;
    flags::DIALOG_OPEN = false;
  }
  void TearDown() override { set_native_handoffs({}); }

  Json value(const std::string& m, const Json& a) {
    NativeReply reply = call(app, m, a);
    EXPECT_TRUE(reply.ok()) << m << " " << a.dump() << ": " << error_of(reply);
    return reply.ok() ? *reply : Json("<error>");
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

// What reached the bridge hand-off.
struct BridgeCalls {
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> calls;
};

TEST_F(DispatchTest, NamesOutsideTheTableGoToTheBridgeUnchanged) {
  auto seen = std::make_shared<BridgeCalls>();
  set_native_handoffs({.call_bridge = [seen](const std::string& m, const Json& a) -> NativeReply {
    std::lock_guard lock(seen->mutex);
    seen->calls.emplace_back(m, a);
    if (m == "fontOn") return Error{"桥接程序没有响应"};
    return Json{{"echo", m}};
  }});
  const std::pair<const char*, Json> cases[] = {
      {"Info", Json::object()},       {"", nullptr}, {"jsx", {{"codes", {{"ps", "1"}}}}},
      {"readtext", {{"path", "/x"}}}, {"info ", 5},  {"DOCK", {{"on", false}}},
  };
  for (const auto& [m, a] : cases) {
    EXPECT_EQ(value(m, a), (Json{{"echo", m}})) << m;
  }
  EXPECT_EQ(error_of(call(app, "fontOn", Json::object())), "桥接程序没有响应");
  ASSERT_EQ(seen->calls.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen->calls[i].first, cases[i].first);
    EXPECT_EQ(seen->calls[i].second, cases[i].second) << cases[i].first;
  }
  // A served name never reaches the bridge, and DOCK above did not switch docking.
  EXPECT_EQ(value("dock", {{"on", true}}), true);
  EXPECT_EQ(seen->calls.size(), std::size(cases) + 1);
}

TEST_F(DispatchTest, MissingHandoffsAnswerThatTheOperationIsUnsupported) {
  const std::pair<const char*, Json> cases[] = {
      {"jsx", Json::object()},        {"online", {{"action", "update"}}},
      {"selfUpdate", Json::object()}, {"hotkey", {{"accel", "Alt+KeyZ"}}},
      {"onTop", {{"on", true}}},
  };
  for (const auto& [m, a] : cases) {
    EXPECT_EQ(error_of(call(app, m, a)), std::string("不支持的操作：") + m);
  }
}

TEST_F(DispatchTest, AFailureInsideBlockingWorkBecomesAnErrorNamingTheTask) {
  set_native_handoffs({
      .call_bridge = [](const std::string&, const Json&) -> NativeReply {
        throw std::runtime_error("pipe closed");
      },
      .run_online_action = [](const Json&) -> NativeReply { throw 42; },
  });
  EXPECT_EQ(error_of(call(app, "jsx", Json::object())),
            "task `call_bridge` panicked with message \"pipe closed\"");
  EXPECT_EQ(error_of(call(app, "online", Json::object())), "task `online_action_task` panicked");
}

TEST_F(DispatchTest, OnlineAndSelfUpdateRunOffTheCallingThread) {
  auto calling = std::this_thread::get_id();
  std::promise<Json> online_args;
  std::promise<std::thread::id> update_thread;
  set_native_handoffs({
      .run_online_action = [&](const Json& a) -> NativeReply {
        online_args.set_value(a);
        return Json{{"update", nullptr}};
      },
      .install_update = [&]() -> NativeReply {
        update_thread.set_value(std::this_thread::get_id());
        return Json{{"ok", true}};
      },
  });
  const Json a = {{"action", "comlist"}, {"force", true}};
  EXPECT_EQ(value("online", a), (Json{{"update", nullptr}}));
  EXPECT_EQ(online_args.get_future().get(), a);
  // `a` of selfUpdate is never read.
  EXPECT_EQ(value("selfUpdate", {{"x", 1}}), (Json{{"ok", true}}));
  EXPECT_NE(update_thread.get_future().get(), calling);
}

TEST_F(DispatchTest, SwitchesStoreTheirFlags) {
  auto applied = std::make_shared<std::vector<std::pair<bool, bool>>>();  // (ON_TOP, main thread)
  auto main_id = app->main_thread_id();
  set_native_handoffs({.apply_always_on_top = [applied, main_id](platform::Window&) {
    applied->emplace_back(flags::ON_TOP.load(), std::this_thread::get_id() == main_id);
  }});
  for (const auto& c : testing_support::kSwitchCases) {
    const Json a = Json::parse(c.a);
    // Start from the opposite of what the case expects, so that a missed store shows.
    flags::DOCK_ENABLED = !c.on_unless_false;
    flags::CLOSE_TO_BACKGROUND = !c.on_unless_false;
    flags::ON_TOP = !c.off_unless_true;
    EXPECT_EQ(value("dock", a), true);
    EXPECT_EQ(value("closeToBg", a), true);
    EXPECT_EQ(value("onTop", a), true);
    EXPECT_EQ(flags::DOCK_ENABLED.load(), c.on_unless_false) << c.a;
    EXPECT_EQ(flags::CLOSE_TO_BACKGROUND.load(), c.on_unless_false) << c.a;
    EXPECT_EQ(flags::ON_TOP.load(), c.off_unless_true) << c.a;
    ASSERT_FALSE(applied->empty());
    EXPECT_EQ(applied->back(), std::make_pair(c.off_unless_true, true)) << c.a;
  }
  EXPECT_EQ(applied->size(), std::size(testing_support::kSwitchCases));
}

TEST_F(DispatchTest, OnTopWithoutAWindowStoresTheFlagAndRepliesTrue) {
  int applied = 0;
  set_native_handoffs({.apply_always_on_top = [&](platform::Window&) { ++applied; }});
  app->main_window = nullptr;
  EXPECT_EQ(value("onTop", {{"on", true}}), true);
  EXPECT_TRUE(flags::ON_TOP.load());
  app->posting = FakeApp::Posting::Refuse;
  EXPECT_EQ(value("onTop", {{"on", false}}), true);
  EXPECT_FALSE(flags::ON_TOP.load());
  EXPECT_EQ(applied, 0);
}

TEST_F(DispatchTest, ThemeSetsTheMainWindowOnTheMainThread) {
  using platform::Theme;
  const std::pair<Json, Theme> cases[] = {
      {{{"mode", "light"}}, Theme::Light},       {{{"mode", "dark"}}, Theme::Dark},
      {{{"mode", "Dark"}}, Theme::FollowSystem}, {{{"mode", "auto"}}, Theme::FollowSystem},
      {Json::object(), Theme::FollowSystem},     {{{"mode", 1}}, Theme::FollowSystem},
  };
  for (const auto& [a, theme] : cases) {
    EXPECT_EQ(value("theme", a), true);
    EXPECT_EQ(app->main_window->themes.back(), theme) << a.dump();
  }
  for (auto id : app->main_window->theme_threads) EXPECT_EQ(id, app->main_thread_id());
  EXPECT_EQ(app->off_main_window_lookups, 0);

  app->main_window->theme_error = "窗口已关闭";
  EXPECT_EQ(error_of(call(app, "theme", {{"mode", "dark"}})), "窗口已关闭");

  auto window = app->main_window;
  app->main_window = nullptr;
  EXPECT_EQ(value("theme", {{"mode", "dark"}}), true);
  EXPECT_EQ(window->themes.size(), std::size(cases) + 1);
}

TEST_F(DispatchTest, HotkeyRunsOnTheMainThreadAndPassesItsAnswerOn) {
  auto seen = std::make_shared<std::vector<std::pair<std::string, bool>>>();
  auto main_id = app->main_thread_id();
  set_native_handoffs({.set_global_shortcut = [seen, main_id](platform::AppHandle handle,
                                                              const std::string& accel) -> Status {
    EXPECT_NE(handle, nullptr);
    seen->emplace_back(accel, std::this_thread::get_id() == main_id);
    if (accel == "Alt+Nope") return Error{"快捷键写法不对：Nope"};
    return {};
  }});
  EXPECT_EQ(value("hotkey", {{"accel", "Control+Alt+KeyZ"}}), true);
  EXPECT_EQ(value("hotkey", {{"accel", ""}}), true);
  EXPECT_EQ(value("hotkey", {{"accel", 7}}), true);
  EXPECT_EQ(error_of(call(app, "hotkey", {{"accel", "Alt+Nope"}})), "快捷键写法不对：Nope");
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Control+Alt+KeyZ", true}, {"", true}, {"", true}, {"Alt+Nope", true}};
  EXPECT_EQ(*seen, expected);

  app->posting = FakeApp::Posting::Drop;
  EXPECT_EQ(error_of(call(app, "hotkey", {{"accel", "Alt+KeyZ"}})),
            "receiving on a closed channel");
  app->posting = FakeApp::Posting::Refuse;
  EXPECT_EQ(error_of(call(app, "hotkey", {{"accel", "Alt+KeyZ"}})), "the event loop has ended");
  EXPECT_EQ(seen->size(), expected.size());
}

TEST_F(DispatchTest, QuitSetsQuittingAndExitsWithZero) {
  flags::CLOSE_TO_BACKGROUND = true;
  EXPECT_EQ(value("quit", Json::object()), true);
  EXPECT_TRUE(flags::QUITTING.load());
  EXPECT_EQ(app->exit_codes, std::vector<int>{0});
}

TEST_F(DispatchTest, AllowDirWidensTheScopeWithThePathAsGiven) {
  EXPECT_EQ(value("allowDir", {{"path", "/media/u/字体"}}), true);
  EXPECT_EQ(value("allowDir", {{"path", 3}}), true);
  app->allow_error = "路径无效";
  EXPECT_EQ(error_of(call(app, "allowDir", {{"path", "/x"}})), "路径无效");
  // A folder named up to a NUL would be opened in its place.
  EXPECT_EQ(error_of(call(app, "allowDir", {{"path", std::string("/x\0/y", 5)}})),
            "Invalid argument (os error 22)");
  EXPECT_EQ(app->allowed_dirs, (std::vector<std::string>{"/media/u/字体", "", "/x"}));
}

TEST_F(DispatchTest, InfoAndCloudDirsReadTheEnvironment) {
  TempFolder home;
  std::filesystem::create_directories(home / "Downloads");
  testing_support::ScopedEnv env;
  env.set("HOME", home.path());
  env.set("XDG_CONFIG_HOME", {});
  EXPECT_EQ(value("info", Json::object()), env_info("0.1.5", false));
  EXPECT_EQ(value("info", nullptr)["home"], home.path());
  app->tray_icon_shown_now = true;
  EXPECT_EQ(value("info", Json::object())["tray"], true);
  Json dirs = value("cloudDirs", 5);
  EXPECT_EQ(dirs, list_cloud_dirs());
  EXPECT_EQ(dirs[1]["dir"], home / "Downloads");
  EXPECT_EQ(error_of(call(app, "openCloud", {{"kind", "quark"}})),
            "没有找到网盘客户端，请先安装，或者从开始菜单打开它");
}

TEST_F(DispatchTest, FileMethodsAnswerThroughTheBlockingPool) {
  TempFolder dir;
  const std::string path = dir / "a b/c.json";
  EXPECT_EQ(value("writeText", {{"path", path}, {"text", "hi"}}), true);
  EXPECT_EQ(value("readText", {{"path", path}}), "hi");
  EXPECT_EQ(value("read", {{"path", path}, {"length", 2}}), "aGk=");
  EXPECT_TRUE(error_of(call(app, "read", {{"path", dir / "none"}})).ends_with("(os error 2)"));
}

class OpenDirTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // A stand-in for xdg-open that writes each argument it got on a line of its own.
    const std::string script =
        bin.write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  (bin / "args") + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    env.set("PATH", bin.path() + ":" + std::getenv("PATH"));
  }

  std::string opened_args() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(bin / "args") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);  // let the script finish its write
    return testing_support::read_file(bin / "args");
  }

  TempFolder bin;
  TempFolder dir;
  testing_support::ScopedEnv env;
};

TEST_F(OpenDirTest, OpensAnExistingFolderWithItsPathAsOneArgument) {
  const std::string folder = dir / "字体 $(touch pwned); echo 'x'";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(value("openDir", {{"path", folder}}), true);
  EXPECT_EQ(opened_args(), folder + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(OpenDirTest, FollowsALinkToAFolder) {
  std::filesystem::create_directories(dir / "real");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(value("openDir", {{"path", dir / "link"}}), true);
  EXPECT_EQ(opened_args(), dir / "link" + "\n");
}

TEST_F(OpenDirTest, AnythingButAFolderIsAMissingFolder) {
  const std::string file = dir.write("f.txt", "x");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const Json cases[] = {{{"path", file}},         {{"path", ""}},
                        {{"path", dir / "gone"}}, {{"path", dir / "dangling"}},
                        Json::object(),           nullptr};
  for (const Json& a : cases) {
    EXPECT_EQ(error_of(call(app, "openDir", a)), kFolderMissing) << a.dump();
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(bin / "args"));
}

TEST_F(OpenDirTest, AMissingFileManagerGivesTheSystemText) {
  env.set("PATH", bin / "empty");
  EXPECT_EQ(error_of(call(app, "openDir", {{"path", dir.path()}})),
            "No such file or directory (os error 2)");
}

TEST_F(DispatchTest, DialogsRunOnTheirOwnThreadWithDialogOpenSet) {
  std::latch shown(1), close(1);
  fake_dialogs().while_open = [&] {
    shown.count_down();
    close.wait();
  };
  fake_dialogs().chosen = "/home/u/字体.json";
  auto reply = std::make_shared<std::promise<NativeReply>>();
  native(app, "saveDialog", {{"title", "导出"}, {"name", "栖墨资料库.json"}},
         [reply](NativeReply r) { reply->set_value(std::move(r)); });
  // native returned while the dialog is still open.
  shown.wait();
  EXPECT_TRUE(flags::DIALOG_OPEN.load());
  close.count_down();
  NativeReply answer = reply->get_future().get();
  EXPECT_FALSE(flags::DIALOG_OPEN.load());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "/home/u/字体.json");
  ASSERT_EQ(fake_dialogs().calls.size(), 1u);
  const DialogCall& shown_call = fake_dialogs().calls[0];
  EXPECT_EQ(shown_call.kind, "save");
  EXPECT_EQ(shown_call.title, "导出");
  EXPECT_EQ(shown_call.name, "栖墨资料库.json");
  EXPECT_TRUE(shown_call.dialog_open);
  EXPECT_NE(shown_call.thread, std::this_thread::get_id());
  EXPECT_NE(shown_call.thread, app->main_thread_id());
}

TEST_F(DispatchTest, OpenDialogOffersTheStringTypes) {
  const std::pair<Json, std::vector<std::string>> cases[] = {
      {{{"types", {"json", 3, nullptr}}}, {"json"}},
      {{{"types", {3}}}, {}},
      {{{"types", Json::array()}}, {}},
      {{{"types", "json"}}, {}},
      {Json::object(), {}},
  };
  fake_dialogs().chosen = "/x/\xC3\xFB.json";
  for (const auto& [a, types] : cases) {
    EXPECT_EQ(value("openDialog", a), "/x/\uEFC3\uEFFB.json");
    EXPECT_EQ(fake_dialogs().calls.back().types, types) << a.dump();
  }
}

TEST_F(DispatchTest, CancelledDialogsGiveNullOrAnEmptyList) {
  EXPECT_EQ(value("saveDialog", Json::object()), nullptr);
  EXPECT_EQ(value("openDialog", nullptr), nullptr);
  EXPECT_EQ(value("pickFolders", 5), Json::array());
  for (const DialogCall& c : fake_dialogs().calls) {
    EXPECT_TRUE(c.dialog_open) << c.kind;
    EXPECT_EQ(c.title, "") << c.kind;
  }
  EXPECT_FALSE(flags::DIALOG_OPEN.load());
}

TEST_F(DispatchTest, PickFoldersStartsOnlyInAnExistingFolder) {
  TempFolder dir;
  const std::string file = dir.write("f.txt", "x");
  ASSERT_EQ(::mkdir((dir / "\xD7\xD6").c_str(), 0755), 0);  // "字" in GBK
  // Paths that are not UTF-8 travel as the text of path_to_text, both ways.
  fake_dialogs().folders = {dir / "a", "/b/\xFF"};
  const std::pair<std::string, std::string> cases[] = {{dir.path(), dir.path()},
                                                       {dir / "\uEFD7\uEFD6", dir / "\xD7\xD6"},
                                                       {file, ""},
                                                       {dir / "missing", ""},
                                                       {"", ""}};
  for (const auto& [given, start] : cases) {
    EXPECT_EQ(value("pickFolders", {{"title", "选择文件夹"}, {"dir", given}}),
              (Json{dir / "a", "/b/\uEFFF"}));
    EXPECT_EQ(fake_dialogs().calls.back().start_dir, start) << given;
  }
}

// The shell's side: what reaches the page's promise.
struct PageAnswer {
  std::promise<std::variant<Json, std::string>> answer;
};

std::variant<Json, std::string> invoke(const std::shared_ptr<FakeApp>& app,
                                       const std::string& command, const Json& args) {
  auto page = std::make_shared<PageAnswer>();
  auto answered = page->answer.get_future();
  platform::Invoke call{
      .command = command,
      .args = args,
      .resolve = [page](Json value) { page->answer.set_value(std::move(value)); },
      .reject = [page](std::string error) { page->answer.set_value(std::move(error)); },
  };
  EXPECT_TRUE(handle_invoke(app, std::move(call)));
  EXPECT_EQ(answered.wait_for(5s), std::future_status::ready) << args.dump();
  return answered.get();
}

TEST_F(DispatchTest, OnlyTheCommandNativeIsHandled) {
  for (const char* command : {"Native", "native ", "", "plugin:window|close"}) {
    EXPECT_FALSE(handle_invoke(app, {.command = command, .args = {{"m", "info"}, {"a", {}}}}))
        << command;
  }
}

TEST_F(DispatchTest, InvokeRejectsBadArgumentObjectsWithPlainText) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(),
       "invalid args `m` for command `native`: command native missing required key m"},
      {Json::array({"info", {}}),
       "invalid args `m` for command `native`: command native missing required key m"},
      {{{"m", 5}, {"a", {}}},
       "invalid args `m` for command `native`: invalid type: expected a string"},
      {{{"m", "info"}},
       "invalid args `a` for command `native`: command native missing required key a"},
  };
  for (const auto& [args, text] : cases) {
    auto answer = invoke(app, "native", args);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << args.dump();
    EXPECT_EQ(std::get<std::string>(answer), text);
  }
}

TEST_F(DispatchTest, InvokeResolvesValuesAndRejectsWithTheErrorText) {
  flags::DOCK_ENABLED = false;
  auto answer = invoke(app, "native", {{"m", "dock"}, {"a", 5}});
  ASSERT_TRUE(std::holds_alternative<Json>(answer));
  EXPECT_EQ(std::get<Json>(answer), true);
  EXPECT_TRUE(flags::DOCK_ENABLED.load());

  answer = invoke(app, "native", {{"m", "info"}, {"a", nullptr}});
  ASSERT_TRUE(std::holds_alternative<Json>(answer));
  EXPECT_EQ(std::get<Json>(answer)["platform"], "linux");

  answer = invoke(app, "native", {{"m", "openDir"}, {"a", {{"path", ""}}}});
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  EXPECT_EQ(std::get<std::string>(answer), kFolderMissing);
}

}  // namespace
}  // namespace lumo
