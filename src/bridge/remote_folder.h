#pragma once
// Whether a folder lies on a network location.
#include <string>
#include <string_view>

#include "shared/json.h"
#include "shared/result.h"

namespace lumo::bridge {

// True for network file systems (NFS, SMB/CIFS, AFS, Ceph, 9P, …) and for FUSE
// mounts of network kinds (sshfs, rclone, gvfs, …); false for local folders.
// A path that cannot be examined is an error.
Result<Json> is_remote_folder(const std::string& path);

// Whether a file-system type as /proc/self/mountinfo names it is a network one.
bool is_network_fs_type(std::string_view type);

}  // namespace lumo::bridge
