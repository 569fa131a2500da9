#pragma once
// The asset protocol's scope: the folders whose files the page may load through
// the shell's file URLs. It starts empty and only grows during a run.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace lumo::platform {

class AssetScope {
 public:
  // Adds a folder and everything below it; whether it exists is not looked at.
  Status allow(const std::string& dir);

  // The real path of `path` when it names an existing file that lies, after every
  // `..` and symbolic link is resolved, inside an allowed folder; else an error.
  Result<std::string> resolve(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> dirs_;
};

// The file path carried by an asset URL's path component ("/" followed by the
// percent-encoded path); an error for a malformed escape.
Result<std::string> asset_path_from_url_path(std::string_view url_path);

}  // namespace lumo::platform
