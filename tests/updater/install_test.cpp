#include "updater/install.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "http_server.h"
#include "main/scoped_env.h"
#include "main/temp_folder.h"
#include "shared/os_error.h"
#include "updater/child_process.h"
#include "updater/cleanup.h"
#include "updater/crypto.h"
#include "updater/online.h"
#include "updater/unpack.h"
#include "zip_builder.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;
using testing::make_zip;
using testing::ZipEntry;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempFolder;

constexpr const char* kDamaged =
    "下载的更新包不完整或被改动过，已放弃安装。请稍后重试，或到官网下载。";

// The new program: leaves a marker beside itself naming how it was started.
const std::string kNewProgram = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n";
const std::string kOldProgram = "#!/bin/sh\nexit 3\n";
// Apostrophes in the program folder, and in the runtime folder below.
const std::string kProgramFolder = "O'Brien's apps/栖墨";

// Every file in the folder (links and sub-folders by their kind), with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
  }
  return files;
}

struct ExitRecord {
  std::atomic<int> ends{0};
  Clock::time_point at;
};

class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_pending_update().slot.reset();
    env_.set("XDG_RUNTIME_DIR", tmp_.string());
    env_.set("LUMO_SERVICE_URL", server_.base_url());
    env_.set("no_proxy", "*");
    env_.set("NO_PROXY", "*");
    fs::create_directories(tmp_);
    fs::permissions(tmp_, fs::perms::owner_all);
    root_.write(kProgramFolder + "/栖墨", kOldProgram);
    fs::permissions(exe_, fs::perms(0755));
    root_.write(kProgramFolder + "/lib.dat", "old lib");
    root_.write(kProgramFolder + "/keep.txt", "kept");
  }

  // Serves `served` (the zip unless given) and makes it the pending update.
  void offer(const std::string& zip, std::optional<std::string> served = std::nullopt,
             std::optional<std::string> sha256 = std::nullopt) {
    server_.answer("/update.zip", {200, "application/zip", served.value_or(zip)});
    set_pending_update({{"url", server_.base_url() + "/update.zip"},
                        {"sha256", sha256.value_or(sha256_hex(zip))},
                        {"size", zip.size()}},
                       "0.2.0");
  }

  void TearDown() override {
    // The exit thread of a successful install must be done before the next install.
    EXPECT_TRUE(wait_for([&] { return exit_->ends == installed_; }));
  }

  Result<Json> install() {
    InstallHooks hooks;
    hooks.running_executable = [this] { return Result<fs::path>(exe_); };
    hooks.end_process = [record = exit_] {
      record->at = Clock::now();
      ++record->ends;
    };
    auto reply = install_update(hooks);
    if (reply) ++installed_;
    return reply;
  }

  bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 100 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  TempFolder root_;
  // The user's runtime folder.
  const fs::path tmp_ = fs::path(root_.path()) / "it's run";
  const fs::path program_ = fs::path(root_.path()) / kProgramFolder;
  fs::path exe_ = program_ / "栖墨";
  const fs::path work_ = tmp_ / "lumo-client-update";
  testing::HttpServer server_;
  ScopedEnv env_;
  std::shared_ptr<ExitRecord> exit_ = std::make_shared<ExitRecord>();
  std::atomic<int> installed_{0};
};

TEST_F(InstallUpdate, WithoutAPendingUpdateNothingHappens) {
  const auto before = snapshot(program_);
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "没有可安装的更新，请先检查更新。");
  EXPECT_EQ(snapshot(program_), before);
  EXPECT_FALSE(fs::exists(work_));
}

struct GoodPackage {
  const char* name;
  std::string executable;  // where the new executable lies in the archive
  bool upper_case_digest;
};

void PrintTo(const GoodPackage& package, std::ostream* out) { *out << package.name; }

class InstallGoodPackage : public InstallUpdate,
                           public ::testing::WithParamInterface<GoodPackage> {};

TEST_P(InstallGoodPackage, ReplacesFilesKeepsBackupsAndRestarts) {
  const fs::path folder = fs::path(GetParam().executable).parent_path();
  const std::string zip = make_zip({
      {GetParam().executable, kNewProgram, ZipEntry::kFile, 0755},
      {(folder / "lib.dat").string(), "new lib"},
      {(folder / "新文件.txt").string(), "added"},
      {(folder / "sub/inner.txt").string(), "not installed"},
      {"other/readme.txt", "outside the new-version folder"},
  });
  std::string digest = sha256_hex(zip);
  if (GetParam().upper_case_digest) {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  offer(zip, std::nullopt, digest);

  const auto started_at = Clock::now();
  auto reply = install();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json({{"ok", true}, {"version", "0.2.0"}}));

  ASSERT_TRUE(wait_for([&] { return fs::exists(program_ / "started"); }));
  EXPECT_EQ(read_file(program_ / "started"), exe_.string() + "\n");
  ASSERT_TRUE(wait_for([&] { return exit_->ends == 1; }));
  EXPECT_GE(exit_->at - started_at, std::chrono::milliseconds(300));

  // The backups made are recorded (in the order met) for the next start to delete.
  auto after = snapshot(program_);
  const std::string record = after[".lumo-update-backups"];
  after.erase(".lumo-update-backups");
  EXPECT_TRUE(record == "栖墨.old\0lib.dat.old\0"s || record == "lib.dat.old\0栖墨.old\0"s)
      << record;
  EXPECT_EQ(after, (std::map<std::string, std::string>{
                       {"栖墨", kNewProgram},
                       {"栖墨.old", kOldProgram},
                       {"lib.dat", "new lib"},
                       {"lib.dat.old", "old lib"},
                       {"新文件.txt", "added"},
                       {"keep.txt", "kept"},
                       {"started", exe_.string() + "\n"},
                   }));
  EXPECT_FALSE(fs::exists(work_));
  // The pending update stays: only a later check replaces it.
  EXPECT_TRUE(lock_pending_update().slot.has_value());
}

INSTANTIATE_TEST_SUITE_P(Packages, InstallGoodPackage,
                         ::testing::Values(GoodPackage{"InTopFolder", "栖墨", false},
                                           GoodPackage{"OneLevelDown", "lumo-0.2.0/栖墨", false},
                                           GoodPackage{"TwoLevelsDown", "lumo/0.2.0/栖墨", false},
                                           GoodPackage{"CapitalDigest", "lumo-0.2.0/栖墨", true},
                                           GoodPackage{"SecondName", "lumo-0.2.0/砚川", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadPackage {
  const char* name;
  std::vector<ZipEntry> entries;
  std::string (*served)(const std::string& zip);  // the bytes the server sends
  std::string error;
};

std::string as_is(const std::string& zip) { return zip; }
std::string one_byte_longer(const std::string& zip) { return zip + "!"; }
std::string one_byte_changed(const std::string& zip) {
  std::string changed = zip;
  changed[changed.size() / 2] ^= 0x01;
  return changed;
}

void PrintTo(const BadPackage& package, std::ostream* out) { *out << package.name; }

class InstallBadPackage : public InstallUpdate, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(InstallBadPackage, FailsWithItsTextAndLeavesTheProgramAlone) {
  const std::string zip = make_zip(GetParam().entries);
  offer(zip, GetParam().served(zip));
  const auto before = snapshot(program_);

  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), GetParam().error);
  EXPECT_EQ(snapshot(program_), before);
  // The work folder lies in memory: nothing of the package stays there.
  EXPECT_FALSE(fs::exists(work_));
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
  }
  EXPECT_TRUE(lock_pending_update().slot.has_value());
  EXPECT_EQ(exit_->ends, 0);
}

const std::vector<ZipEntry> kPackage = {{"lumo/栖墨", kNewProgram, ZipEntry::kFile, 0755},
                                        {"lumo/lib.dat", "new lib"}};

INSTANTIATE_TEST_SUITE_P(
    Packages, InstallBadPackage,
    ::testing::Values(
        BadPackage{"OneByteTooLong", kPackage, one_byte_longer, kDamaged},
        BadPackage{"DigestDiffers", kPackage, one_byte_changed, kDamaged},
        BadPackage{"ThreeLevelsDown",
                   {{"a/b/c/栖墨", kNewProgram}, {"a/b/c/lib.dat", "new lib"}},
                   as_is,
                   "更新包里没有找到 栖墨.exe。"},
        BadPackage{"OnlyInsideAnAppFolder",
                   {{"Lumo.app/栖墨", kNewProgram}, {"Lumo.app/lib.dat", "new lib"}},
                   as_is,
                   "更新包里没有找到 栖墨.exe。"},
        BadPackage{"NamesDifferingInCaseOnly",
                   {{"lumo/栖墨", kNewProgram}, {"lumo/lib.dat", "a"}, {"lumo/Lib.DAT", "b"}},
                   as_is,
                   "解压更新包失败。"},
        BadPackage{
            "NamesDifferingInNormalisationOnly",
            {{"lumo/栖墨", kNewProgram}, {"lumo/\u00e9.dat", "NFC"}, {"lumo/e\u0301.dat", "NFD"}},
            as_is,
            "解压更新包失败。"},
        BadPackage{"ZipSlip",
                   {{"lumo/栖墨", kNewProgram}, {"../../evil.txt", "evil"}},
                   as_is,
                   "解压更新包失败。"},
        BadPackage{"LinkPointingOut",
                   {{"lumo/栖墨", kNewProgram},
                    {"lumo/lib.dat", "../../../../etc/passwd", ZipEntry::kLink}},
                   as_is,
                   "解压更新包失败。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Packages in which two files would take the same name in the program folder, as a
// target or as the backup the install makes of a replaced file.
struct ClashingPackage {
  const char* name;
  std::string running;                 // the running executable's name in the program folder
  std::vector<std::string> files;      // beside "lumo/栖墨", the new executable
  std::vector<std::string> contested;  // the name taken twice: either one, by listing order
};

void PrintTo(const ClashingPackage& package, std::ostream* out) { *out << package.name; }

class InstallClashingPackage : public InstallUpdate,
                               public ::testing::WithParamInterface<ClashingPackage> {
 protected:
  void SetUp() override {
    InstallUpdate::SetUp();
    const fs::path running = program_ / GetParam().running;
    fs::rename(exe_, running);
    exe_ = running;
  }
};

TEST_P(InstallClashingPackage, IsRefusedBeforeAnythingIsRenamed) {
  std::vector<ZipEntry> entries = {{"lumo/栖墨", kNewProgram, ZipEntry::kFile, 0755}};
  for (const auto& file : GetParam().files) entries.push_back({"lumo/" + file, "new " + file});
  offer(make_zip(entries));
  const auto before = snapshot(program_);

  auto reply = install();
  ASSERT_FALSE(reply.ok());
  std::vector<std::string> refusals;
  for (const auto& name : GetParam().contested) {
    refusals.push_back("更新包里有两个文件都要占用「" + (program_ / name).string() +
                       "」，已放弃安装。可以到官网下载新版手动替换。");
  }
  EXPECT_NE(std::find(refusals.begin(), refusals.end(), reply.error()), refusals.end())
      << reply.error();
  EXPECT_EQ(snapshot(program_), before);
  auto old_program_ran = run_to_end({exe_.string()});
  ASSERT_TRUE(old_program_ran.ok()) << old_program_ran.error();
  EXPECT_EQ(*old_program_ran, 3);
  EXPECT_EQ(exit_->ends, 0);
  EXPECT_FALSE(fs::exists(work_));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, InstallClashingPackage,
    ::testing::Values(
        ClashingPackage{"RunningProgramsNamesake", "qimo", {"qimo", "lib.dat"}, {"qimo"}},
        ClashingPackage{"SecondExecutableName", "砚川", {"砚川"}, {"砚川"}},
        ClashingPackage{"ProgramBackupName", "栖墨", {"栖墨.old"}, {"栖墨.old"}},
        ClashingPackage{"RenamedProgramBackupName", "qimo", {"qimo.old"}, {"qimo.old"}},
        ClashingPackage{"LibraryBackupName", "栖墨", {"lib.dat", "lib.dat.old"}, {"lib.dat.old"}},
        // Names that a case-insensitive or normalising file system takes for one (two files of
        // the package named so do not even unpack: see InstallBadPackage).
        ClashingPackage{
            "BackupByCase", "栖墨", {"lib.dat", "LIB.dat.OLD"}, {"lib.dat.old", "LIB.dat.OLD"}},
        ClashingPackage{"RunningProgramByCase", "qimo", {"QIMO"}, {"qimo", "QIMO"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallUpdate, DownloadFailureRemovesTheWorkFolder) {
  offer(make_zip(kPackage));
  server_.answer("/update.zip", {404, "text/html", "<html>gone</html>"});
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "下载更新失败，请检查网络后重试。");
  EXPECT_FALSE(fs::exists(work_));
}

// More entries than any real package holds: refused as not ours, and nothing of it stays in
// the work folder (in memory).
TEST_F(InstallUpdate, APackageOfMoreEntriesThanARealOneIsRefusedAsDamaged) {
  std::vector<ZipEntry> entries = kPackage;
  for (uint64_t i = entries.size(); i <= kPackageLimits.entries; ++i) {
    entries.push_back({"lumo/more/" + std::to_string(i), ""});
  }
  offer(make_zip(entries));
  const auto before = snapshot(program_);
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kDamaged);
  EXPECT_EQ(snapshot(program_), before);
  EXPECT_FALSE(fs::exists(work_));
}

// A reply far longer than the package promised, with its length told or not, is not
// written past the promised size: the limit on file sizes stands in for a disk it would fill.
TEST_F(InstallUpdate, AReplyLongerThanPromisedIsNotWrittenPastThePromisedSize) {
  const std::string zip = make_zip(kPackage);
  offer(zip, zip + std::string(8 << 20, 'x'));
  for (bool length_unknown : {false, true}) {
    server_.answer("/update.zip",
                   {200, "application/zip", zip + std::string(8 << 20, 'x'), length_unknown});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto reply = install();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_FALSE(reply.ok()) << length_unknown;
    EXPECT_EQ(reply.error(), kDamaged) << length_unknown;
    EXPECT_FALSE(fs::exists(work_));
  }
}

// curl keeps reading a reply of unknown length past --max-filesize: the install stops it as
// soon as more than the promised size has come, instead of draining it for --max-time.
TEST_F(InstallUpdate, AReplyThatNeverEndsIsCutOffOnceLongerThanPromised) {
  const std::string zip = make_zip(kPackage);
  offer(zip);
  server_.answer("/update.zip", {.content_type = "application/zip", .body = zip, .endless = true});
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kDamaged);
  EXPECT_FALSE(fs::exists(work_));
  // What the socket buffers between the server and curl held when curl was stopped; a
  // drained reply is the whole of it.
  EXPECT_LT(server_.bytes_sent(), testing::kEndlessLimit / 8);
}

// The backups an install makes go into the record: something else at its name stops the
// install before anything is touched, with the reason.
TEST_F(InstallUpdate, ABackupRecordThatIsNotAPlainFileStopsTheInstall) {
  fs::create_directory(program_ / ".lumo-update-backups");
  offer(make_zip(kPackage));
  const auto before = snapshot(program_);
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "「" + (program_ / ".lumo-update-backups").string() +
                               "」不是普通文件，栖墨没法记下更新留下的备份，已放弃安装。");
  EXPECT_EQ(snapshot(program_), before);
}

// A backup an earlier install recorded, which the start could not delete then, and a file
// of the new version of that name: the new file stays at the next start.
TEST_F(InstallUpdate, ANewFileNamedLikeAnEarlierBackupIsNotDeletedAtTheNextStart) {
  root_.write(kProgramFolder + "/.lumo-update-backups", "data.old\0"s);
  offer(
      make_zip({{"lumo/栖墨", kNewProgram, ZipEntry::kFile, 0755}, {"lumo/data.old", "new data"}}));
  ASSERT_TRUE(install().ok());
  ASSERT_TRUE(wait_for([&] { return exit_->ends == 1; }));
  delete_old_files(program_, [](auto) {});
  EXPECT_EQ(read_file(program_ / "data.old"), "new data");
  EXPECT_FALSE(fs::exists(program_ / "栖墨.old"));
}

TEST_F(InstallUpdate, BytesThatAreNotAZipFailToUnpack) {
  const std::string garbage(2048, 'z');
  offer(garbage);
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "解压更新包失败。");
}

std::vector<std::string> listing_order(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Makes the calling thread obey file permissions even when it runs as root, as the
// program of an ordinary user does: drops the overrides from its effective capabilities.
class FilePermissionsObeyed {
 public:
  FilePermissionsObeyed() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~FilePermissionsObeyed() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  FilePermissionsObeyed(const FilePermissionsObeyed&) = delete;
  FilePermissionsObeyed& operator=(const FilePermissionsObeyed&) = delete;
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// A package folder "lumo" of files that all have namesakes in the program folder but
// "added.txt", and the order in which the install meets the ones with namesakes: the
// order the system lists the folder after unpacking.
class InstallInListingOrder : public InstallUpdate {
 protected:
  void SetUp() override {
    InstallUpdate::SetUp();
    root_.write(kProgramFolder + "/z.dat", "old z");
    root_.write(kProgramFolder + "/a.dat", "old a");
  }

  std::vector<ZipEntry> entries() const {
    return {{"lumo/a.dat", "new a"},
            {"lumo/栖墨", kNewProgram, ZipEntry::kFile, 0755},
            {"lumo/z.dat", "new z"},
            {"lumo/lib.dat", "new lib"},
            {"lumo/added.txt", "new file"}};
  }

  std::vector<std::string> replacement_order(const std::string& zip) {
    const fs::path scratch = root_ / "scratch";
    fs::create_directories(scratch);
    EXPECT_EQ(unpack_zip(zip, scratch), std::nullopt);
    auto order = listing_order(scratch / "lumo");
    std::erase(order, "added.txt");
    fs::remove_all(scratch);
    return order;
  }

  // The program folder as before the install; a file without a namesake that was copied
  // before the failure may stay.
  void expect_rolled_back(const std::map<std::string, std::string>& before) {
    auto after = snapshot(program_);
    after.erase("added.txt");
    EXPECT_EQ(after, before);
  }
};

TEST_F(InstallInListingOrder, FailedRenameRollsBackTheFilesAlreadyReplaced) {
  const std::string zip = make_zip(entries());
  const auto order = replacement_order(zip);
  ASSERT_EQ(order.size(), 4u);
  // A non-empty folder at the backup path of the last file makes its rename fail, even
  // for root, after the files before it have been replaced.
  root_.write(kProgramFolder + "/" + order.back() + ".old/hold", "in the way");
  const auto before = snapshot(program_);
  offer(zip);

  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "没有权限替换「" + program_.string() + "」里的栖墨（" +
                               os_error_text(EISDIR) + "）。可以到官网下载新版手动替换。");
  expect_rolled_back(before);
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(InstallInListingOrder, CopyFailingHalfwayRollsBackEveryRenameItsOwnIncluded) {
  const auto order = replacement_order(make_zip(entries()));
  ASSERT_EQ(order.size(), 4u);
  // The last file in the package cannot be read: its namesake has been renamed to its
  // backup, and the files before it replaced, when its copy fails.
  auto package = entries();
  for (auto& entry : package) {
    if (entry.path == "lumo/" + order.back()) entry.mode = 0200;
  }
  const std::string zip = make_zip(package);
  const auto before = snapshot(program_);
  offer(zip);

  FilePermissionsObeyed obeyed;
  ASSERT_TRUE(obeyed.active());
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "放入新版栖墨失败，已恢复旧版（" + os_error_text(EACCES) + "）。");
  expect_rolled_back(before);
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(InstallUpdate, FailedCopyAnswersWithTheSystemReason) {
  offer(make_zip(kPackage));
  const fs::path missing_folder = program_ / "gone";
  InstallHooks hooks;
  hooks.running_executable = [&] { return Result<fs::path>(missing_folder / "栖墨"); };
  hooks.end_process = [record = exit_] { ++record->ends; };
  auto reply = install_update(hooks);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "放入新版栖墨失败，已恢复旧版（" + os_error_text(ENOENT) + "）。");
}

mode_t permissions(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(InstallUpdate, NewFilesTakeThePermissionsOfTheFilesTheyReplace) {
  root_.write(kProgramFolder + "/LuMoBridge", "old bridge");
  fs::permissions(program_ / "LuMoBridge", fs::perms(0700));
  fs::permissions(program_ / "lib.dat", fs::perms(0640));
  // Written as zip tools that store no Unix modes leave it, but for one new file.
  offer(make_zip({{"lumo/栖墨", kNewProgram, ZipEntry::kFile, 0},
                  {"lumo/LuMoBridge", "new bridge", ZipEntry::kFile, 0},
                  {"lumo/lib.dat", "new lib", ZipEntry::kFile, 0},
                  {"lumo/新文件.txt", "added", ZipEntry::kFile, 0},
                  {"lumo/tool", "#!/bin/sh\n", ZipEntry::kFile, 0750}}));
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);

  auto reply = install();
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_TRUE(wait_for([&] { return fs::exists(program_ / "started"); }));
  const std::map<std::string, mode_t> expected = {
      {"栖墨", 0755},
      {"LuMoBridge", 0700},
      {"lib.dat", 0640},
      {"新文件.txt", 0644 & ~umask_now},
      {"tool", 0750 & ~umask_now},
  };
  for (const auto& [name, mode] : expected) {
    EXPECT_EQ(permissions(program_ / name), mode) << name;
  }
  EXPECT_EQ(read_file(program_ / "LuMoBridge"), "new bridge");
}

TEST_F(InstallUpdate, NewProgramThatCannotStartRollsBack) {
  // A program for another kind of machine: the system refuses to run it.
  offer(make_zip({{"lumo/栖墨", "MZ not for this system", ZipEntry::kFile, 0755},
                  {"lumo/lib.dat", "new lib"},
                  {"lumo/added.txt", "new file"}}));
  auto before = snapshot(program_);
  before["added.txt"] = "new file";

  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "新版栖墨启动失败，已恢复旧版（" + os_error_text(ENOEXEC) + "）。");
  EXPECT_EQ(snapshot(program_), before);
  EXPECT_EQ(permissions(exe_), 0755);
  EXPECT_FALSE(fs::exists(work_));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(exit_->ends, 0);
}

TEST_F(InstallUpdate, OnlyOneInstallRunsAtATime) {
  const std::string zip = make_zip(kPackage);
  offer(zip);
  // A failed install lets the next one run.
  server_.answer("/update.zip", {404, "text/html", "gone"});
  ASSERT_EQ(install().error(), "下载更新失败，请检查网络后重试。");

  offer(zip);
  server_.hold_answers();
  std::optional<Result<Json>> first;
  std::thread running([&] { first = install(); });
  const auto downloading = [&] {
    const auto seen = server_.requests();
    return std::count_if(seen.begin(), seen.end(),
                         [](const auto& r) { return r.path == "/update.zip"; }) == 2;
  };
  if (!wait_for(downloading)) {
    server_.release_answers();
    running.join();
    FAIL() << "the first install never asked for the package";
  }
  const auto during = snapshot(program_);
  // Stands for the download in progress: a second install would make the folder anew.
  const fs::path in_progress = work_ / "in-progress";
  std::ofstream(in_progress) << "";

  // A second install that is not refused at once waits for the held download.
  auto second = std::async(std::launch::async, [&] { return install(); });
  const bool answered = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool work_kept = fs::exists(in_progress);
  const auto program_after = snapshot(program_);
  server_.release_answers();
  running.join();
  auto refused = second.get();

  ASSERT_TRUE(answered) << "the second install waited for the first";
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "正在安装更新，请等这次安装结束。");
  EXPECT_TRUE(work_kept);
  EXPECT_EQ(program_after, during);
  ASSERT_TRUE(first && first->ok()) << (first ? first->error() : "no answer");
  EXPECT_EQ(read_file(exe_), kNewProgram);

  // Once the exit thread has run, which only a test's hook survives, the next may start.
  ASSERT_TRUE(wait_for([&] { return exit_->ends == 1; }));
  EXPECT_TRUE(install().ok());
}

TEST_F(InstallUpdate, RunningExecutableThatCannotBeLearnedIsReported) {
  offer(make_zip(kPackage));
  InstallHooks hooks;
  hooks.running_executable = [] { return Result<fs::path>(Error{os_error_text(ENOENT)}); };
  auto reply = install_update(hooks);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), os_error_text(ENOENT));
  EXPECT_EQ(read_file(exe_), kOldProgram);
}

TEST(RunningExecutablePath, IsThisTestProgram) {
  auto path = running_executable_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->filename(), "updater_tests");
  EXPECT_TRUE(fs::is_regular_file(*path));
}

// The work folder's name is fixed, so it lies in the user's private runtime folder: in a
// shared temporary folder another user could create it first and make every install fail.
TEST(UpdateWorkDir, LiesInTheUsersRuntimeFolder) {
  TempFolder run;
  fs::permissions(run.path(), fs::perms::owner_all);
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", run.path());
  env.set("TMPDIR", "/tmp");
  auto work = update_work_dir();
  ASSERT_TRUE(work.ok()) << work.error();
  EXPECT_EQ(*work, fs::path(run.path()) / "lumo-client-update");
}

}  // namespace
}  // namespace lumo::updater
