#include "platform/page_channel.h"

#include <gtest/gtest.h>

#include "config/shell_config.h"
#include "platform/shell.h"

namespace lumo::platform {
namespace {

constexpr const char* kToken = "0123abcd";

TEST(PageMessage, ReadsInvokeCallsAndWindowOperations) {
  Result<PageMessage> call = parse_page_message(
      R"({"token":"0123abcd","kind":"invoke","cmd":"native","args":{"m":"info","a":{}}})", kToken);
  ASSERT_TRUE(call.ok()) << call.error();
  auto* invoke = std::get_if<InvokeMessage>(&*call);
  ASSERT_NE(invoke, nullptr);
  EXPECT_EQ(invoke->command, "native");
  EXPECT_EQ(invoke->args, Json::parse(R"({"m":"info","a":{}})"));

  Result<PageMessage> no_args =
      parse_page_message(R"({"token":"0123abcd","kind":"invoke","cmd":"x"})", kToken);
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(std::get<InvokeMessage>(*no_args).args, Json::object());

  Result<PageMessage> op =
      parse_page_message(R"({"token":"0123abcd","kind":"window","op":"minimize"})", kToken);
  ASSERT_TRUE(op.ok());
  EXPECT_EQ(std::get<WindowOpMessage>(*op).op, "minimize");
}

TEST(PageMessage, RefusesMessagesWithoutTheTokenOrMalformed) {
  const char* cases[] = {
      R"({"kind":"invoke","cmd":"native","args":{}})",
      R"({"token":"wrong","kind":"invoke","cmd":"native","args":{}})",
      R"({"token":1,"kind":"invoke","cmd":"native"})",
      R"({"token":"0123abcd","kind":"invoke","cmd":5})",
      R"({"token":"0123abcd","kind":"invoke"})",
      R"({"token":"0123abcd","kind":"window"})",
      R"({"token":"0123abcd","kind":"other","cmd":"native"})",
      R"(["token","0123abcd"])",
      "not json",
      "",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_page_message(text, kToken).ok()) << text;
}

// JSON.stringify writes a lone surrogate of a page string as an escape that JSON readers
// refuse; it reads as U+FFFD and the rest of the message as written.
TEST(PageMessage, ReadsALoneSurrogateAsTheReplacementCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(\ud800)", "\uFFFD"},
      {R"(\udfff)", "\uFFFD"},
      {R"(a\uD800b)", "a\uFFFDb"},
      {R"(\ud800\ud800\udc00)", "\uFFFD\U00010000"},
      {R"(\udc00\ud800)", "\uFFFD\uFFFD"},
      {R"(\ud83d\ude00)", "\U0001F600"},
      {R"(\\ud800)", "\\ud800"},  // a backslash, then text
      {R"(\\\ud800)", "\\\uFFFD"},
      {R"(\u00e9\n\"x)", "\u00e9\n\"x"},
  };
  for (const auto& [escaped, expected] : cases) {
    const std::string text = std::string(R"({"token":"0123abcd","kind":"invoke","cmd":"native",)") +
                             R"("args":{"m":"apply","a":{"ps":")" + escaped + R"(","n":1}}})";
    Result<PageMessage> call = parse_page_message(text, kToken);
    ASSERT_TRUE(call.ok()) << escaped << ": " << call.error();
    const Json& a = std::get<InvokeMessage>(*call).args["a"];
    EXPECT_EQ(a["ps"], expected) << escaped;
    EXPECT_EQ(a["n"], 1) << escaped;
  }
  // An escape cut short is still a malformed message.
  EXPECT_FALSE(
      parse_page_message(R"({"token":"0123abcd","kind":"invoke","cmd":"\ud8"})", kToken).ok());
}

TEST(WindowOperations, OnlyTheTitleBarsFourAreAdmitted) {
  auto context = config::shell_context();
  for (const char* op : {"start-dragging", "toggle-maximize", "minimize", "close"}) {
    EXPECT_TRUE(check_window_op(context.capabilities, MAIN_WINDOW_LABEL, op).ok()) << op;
    EXPECT_FALSE(check_window_op(context.capabilities, "other", op).ok()) << op;
  }
  for (const char* op : {"set-size", "set-always-on-top", "hide", "maximize", "default", ""}) {
    Status status = check_window_op(context.capabilities, MAIN_WINDOW_LABEL, op);
    ASSERT_FALSE(status.ok()) << op;
    EXPECT_NE(status.error().find("not allowed"), std::string::npos);
  }
}

TEST(Replies, CarryAValueOrThePlainErrorText) {
  EXPECT_EQ(command_not_found("plugin:foo|bar"), "command plugin:foo|bar not found");
  struct Case {
    Result<Json> reply;
    bool ok;
    bool json;
    std::string text;
  };
  const std::string base64 = std::string(87384, 'A') + "==";
  const Case cases[] = {
      // A file range as Base64 crosses untouched, with no JSON quoting to undo.
      {Json(base64), true, false, base64},
      {Json(""), true, false, ""},
      {Json(std::string("a\0b", 3)), true, false, std::string("a\0b", 3)},
      {Json{{"a", 1}}, true, true, R"({"a":1})"},
      {Json(), true, true, "null"},
      {Json(7), true, true, "7"},
      {Json("字体"), true, true, R"("字体")"},
      // Bytes that are not UTF-8 reach the page as U+FFFD instead of breaking the reply.
      {Json("a\xff"), true, true, "\"a\xef\xbf\xbd\""},
      {Error{"not found"}, false, false, "not found"},
      {Error{"文件夹不存在"}, false, true, R"("文件夹不存在")"},
  };
  for (const Case& c : cases) {
    PageReply reply = page_reply(c.reply);
    EXPECT_EQ(reply.ok, c.ok) << c.text;
    EXPECT_EQ(reply.json, c.json) << c.text;
    EXPECT_EQ(reply.text, c.text);
    if (reply.json) {
      EXPECT_TRUE(Json::accept(reply.text)) << reply.text;
    }
  }
}

}  // namespace
}  // namespace lumo::platform
