// The real LuMoBridge over its pipes, as the program talks to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bridge/font_activation.h"
#include "shared/json.h"
#include "test_env.h"

namespace lumo::bridge {
namespace {

struct Session {
  std::vector<std::string> lines;  // every line the bridge wrote
  int exit_status = -1;
};

// Starts the bridge, writes `input`, closes its input and reads it to the end.
Session run_bridge(const std::string& input) {
  Session session;
  auto child = spawn_child({LUMO_BRIDGE_PATH}, {.pipe_stdin = true, .pipe_stdout = true});
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child) return session;
  EXPECT_TRUE(write_all(child->stdin_fd.get(), input).ok());
  child->stdin_fd.reset();
  read_lines(child->stdout_fd.get(), [&](std::string_view line) {
    session.lines.emplace_back(line);
    return true;
  });
  session.exit_status = wait_child(child->pid, std::chrono::seconds(10)).value_or(-1);
  return session;
}

std::map<std::uint64_t, Json> replies_by_id(const Session& session) {
  std::map<std::uint64_t, Json> replies;
  for (const std::string& line : session.lines) {
    Json reply = Json::parse(line);
    replies.emplace(reply["id"].get<std::uint64_t>(), reply);
  }
  return replies;
}

using BridgeProcess = PrivateDesktop;

TEST_F(BridgeProcess, AnswersEveryLineAndEndsWithItsInput) {
  const std::string input =
      "{\"a\":{},\"id\":1,\"m\":\"target\"}\n"
      "not json at all\n"
      "{\"a\":{},\"id\":2,\"m\":\"perm\"}\r\n"
      "{\"a\":{\"path\":\"\xff\"},\"id\":3,\"m\":\"remote\"}\n"
      "\n"
      "{\"a\":{},\"id\":4,\"m\":\"nosuch\"}\n"
      "{\"a\":{\"path\":\"/\"},\"id\":5,\"m\":\"remote\"}";  // last line without "\n"
  Session session = run_bridge(input);
  EXPECT_EQ(session.exit_status, 0);
  ASSERT_EQ(session.lines.size(), 7u);
  auto replies = replies_by_id(session);
  EXPECT_EQ(replies[1], Json::parse(R"({"data":{"current":null},"id":1,"ok":true})"));
  EXPECT_EQ(replies[2], Json::parse(R"({"data":{"ax":false,"state":"ok"},"id":2,"ok":true})"));
  EXPECT_EQ(replies[4]["error"], "不支持的操作：nosuch");
  EXPECT_EQ(replies[5], Json::parse(R"({"data":false,"id":5,"ok":true})"));
  // The three lines that are no request (non-JSON, invalid UTF-8, empty) get id 0.
  int errors_without_id = 0;
  for (const std::string& line : session.lines) {
    Json reply = Json::parse(line);
    if (reply["id"] == 0) {
      EXPECT_EQ(reply["ok"], false);
      EXPECT_EQ(reply["error"], "请求不是有效的 JSON 对象");
      ++errors_without_id;
    }
  }
  EXPECT_EQ(errors_without_id, 3);
}

TEST_F(BridgeProcess, ActivatesAndDeactivatesFontsForFcList) {
  const std::string font = copy_font("LumoBridgeProcess.ttf");
  auto listed = [&] {
    for (const std::string& file : output_lines({"fc-list", "--format", "%{file}\n"})) {
      if (file.find("LumoBridgeProcess.ttf") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_FALSE(listed());
  Json on = Json{{"a", {{"paths", {font}}}}, {"id", 1}, {"m", "fontOn"}};
  auto replies = replies_by_id(run_bridge(on.dump() + "\n"));
  EXPECT_EQ(replies[1]["data"],
            Json::parse(R"([{"error":null,"ok":true,"path":")" + font + "\"}]"));
  EXPECT_TRUE(listed());

  // A later bridge process ends what an earlier one started.
  Json off = Json{{"a", {{"paths", {font}}}}, {"id", 2}, {"m", "fontOff"}};
  replies = replies_by_id(run_bridge(off.dump() + "\n"));
  EXPECT_EQ(replies[2]["ok"], true);
  EXPECT_FALSE(listed());
}

TEST_F(BridgeProcess, CopyWithoutADesktopIsAClearError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto replies = replies_by_id(run_bridge(R"({"a":{"text":"字体"},"id":1,"m":"copy"})"
                                          "\n"));
  EXPECT_EQ(replies[1]["ok"], false);
  EXPECT_EQ(replies[1]["error"],
            "复制失败：没有可用的剪贴板（需要图形桌面和 xclip、xsel 或 wl-copy）");
}

TEST_F(BridgeProcess, RevealOfAMissingFileIsAnError) {
  auto replies =
      replies_by_id(run_bridge(R"({"a":{"path":"/no/such/file.ttf"},"id":1,"m":"reveal"})"
                               "\n"));
  EXPECT_EQ(replies[1]["error"], "文件不存在：/no/such/file.ttf");
}

}  // namespace
}  // namespace lumo::bridge
