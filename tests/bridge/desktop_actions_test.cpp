#include "bridge/desktop_actions.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/bridge_server.h"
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
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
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

// A private session bus (dbus-daemon) whose file manager is the stand-in
// fake_file_manager: running, only activatable, refusing, or missing.
class FileManagerBus : public FakeOpener {
 protected:
  void SetUp() override {
    FakeOpener::SetUp();
    fs::create_directory(dir_ / "services");
    std::ofstream(dir_ / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << dir_.string() << "</listen>"
        << "<auth>EXTERNAL</auth><servicedir>" << (dir_ / "services").string() << "</servicedir>"
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    auto bus = spawn_child({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                            "--nofork", "--print-address=1"},
                           {.pipe_stdout = true});
    ASSERT_TRUE(bus.ok()) << bus.error();
    bus_ = bus->pid;
    std::string address;
    read_lines(bus->stdout_fd.get(), [&](std::string_view line) {
      address = line;
      return false;
    });
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : {manager_, bus_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        reap_child(pid);
      }
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    FakeOpener::TearDown();
  }

  void start_manager(const char* mode = "show") {
    auto manager = spawn_child({LUMO_FAKE_FILE_MANAGER, (dir_ / "calls").string(), mode});
    ASSERT_TRUE(manager.ok()) << manager.error();
    manager_ = manager->pid;
    for (int i = 0; i < 500 && calls().find("ready\n") == std::string::npos; ++i) ::usleep(10'000);
    ASSERT_EQ(calls(), "ready\n");
  }

  // The bus starts the stand-in itself when a call names it.
  void make_activatable() {
    std::ofstream(dir_ / "services/org.freedesktop.FileManager1.service")
        << "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" << LUMO_FAKE_FILE_MANAGER
        << " " << (dir_ / "calls").string() << "\n";
    GError* error = nullptr;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReloadConfig", nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }

  // One call on the private bus, from a connection of the test's own.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* args, GError** error) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    if (!bus) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error);
    g_object_unref(bus);
    return reply;
  }

  std::string calls() {
    std::ifstream in(dir_ / "calls");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  pid_t bus_ = -1;
  pid_t manager_ = -1;
};

TEST_F(FileManagerBus, RevealShowsTheFileInTheRunningFileManager) {
  start_manager();
  // "宋体 #1.ttf" with its name in GBK: the URI escapes the bytes themselves.
  std::ofstream(dir_ / "\xCB\xCE\xCC\xE5 #1.ttf") << "x";
  // The page names it by the text that `list` gave.
  const std::string text = dir_.string() + "/\uEFCB\uEFCE\uEFCC\uEFE5 #1.ttf";
  Result<Json> revealed = serve("reveal", {{"path", text}});
  ASSERT_TRUE(revealed.ok()) << revealed.error();
  EXPECT_EQ(calls(),
            "ready\nShowItems\tfile://" + dir_.string() + "/%CB%CE%CC%E5%20%231.ttf\t[]\n");
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(FileManagerBus, RevealStartsAFileManagerThatIsOnlyActivatable) {
  make_activatable();
  const fs::path file = dir_ / "思源宋体.otf";
  std::ofstream(file) << "x";
  ASSERT_TRUE(reveal_file(file).ok());
  EXPECT_EQ(calls(), "ready\nShowItems\tfile://" + dir_.string() +
                         "/%E6%80%9D%E6%BA%90%E5%AE%8B%E4%BD%93.otf\t[]\n");
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(FileManagerBus, RevealOpensTheFolderWhenNoFileManagerAnswers) {
  const fs::path file = dir_ / "a.ttf";
  std::ofstream(file) << "x";
  ASSERT_TRUE(reveal_file(file).ok());  // nobody owns the name
  EXPECT_EQ(args(), dir_.string() + "\n");

  fs::remove(dir_ / "args");
  start_manager("refuse");
  ASSERT_TRUE(reveal_file(file).ok());
  EXPECT_EQ(calls(), "ready\nShowItems\tfile://" + dir_.string() + "/a.ttf\t[]\n");
  EXPECT_EQ(args(), dir_.string() + "\n");
}

TEST_F(FileManagerBus, TheStandInRefusesCallsOfAnotherSignature) {
  start_manager();
  for (GVariant* args :
       {g_variant_new("(s)", "file:///a.ttf"), g_variant_new("(ss)", "file:///a.ttf", "")}) {
    GError* error = nullptr;
    GVariant* reply = call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", args, &error);
    EXPECT_EQ(reply, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("InvalidArgs"), std::string::npos) << error->message;
    g_error_free(error);
  }
  EXPECT_EQ(calls(), "ready\n");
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
