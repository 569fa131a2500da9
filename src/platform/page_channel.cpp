#include "platform/page_channel.h"

#include <algorithm>

namespace lumo::platform {

Result<PageMessage> parse_page_message(std::string_view text, std::string_view token) {
  Json msg = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return Error{"shell: malformed page message"};
  auto member = [&](const char* key) -> const Json* {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? &*it : nullptr;
  };
  const Json* t = member("token");
  if (!t || t->get_ref<const std::string&>() != token) {
    return Error{"shell: the page may not use the shell"};
  }
  const Json* kind = member("kind");
  if (kind && *kind == "invoke") {
    const Json* cmd = member("cmd");
    if (!cmd) return Error{"shell: malformed page message"};
    auto args = msg.find("args");
    return PageMessage{InvokeMessage{*cmd, args != msg.end() ? *args : Json::object()}};
  }
  if (kind && *kind == "window") {
    const Json* op = member("op");
    if (!op) return Error{"shell: malformed page message"};
    return PageMessage{WindowOpMessage{*op}};
  }
  return Error{"shell: malformed page message"};
}

Status check_window_op(std::span<const Capability> capabilities, std::string_view label,
                       std::string_view op) {
  std::string wanted = "window:allow-" + std::string(op);
  for (const Capability& cap : capabilities) {
    bool in_window = std::find(cap.windows.begin(), cap.windows.end(), label) != cap.windows.end();
    if (in_window && std::find(cap.permissions.begin(), cap.permissions.end(), wanted) !=
                         cap.permissions.end()) {
      return Status::success();
    }
  }
  return Error{wanted + " not allowed on window " + std::string(label)};
}

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

namespace {

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

PageReply string_reply(bool ok, std::string text) {
  if (is_ascii(text)) return {.ok = ok, .json = false, .text = std::move(text)};
  // Invalid UTF-8 is shown as U+FFFD, never dropped.
  return {.ok = ok,
          .json = true,
          .text = Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

PageReply page_reply(Result<Json> reply) {
  if (!reply) return string_reply(false, reply.error());
  Json& value = *reply;
  if (value.is_string()) return string_reply(true, std::move(value.get_ref<std::string&>()));
  return {
      .ok = true, .json = true, .text = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace lumo::platform
