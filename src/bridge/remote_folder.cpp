#include "bridge/remote_folder.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "shared/os_error.h"

namespace lumo::bridge {
namespace {

constexpr unsigned long FUSE_MAGIC = 0x65735546;

// Super-block magic numbers of the kernel's network file systems.
constexpr std::array<unsigned long, 10> NETWORK_MAGICS = {
    0x6969,      // nfs
    0x517B,      // smbfs
    0xFF534D42,  // cifs
    0xFE534D42,  // smb2/smb3
    0x73757245,  // coda
    0x5346414F,  // afs
    0x6B414653,  // kafs
    0x00C36400,  // ceph
    0x01021997,  // 9p
    0x564C,      // ncp
};

// The file-system type of the mount that holds the device, from mountinfo:
// "<id> <parent> <major>:<minor> <root> <point> <options> [tags] - <type> …".
std::string mount_type(dev_t dev) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (std::string line; std::getline(mountinfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, devno;
    fields >> id >> parent >> devno;
    if (devno != wanted) continue;
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    return type;
  }
  return "";
}

}  // namespace

bool is_network_fs_type(std::string_view type) {
  static constexpr std::array<std::string_view, 18> NETWORK_TYPES = {"nfs",
                                                                     "nfs4",
                                                                     "cifs",
                                                                     "smb3",
                                                                     "smbfs",
                                                                     "ncpfs",
                                                                     "coda",
                                                                     "afs",
                                                                     "ceph",
                                                                     "9p",
                                                                     "glusterfs",
                                                                     "fuse.sshfs",
                                                                     "fuse.rclone",
                                                                     "fuse.s3fs",
                                                                     "fuse.curlftpfs",
                                                                     "fuse.davfs2",
                                                                     "fuse.gvfsd-fuse",
                                                                     "fuse.glusterfs"};
  for (std::string_view t : NETWORK_TYPES) {
    if (type == t) return true;
  }
  return false;
}

Result<Json> is_remote_folder(const std::string& path) {
  struct statfs fs;
  if (path.empty() || ::statfs(path.c_str(), &fs) != 0) {
    return Error{path.empty() ? os_error_text(ENOENT) : last_os_error_text()};
  }
  const auto magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
  for (unsigned long m : NETWORK_MAGICS) {
    if (magic == m) return Json(true);
  }
  if (magic != FUSE_MAGIC) return Json(false);
  // A FUSE mount can be anything; its type in mountinfo says what.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{last_os_error_text()};
  return Json(is_network_fs_type(mount_type(st.st_dev)));
}

}  // namespace lumo::bridge
