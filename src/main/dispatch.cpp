#include "main/dispatch.h"

#include "shared/runtime.h"

namespace lumo {
namespace {

std::string invalid_args(const std::string& key, const std::string& why) {
  return "invalid args `" + key + "` for command `native`: " + why;
}

void invoke_native(platform::AppHandle app, platform::Invoke invoke) {
  const Json& args = invoke.args;
  if (!args.is_object() || !args.contains("m")) {
    return invoke.reject(invalid_args("m", "command native missing required key m"));
  }
  if (!args["m"].is_string()) {
    return invoke.reject(invalid_args("m", "invalid type: expected a string"));
  }
  if (!args.contains("a")) {
    return invoke.reject(invalid_args("a", "command native missing required key a"));
  }
  native(std::move(app), args["m"].get<std::string>(), args["a"],
         [resolve = invoke.resolve, reject = invoke.reject](NativeReply reply) {
           if (reply.ok()) {
             resolve(std::move(reply.value()));
           } else {
             reject(reply.error());
           }
         });
}

}  // namespace

bool handle_invoke(platform::AppHandle app, platform::Invoke invoke) {
  if (invoke.command != "native") return false;
  runtime::spawn([app = std::move(app), invoke = std::move(invoke)]() mutable {
    invoke_native(std::move(app), std::move(invoke));
  });
  return true;
}

}  // namespace lumo
