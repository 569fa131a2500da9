/*
 * Builds a zip archive into a std::string with libarchive's writer. Each ZipEntry becomes a file
 * with content, a folder or a symlink, stored with a UTF-8 name and permission bits.
 */
#include "zip_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace lumo::updater::testing {
namespace {

// Write callback: appends each block to the string passed as client data and reports every byte as
// taken.
la_ssize_t append(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string zip;
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  // No padding after the archive: its bytes are exactly the zip file.
  archive_write_set_bytes_in_last_block(writer, 1);
  // Marks header names as UTF-8 so non-ASCII paths read back unchanged.
  archive_write_set_options(writer, "hdrcharset=UTF-8");
  archive_write_open(writer, &zip, nullptr, append, nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, item.path.c_str());
    switch (item.kind) {
      case ZipEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // libarchive writes no more data than the size set in the header, so this size must match
        // the content.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ZipEntry::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipEntry::kLink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink_utf8(entry, item.content.c_str());
        break;
    }
    // Folders always get 0755 whatever mode says; files and links use the entry's mode, which
    // defaults to 0644.
    archive_entry_set_perm(entry, item.kind == ZipEntry::kFolder ? 0755 : item.mode);
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("zip entry: ") + archive_error_string(writer));
    }
    if (item.kind == ZipEntry::kFile) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return zip;
}

}  // namespace lumo::updater::testing
