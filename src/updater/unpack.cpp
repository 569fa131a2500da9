#include "updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "shared/result.h"
#include "updater/dir_walk.h"

namespace lumo::updater {
namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Entry names are UTF-8, whatever the program's locale; libarchive converts names
// through the thread's locale, so this thread uses a UTF-8 one while unpacking.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// A relative path that never names anything above its starting point.
bool stays_below(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Status archive_failure(archive* a, const std::string& what) {
  const char* detail = archive_error_string(a);
  return Error{what + (detail ? std::string(": ") + detail : std::string())};
}

Status check_entry(archive_entry* entry, const char* name) {
  if (!name || !stays_below(name))
    return Error{"entry outside the folder: " + std::string(name ? name : "")};
  const mode_t type = archive_entry_filetype(entry);
  if (type == AE_IFLNK) {
    // A link may only lead beside or below itself, so that no chain of links can climb out.
    const char* link = archive_entry_symlink(entry);
    if (!link || !stays_below(link)) return Error{"link leading outside: " + std::string(name)};
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return Error{"unsupported entry type: " + std::string(name)};
  }
  return {};
}

// The entries met so far by the key of their path, and whether each is a folder: two
// entries whose paths the target folder may take for one are refused (the second would
// replace the first), except two folders, which are one folder.
class EntryNames {
 public:
  Status add(std::string_view name, bool folder) {
    // "a/./b", "a//b" and "a/b/" name the same place.
    std::string path;
    for (size_t start = 0; start <= name.size();) {
      size_t end = name.find('/', start);
      if (end == std::string_view::npos) end = name.size();
      const std::string_view part = name.substr(start, end - start);
      if (!part.empty() && part != ".") path.append(path.empty() ? "" : "/").append(part);
      start = end + 1;
    }
    auto [it, fresh] = seen_.emplace(name_key(path), folder);
    if (!fresh && !(folder && it->second)) {
      return Error{"two entries for one name: " + std::string(name)};
    }
    return {};
  }

 private:
  std::map<std::string, bool> seen_;
};

// `too_large` is set when the archive holds more than `limits`.
Status unpack_within(std::string_view archive_bytes, const std::filesystem::path& target,
                     const UnpackLimits& limits, bool& too_large) {
  Utf8Locale utf8;
  std::unique_ptr<archive, ReadFree> reader(archive_read_new());
  std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
  if (!reader || !writer) return Error{"out of memory"};
  archive_read_support_format_zip(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) !=
      ARCHIVE_OK) {
    return archive_failure(reader.get(), "cannot open the archive");
  }
  EntryNames names;
  uint64_t entries = 0;
  uint64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return archive_failure(reader.get(), "cannot read an entry");
    if (++entries > limits.entries) {
      too_large = true;
      return Error{"more than " + std::to_string(limits.entries) + " entries"};
    }
    const char* name = archive_entry_pathname(entry);
    if (auto checked = check_entry(entry, name); !checked) return checked;
    if (auto unique = names.add(name, archive_entry_filetype(entry) == AE_IFDIR); !unique)
      return unique;
    // An archive written without Unix modes may carry no permission bits at all.
    if ((archive_entry_perm(entry) & 0777) == 0) {
      archive_entry_set_perm(entry, archive_entry_filetype(entry) == AE_IFDIR ? 0755 : 0644);
    }
    // Counted before anything of the entry is written. libarchive refuses an entry whose
    // data is longer than its header declares, before handing any of it over.
    bytes += static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (bytes > limits.bytes) {
      too_large = true;
      return Error{"more than " + std::to_string(limits.bytes) + " bytes unpacked"};
    }
    archive_entry_set_pathname(entry, (target / name).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return archive_failure(writer.get(), "cannot write an entry");
    }
    const void* block;
    size_t size;
    la_int64_t offset;
    int read;
    while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return archive_failure(writer.get(), "cannot write an entry");
      }
    }
    if (read != ARCHIVE_EOF) return archive_failure(reader.get(), "cannot read an entry");
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return archive_failure(writer.get(), "cannot finish an entry");
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return archive_failure(writer.get(), "cannot finish the archive");
  }
  return {};
}

}  // namespace

std::optional<UnpackError> unpack_zip(std::string_view archive_bytes,
                                      const std::filesystem::path& target,
                                      const UnpackLimits& limits) {
  bool too_large = false;
  Status written = unpack_within(archive_bytes, target, limits, too_large);
  if (written) return std::nullopt;
  return UnpackError{written.error(), too_large};
}

}  // namespace lumo::updater
