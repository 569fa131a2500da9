#pragma once
// Builds real zip archives in memory with libarchive's writer.
#include <string>
#include <vector>

namespace lumo::updater::testing {

struct ZipEntry {
  enum Kind { kFile, kFolder, kLink };
  std::string path;
  std::string content;  // file content, or the link's target
  Kind kind = kFile;
  int mode = 0644;
};

std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace lumo::updater::testing
