/*
 * Tests unpack_zip against archives built in memory by make_zip, each case unpacking into its own
 * temporary folder and then inspecting the disk. Covered are contents, modes and relative links;
 * refusal of any entry or link reaching outside the target; names that clash after case folding or
 * Unicode normalisation; damaged input; and the byte and entry limits, including a header that
 * understates an entry's size. std::nullopt means success; a refusal carries a text and a
 * too_large flag, both of which are checked.
 */
#include "updater/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "main/temp_folder.h"
#include "zip_builder.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipEntry;
using testing_support::read_file;
using testing_support::TempFolder;

TEST(UnpackZip, WritesFilesFoldersModesAndInwardLinks) {
  TempFolder temp;
  const fs::path dir = temp.path();
  const fs::path target = dir / "x";
  fs::create_directories(target);
  // Non-ASCII UTF-8 names must survive unchanged, and the "./" prefix must resolve into the same
  // top folder as the other entries.
  const std::string zip = make_zip({
      {"lumo-0.2.0/", "", ZipEntry::kFolder},
      {"lumo-0.2.0/栖墨", "#!/bin/sh\n", ZipEntry::kFile, 0755},
      {"lumo-0.2.0/libfont.so.1", "library"},
      {"lumo-0.2.0/libfont.so", "libfont.so.1", ZipEntry::kLink},
      {"lumo-0.2.0/share/字体/说明.txt", "你好"},
      {"./lumo-0.2.0/dot.txt", "dot"},
  });
  ASSERT_EQ(unpack_zip(zip, target), std::nullopt);
  const fs::path top = target / "lumo-0.2.0";
  EXPECT_EQ(read_file(top / "栖墨"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(top / "share/字体/说明.txt"), "你好");
  EXPECT_EQ(read_file(top / "dot.txt"), "dot");
  EXPECT_EQ(fs::read_symlink(top / "libfont.so"), "libfont.so.1");
  // Reading through the link reaches the sibling's bytes, so the relative target resolves from the
  // link's own folder.
  EXPECT_EQ(read_file(top / "libfont.so"), "library");
  struct stat info;
  ASSERT_EQ(::stat((top / "栖墨").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST(UnpackZip, FilesWithoutPermissionBitsBecomeReadableAndWritableByTheirOwner) {
  TempFolder temp;
  const fs::path target = temp.path();
  ASSERT_EQ(unpack_zip(make_zip({{"app/bare", "no modes", ZipEntry::kFile, 0},
                                 {"app/helper", "#!/bin/sh\n", ZipEntry::kFile, 0750}}),
                       target),
            std::nullopt);
  // umask can only be read by setting it, so it is set to 0 and restored at once; created files
  // get their mode minus these bits.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"app/bare", 0644}, {"app/helper", 0750}};
  for (const auto& c : cases) {
    struct stat info;
    ASSERT_EQ(::stat((target / c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & 0777, c.mode & ~umask_now) << c.name;
  }
  EXPECT_EQ(read_file(target / "app/bare"), "no modes");
}

TEST(UnpackZip, RefusesEveryEntryThatWouldLandOutsideTheTarget) {
  TempFolder elsewhere;
  const std::string absolute = elsewhere / "evil.txt";
  const struct {
    const char* name;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"parent path", {{"../evil.txt", "evil"}}},
      {"parent path inside a name", {{"app/../../evil.txt", "evil"}}},
      {"absolute path", {{absolute, "evil"}}},
      {"link to an absolute path", {{"app/passwd", "/etc/passwd", ZipEntry::kLink}}},
      {"link climbing out", {{"app/up", "../../evil.txt", ZipEntry::kLink}}},
      {"link with .. that stays inside",
       {{"app/sub/", "", ZipEntry::kFolder}, {"app/sub/up", "..", ZipEntry::kLink}}},
      {"file written through a link",
       {{"app/", "", ZipEntry::kFolder},
        {"app/inner/", "", ZipEntry::kFolder},
        {"app/via", "inner", ZipEntry::kLink},
        {"app/via/file.txt", "evil"}}},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path dir = temp.path();
    // The target sits two levels down so that one-level and two-level climbs both land inside dir,
    // where the walk below can see them.
    const fs::path target = dir / "work/x";
    fs::create_directories(target);
    const std::string zip = make_zip(c.entries);
    // Every case must be refused, including the link whose ".." would still resolve inside the
    // target.
    EXPECT_TRUE(unpack_zip(zip, target)) << c.name;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string where = fs::relative(entry.path(), dir).string();
      // Anything other than the two work folders and what lies under the target counts as an
      // escape.
      EXPECT_TRUE(where == "work" || where == "work/x" || where.starts_with("work/x/"))
          << c.name << ": " << where;
    }
    EXPECT_FALSE(fs::exists(absolute)) << c.name;
  }
}

// Two entries for one place would let the second replace the first unseen; on a file system
// that ignores case or Unicode normalisation, names that differ only so are one place.
TEST(UnpackZip, RefusesTwoEntriesForOneName) {
  // Each pair is one place once case is folded or names are normalised; the second entry's path
  // labels a failure.
  const std::vector<ZipEntry> clashes[] = {
      {{"app/lib.dat", "one"}, {"app/lib.dat", "two"}},
      {{"app/lib.dat", "one"}, {"app/./lib.dat", "two"}},
      {{"app/Lib.dat", "one"}, {"app/lib.DAT", "two"}},
      {{"App/x.dat", "one"}, {"app/x.dat", "two"}},
      {{"app/\u00e9.dat", "NFC"}, {"app/e\u0301.dat", "NFD"}},
      {{"app/\u00c9.dat", "NFC"}, {"app/e\u0301.dat", "NFD, lower case"}},
      {{"app/x", "file"}, {"app/X/", "", ZipEntry::kFolder}},
      {{"app/lib.dat", "file"}, {"app/LIB.dat", "lib.dat", ZipEntry::kLink}},
  };
  for (const auto& entries : clashes) {
    TempFolder temp;
    auto refused = unpack_zip(make_zip(entries), temp.path());
    ASSERT_TRUE(refused) << entries[1].path;
    // rfind at position 0 only tests whether the text starts with this prefix.
    EXPECT_EQ(refused->text.rfind("two entries for one name: ", 0), 0u) << refused->text;
    EXPECT_FALSE(refused->too_large);
  }
  // One folder named twice, or in two spellings, is one folder; names that differ by more
  // are different files.
  TempFolder temp;
  ASSERT_EQ(unpack_zip(make_zip({{"app/", "", ZipEntry::kFolder},
                                 {"App/", "", ZipEntry::kFolder},
                                 {"app/a.dat", "a"},
                                 {"app/\u00e9.dat", "e acute"},
                                 {"app/e.dat", "e"}}),
                       temp.path()),
            std::nullopt);
  EXPECT_EQ(read_file(temp / "app/\u00e9.dat"), "e acute");
}

TEST(UnpackZip, DamagedArchiveFails) {
  TempFolder temp;
  const fs::path dir = temp.path();
  // The 1000 bytes ensure the halved archive cuts through real data; the three inputs are garbage,
  // a truncated archive and an empty string.
  std::string zip = make_zip({{"app/栖墨", std::string(1000, 'p')}});
  for (const std::string& damaged :
       {std::string("not a zip at all"), zip.substr(0, zip.size() / 2), std::string()}) {
    auto failed = unpack_zip(damaged, dir);
    ASSERT_TRUE(failed) << damaged.size();
    EXPECT_FALSE(failed->too_large);
  }
}

// An archive just within both limits unpacks whole; one beyond either is refused before the
// entry that crosses it is written.
TEST(UnpackZip, RefusesAnArchiveThatHoldsMoreThanTheLimits) {
  // Both 600 + 400 = 1000 bytes and three entries (the folder counts) exactly meet the limits; 401
  // goes one byte over; the zeros compress small but declare 100000; four entries exceed 3.
  const UnpackLimits limits = {.bytes = 1000, .entries = 3};
  const struct {
    const char* name;
    std::vector<ZipEntry> entries;
    bool too_large;
  } cases[] = {
      {"at both limits",
       {{"app/", "", ZipEntry::kFolder},
        {"app/a", std::string(600, 'a')},
        {"app/b", std::string(400, 'b')}},
       false},
      {"one byte more", {{"app/a", std::string(600, 'a')}, {"app/b", std::string(401, 'b')}}, true},
      {"one file, compressed far below", {{"app/zeros", std::string(100'000, '\0')}}, true},
      {"one entry more",
       {{"app/", "", ZipEntry::kFolder}, {"app/a", "a"}, {"app/b", "b"}, {"app/c", "c"}},
       true},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    auto failed = unpack_zip(make_zip(c.entries), temp.path(), limits);
    EXPECT_EQ(failed.has_value(), c.too_large) << c.name;
    if (failed) EXPECT_TRUE(failed->too_large) << c.name << ": " << failed->text;
    // Only regular-file sizes are summed, so the bound also covers anything written before a
    // refusal.
    uintmax_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      if (entry.is_regular_file()) written += entry.file_size();
    }
    EXPECT_LE(written, limits.bytes) << c.name;
  }
}

// Sets every size field of the zip's headers (local, central and data descriptor) that
// holds `real` to `claimed`.
std::string with_claimed_size(std::string zip, uint32_t real, uint32_t claimed) {
  // The integer's bytes are taken in host order; zip sizes are little-endian, so matches occur on
  // little-endian hosts.
  const std::string from(reinterpret_cast<const char*>(&real), 4);
  const std::string to(reinterpret_cast<const char*>(&claimed), 4);
  // Searching resumes four bytes past each replacement, and any four bytes equal to real are
  // rewritten, not only size fields.
  for (size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 4)) {
    zip.replace(at, 4, to);
  }
  return zip;
}

// The limit counts what the headers declare: an entry whose data is longer is refused (by
// libarchive) before any of it is written.
TEST(UnpackZip, AnEntryLongerThanItsHeaderClaimsIsRefusedUnwritten) {
  TempFolder temp;
  const std::string zip = make_zip({{"app/zeros", std::string(100'000, '\0')}});
  // The headers now claim 10 bytes, well under the 1000 limit, while the data still expands to
  // 100000.
  auto failed =
      unpack_zip(with_claimed_size(zip, 100'000, 10), temp.path(), {.bytes = 1000, .entries = 10});
  ASSERT_TRUE(failed);
  uintmax_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    if (entry.is_regular_file()) written += entry.file_size();
  }
  EXPECT_LE(written, 1000u);
}

}  // namespace
}  // namespace lumo::updater
