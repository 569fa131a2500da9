#include "updater/dir_walk.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "shared/utf8.h"

namespace lumo::updater {

namespace fs = std::filesystem;

std::optional<fs::directory_entry> next_dir_entry(fs::directory_iterator& listing) {
  if (listing == fs::directory_iterator()) return std::nullopt;
  fs::directory_entry entry = *listing;
  std::error_code error;
  listing.increment(error);
  // A failed step ends the listing, like the end of the folder.
  if (error) listing = fs::directory_iterator();
  return entry;
}

std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string name_key(std::string_view name) {
  if (!is_valid_utf8(name) || name.find('\0') != std::string_view::npos) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return key;
  }
  // Canonical caseless matching: NFD, case folding, NFD again.
  auto owned = [](gchar* text) { return std::unique_ptr<gchar, decltype(&g_free)>(text, g_free); };
  auto decomposed = owned(g_utf8_normalize(name.data(), name.size(), G_NORMALIZE_NFD));
  auto folded = owned(g_utf8_casefold(decomposed.get(), -1));
  auto key = owned(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFD));
  return key.get();
}

std::optional<fs::path> find_file(const fs::path& folder, std::string_view name, int depth) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return std::nullopt;
  while (auto entry = next_dir_entry(listing)) {
    const std::string file_name = entry->path().filename().string();
    if (file_name == name) return entry->path();
    if (depth > 0 && extension_of(file_name) != "app" && fs::is_directory(entry->path(), error)) {
      if (auto found = find_file(entry->path(), name, depth - 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace lumo::updater
