#pragma once
// Whether a file system reports the changes made to its files, so that watching a file
// for changes can take the place of looking at it again and again.
#include <string>

namespace lumo::platform {

// False for the network file systems (NFS, SMB/CIFS, AFS, Coda, 9P, Ceph, and FUSE file
// systems such as sshfs), whose files other computers change without the kernel here
// hearing of it; true for the rest. Judged by the nearest folder of `path` that exists.
bool reports_changes(const std::string& path);

// The same judgement for a file system of the type statfs(2) gives.
bool reports_changes_of_type(long type);

}  // namespace lumo::platform
