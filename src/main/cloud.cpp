#include "main/cloud.h"

#include <sys/stat.h>

#include <initializer_list>

#include "main/env_info.h"
#include "shared/child_process.h"
#include "shared/utf8.h"

namespace lumo {
namespace {

constexpr const char* kClientMissing = "没有找到网盘客户端，请先安装，或者从开始菜单打开它";

// A file counts as well as a folder; links are followed.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string first_existing_dir(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    if (exists(path)) return path;
  }
  return "";
}

Json cloud_dir(const std::string& dir, bool installed, const char* kind, const char* name) {
  return Json{{"dir", path_to_text(dir)}, {"installed", installed}, {"kind", kind}, {"name", name}};
}

}  // namespace

CloudPlaces cloud_places() { return {home_dir(), "/opt/baidunetdisk"}; }

Json list_cloud_dirs(const CloudPlaces& places) {
  const std::string downloads = join_path(places.home, "Downloads");
  return Json::array(
      {cloud_dir(first_existing_dir({join_path(places.home, "BaiduNetdiskDownload"), downloads}),
                 exists(places.baidu_install), "baidu", "百度网盘"),
       // Quark has no Linux client, so only its download folders can be found.
       cloud_dir(first_existing_dir({join_path(places.home, "Downloads/夸克网盘"), downloads}),
                 false, "quark", "夸克网盘")});
}

NativeReply open_cloud_client(const std::string& kind, const CloudPlaces& places) {
  if (kind != "baidu") return Error{kClientMissing};
  const std::string client = join_path(places.baidu_install, "baidunetdisk");
  if (!exists(client)) return Error{kClientMissing};
  if (Status started = start_detached({client}); !started) return Error{started.error()};
  return done_ok();
}

}  // namespace lumo
