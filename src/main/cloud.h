#pragma once
// The cloud-drive clients whose download folders users add as font folders:
// Baidu Netdisk (with a Linux client) and Quark (without one).
#include <string>

#include "main/native_reply.h"
#include "shared/json.h"

namespace lumo {

struct CloudPlaces {
  std::string home;           // the user's home folder
  std::string baidu_install;  // where the Baidu Netdisk client installs itself
};

// The places of this user and machine, read afresh.
CloudPlaces cloud_places();

// [Baidu row, Quark row], each a `CloudDir` {dir, installed, kind, name}.
Json list_cloud_dirs(const CloudPlaces& places = cloud_places());

// Starts the client of `kind` ("baidu"; anything else means Quark); true or an error text.
NativeReply open_cloud_client(const std::string& kind, const CloudPlaces& places = cloud_places());

}  // namespace lumo
