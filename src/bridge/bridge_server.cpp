#include "bridge/bridge_server.h"

#include <cstdint>

#include "bridge/desktop_actions.h"
#include "bridge/font_activation.h"
#include "bridge/remote_folder.h"
#include "main/args.h"

namespace lumo::bridge {
namespace {

Json error_reply(const Json& id, const std::string& text) {
  return Json{{"error", text}, {"id", id}, {"ok", false}};
}

}  // namespace

Result<Json> serve(const std::string& m, const Json& a) {
  if (m == "fontOn") return activate_fonts(a.is_object() ? a.value("paths", Json()) : Json());
  if (m == "fontOff") return deactivate_fonts(a.is_object() ? a.value("paths", Json()) : Json());
  if (m == "remote") {
    const auto path = arg_path(a, "path");
    if (!path) return Error{path.error()};
    return is_remote_folder(*path);
  }
  if (m == "copy") {
    if (Status s = copy_to_clipboard(arg_str(a, "text")); !s) return Error{s.error()};
    return Json(nullptr);
  }
  if (m == "reveal") {
    const auto path = arg_path(a, "path");
    if (!path) return Error{path.error()};
    if (Status s = reveal_file(*path); !s) return Error{s.error()};
    return Json(nullptr);
  }
  if (m == "shop") {
    if (Status s = open_web_address(arg_str(a, "url")); !s) return Error{s.error()};
    return Json(nullptr);
  }
  // No design program runs on this desktop, and none needs a permission.
  if (m == "target") return Json{{"current", nullptr}};
  if (m == "perm") return Json{{"ax", false}, {"state", "ok"}};
  if (m == "jsx" || m == "cdr") return Error{NO_DESIGN_PROGRAM};
  return Error{"不支持的操作：" + m};
}

std::string answer_line(std::string_view line) {
  Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return error_reply(0, "请求不是有效的 JSON 对象").dump();
  }
  auto id = request.find("id");
  if (id == request.end() || !id->is_number_unsigned()) {
    return error_reply(0, "请求缺少有效的 id").dump();
  }
  auto m = request.find("m");
  if (m == request.end() || !m->is_string()) {
    return error_reply(*id, "请求缺少方法名 m").dump();
  }
  Result<Json> result = serve(m->get<std::string>(), request.value("a", Json()));
  if (!result) return error_reply(*id, result.error()).dump();
  return Json{{"data", std::move(*result)}, {"id", *id}, {"ok", true}}.dump();
}

}  // namespace lumo::bridge
