#pragma once
// What the page's global script object sends to the shell, and what the shell
// admits of it.
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/context.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo::platform {

// A call of the shell's invoke channel.
struct InvokeMessage {
  std::string command;
  Json args;
};

// One of the window operations, named like "start-dragging".
struct WindowOpMessage {
  std::string op;
};

using PageMessage = std::variant<InvokeMessage, WindowOpMessage>;

// Reads JSON text that the page wrote (JSON.stringify). A page's string may hold a lone UTF-16
// surrogate (a font name from a UTF-16 name record, say), which JSON.stringify writes as an
// escape that JSON readers refuse: it reads as U+FFFD, so that one such value does not make
// the whole text unreadable. Text that is no JSON gives a discarded value.
Json parse_page_json(std::string_view text);

// Reads one message text of the global object (as parse_page_json does). `token` is the
// secret that only the object injected into the application's own top frame knows.
Result<PageMessage> parse_page_message(std::string_view text, std::string_view token);

// Whether a page in window `label` may perform the window operation `op`.
Status check_window_op(std::span<const Capability> capabilities, std::string_view label,
                       std::string_view op);

// The shell's rejection of a command that no handler accepts.
std::string command_not_found(std::string_view command);

// A reply made ready for the page on the thread that settles the call, so the main
// thread only wraps it: the global object resolves the page's promise with the value
// or rejects it with the plain error text. An ASCII string (the Base64 of a file
// range, say) crosses as it stands; anything else as JSON text.
struct PageReply {
  bool ok = true;
  bool json = false;  // `text` is the JSON text of the value rather than the string itself
  std::string text;   // the value, or the error text when !ok
};

PageReply page_reply(Result<Json> reply);

}  // namespace lumo::platform
