#include "platform/file_watch.h"

#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>

namespace lumo::platform {

bool reports_changes_of_type(long type) {
  constexpr unsigned long kUnreported[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x65735546,  // FUSE
      0x47504653,  // GPFS
      0x7461636F,  // OCFS2
  };
  const auto t = static_cast<unsigned long>(type) & 0xFFFFFFFFu;
  return std::find(std::begin(kUnreported), std::end(kUnreported), t) == std::end(kUnreported);
}

bool reports_changes(const std::string& path) {
  std::filesystem::path at = path;
  for (;;) {
    struct statfs fs;
    if (::statfs(at.c_str(), &fs) == 0) return reports_changes_of_type(fs.f_type);
    if (!at.has_relative_path()) return true;
    at = at.parent_path();
  }
}

}  // namespace lumo::platform
