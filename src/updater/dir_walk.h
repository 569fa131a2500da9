#pragma once
// Folder walks of the self-update: finding the new executable and the backups.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// The next entry of the listing that could be read, in the order the system lists them;
// nothing at the end.
std::optional<std::filesystem::directory_entry> next_dir_entry(
    std::filesystem::directory_iterator& listing);

// The part of a file name after its last "."; nothing when there is no "." or the only
// one is the first character.
std::optional<std::string_view> extension_of(std::string_view name);

// The form in which a file system that ignores case and Unicode normalisation (a
// case-folding ext4 folder, FAT, a share) compares `name`: canonically decomposed and
// case-folded. Names that are not UTF-8 are compared as bytes, ASCII letters folded.
// Two names with one key may be one file in the program folder.
std::string name_key(std::string_view name);

// The first entry named exactly `name` in `folder` or in the folders down to `depth`
// levels below it, depth first; folders with the extension "app" are not entered.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder,
                                               std::string_view name, int depth);

}  // namespace lumo::updater
