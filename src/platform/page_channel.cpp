/*
 * Turns the page's message text into shell messages, and shell results into replies for the page.
 * parse_page_message reads its text through parse_page_json, which first rewrites escapes of
 * unpaired UTF-16 surrogates to the escape of U+FFFD so that the JSON reader accepts them. It then
 * requires the token before yielding an invoke or window-operation message. check_window_op grants
 * an operation only through one capability naming both the window and the permission. page_reply
 * sends an ASCII string as plain text and everything else as JSON text.
 */
#include "platform/page_channel.h"

#include <algorithm>

namespace lumo::platform {

namespace {

// The UTF-16 code unit of the escape "\uXXXX" at `i`, or -1 when none starts there.
int escaped_unit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The JSON text with every escape of a lone surrogate written as U+FFFD.
std::string without_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      out.append(text.substr(i, 2));  // another escape, kept whole so that "\\u" stays text
      i += 2;
    } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      // A high surrogate directly followed by a low one is a valid pair, so both escapes (12
      // characters) are copied unchanged; a missing second escape gives -1, which is no low
      // surrogate.
      out.append(text.substr(i, 12));
      i += 12;
    } else {
      out.append(is_high_surrogate(unit) || is_low_surrogate(unit) ? "\\ufffd" : text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

}  // namespace

Json parse_page_json(std::string_view text) {
  // A text without any "\\u" has no escape to mend: most messages are parsed without a copy.
  if (text.find("\\u") == std::string_view::npos) {
    // Without exceptions, unreadable text yields a discarded value, which is_object() then
    // rejects.
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
  }
  return Json::parse(without_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
}

Result<PageMessage> parse_page_message(std::string_view text, std::string_view token) {
  Json msg = parse_page_json(text);
  if (!msg.is_object()) return Error{"shell: malformed page message"};
  // Only string members count, so a missing key and a non-string value are handled alike.
  auto member = [&](const char* key) -> const Json* {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? &*it : nullptr;
  };
  const Json* t = member("token");
  // The token is checked before the kind, so a foreign message gets this error even when it is
  // also malformed.
  if (!t || t->get_ref<const std::string&>() != token) {
    return Error{"shell: the page may not use the shell"};
  }
  const Json* kind = member("kind");
  if (kind && *kind == "invoke") {
    const Json* cmd = member("cmd");
    if (!cmd) return Error{"shell: malformed page message"};
    auto args = msg.find("args");
    // A missing "args" becomes an empty object; a present one is passed on whatever its JSON type.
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
  // For example, op "start-dragging" needs "window:allow-start-dragging".
  std::string wanted = "window:allow-" + std::string(op);
  for (const Capability& cap : capabilities) {
    // The window and the permission must be in the same capability; having them in two different
    // capabilities grants nothing.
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
  // A byte counts as ASCII only when its top bit is clear.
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
  // An error always goes through string_reply with ok false, so plain ASCII error text crosses
  // unquoted.
  if (!reply) return string_reply(false, reply.error());
  Json& value = *reply;
  // The string is moved out, not copied, and ASCII strings then skip JSON quoting.
  if (value.is_string()) return string_reply(true, std::move(value.get_ref<std::string&>()));
  return {
      .ok = true, .json = true, .text = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace lumo::platform
