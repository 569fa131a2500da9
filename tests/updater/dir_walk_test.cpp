#include "updater/dir_walk.h"

#include <gtest/gtest.h>

#include "main/temp_folder.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(ExtensionOf, IsThePartAfterTheLastDotUnlessThatDotLeads) {
  const struct {
    std::string name;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"栖墨.old", "old"}, {"lib.so.1.old", "old"}, {"a.app", "app"},  {".app", std::nullopt},
      {".a.app", "app"},   {"noext", std::nullopt}, {"trailing.", ""}, {"X.OLD", "OLD"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
}

TEST(NameKey, IsOneForNamesThatDifferInCaseOrNormalisationOnly) {
  const std::pair<std::string, std::string> same[] = {
      {"lib.dat", "LIB.DAT"},
      {"\u00e9.dat", "e\u0301.dat"},     // NFC and NFD
      {"\u00c9.dat", "e\u0301.DAT"},     // and case
      {"stra\u00dfe", "STRASSE"},        // full case folding
      {"\xC0\xFF.dat", "\xC0\xFF.DAT"},  // not UTF-8: bytes, ASCII letters folded
      {"栖墨", "栖墨"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(name_key(a), name_key(b)) << a << " / " << b;
  const std::pair<std::string, std::string> different[] = {
      {"e.dat", "\u00e9.dat"}, {"lib.dat", "lib.dat.old"}, {"\xC0.dat", "\xE0.dat"}, {"a", "a "}};
  for (const auto& [a, b] : different) EXPECT_NE(name_key(a), name_key(b)) << a << " / " << b;
}

TEST(FindFile, SearchesTwoLevelsDownAndSkipsAppFolders) {
  const struct {
    std::string where;  // relative path of the one file named 栖墨
    bool found;
  } cases[] = {
      {"栖墨", true},          {"a/栖墨", true},         {"a/b/栖墨", true},
      {"a/b/c/栖墨", false},   {"Lumo.app/栖墨", false}, {"a/Lumo.app/栖墨", false},
      {"Lumo.App/栖墨", true}, {".app/栖墨", true},      {"a/栖墨.sh", false},
      {"a/栖", false},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path dir = temp.path();
    temp.write(c.where, "program");
    fs::create_directories(dir / "empty/deeper");
    auto found = find_file(dir, "栖墨", 2);
    EXPECT_EQ(found.has_value(), c.found) << c.where;
    if (found && c.found) {
      EXPECT_EQ(*found, dir / c.where);
    }
  }
}

TEST(FindFile, AFolderWithTheNameCountsAndAMissingFolderFindsNothing) {
  TempFolder temp;
  const fs::path dir = temp.path();
  fs::create_directories(dir / "top/栖墨");
  EXPECT_EQ(find_file(dir, "栖墨", 2), dir / "top/栖墨");
  EXPECT_FALSE(find_file(dir / "missing", "栖墨", 2));
  EXPECT_FALSE(find_file(dir / "top", "other", 0));
}

}  // namespace
}  // namespace lumo::updater
