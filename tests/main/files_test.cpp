#include "main/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include "shared/fd_io.h"
#include "shared/file_range.h"
#include "temp_folder.h"

namespace lumo {
namespace {

using testing_support::read_file;
using testing_support::TempFolder;

NativeReply call(const std::string& m, const Json& a) {
  FileMethod method = file_method(m);
  EXPECT_NE(method, nullptr) << m;
  return method(a);
}

Json value_of(const std::string& m, const Json& a) {
  NativeReply reply = call(m, a);
  EXPECT_TRUE(reply.ok()) << m << " " << a.dump() << ": " << (reply.ok() ? "" : reply.error());
  return reply.ok() ? *reply : Json();
}

void set_mtime(const std::string& path, time_t seconds, long nanos, int flags = 0) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
}

TEST(FileMethods, AreExactlyTheSixNames) {
  for (const char* m : {"list", "stat", "read", "readText", "writeText", "remove"}) {
    EXPECT_NE(file_method(m), nullptr) << m;
  }
  for (const char* m : {"List", "read ", "", "write", "info"}) {
    EXPECT_EQ(file_method(m), nullptr) << m;
  }
}

TEST(FileTimeToUnix, ConvertsTicksSince1601) {
  constexpr std::int64_t E = 116444736000000000;
  struct Case {
    std::int64_t ticks;
    std::uint64_t seconds;
    double millis;
  } cases[] = {
      {E, 0, 0.0},     {E + 12'345'678, 1, 1234.5678},
      {E - 1, 0, 0.0}, {0, 0, 0.0},
      {-5, 0, 0.0},    {E + 17'000'000'000'000'000, 1'700'000'000, 1'700'000'000'000.0},
  };
  for (const auto& c : cases) {
    auto [seconds, millis] = file_time_to_unix(c.ticks);
    EXPECT_EQ(seconds, c.seconds) << c.ticks;
    EXPECT_DOUBLE_EQ(millis, c.millis) << c.ticks;
  }
}

TEST(FileTimeOf, CountsHundredNanosecondTicksAndSaturates) {
  constexpr std::int64_t E = 116444736000000000;
  EXPECT_EQ(file_time_of({0, 0}), E);
  EXPECT_EQ(file_time_of({1, 123'456'789}), E + 10'000'000 + 1'234'567);
  EXPECT_EQ(file_time_of({-1, 0}), E - 10'000'000);
  // Before 1601 and past year 30828 the count cannot hold the time.
  EXPECT_LT(file_time_of({-20'000'000'000, 0}), E);
  EXPECT_EQ(file_time_of({std::numeric_limits<time_t>::max(), 0}),
            std::numeric_limits<std::int64_t>::max());
}

class FilesTest : public ::testing::Test {
 protected:
  TempFolder dir;
};

std::uint64_t size_on_disk(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_size);
}

Json sorted_rows(const Json& rows) {
  std::vector<Json> sorted(rows.begin(), rows.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

TEST_F(FilesTest, ListFollowsLinksAndSkipsDanglingOnes) {
  const std::string file = dir.write("a.ttf", "abc");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "to-sub").c_str()), 0);
  ASSERT_EQ(::symlink(file.c_str(), (dir / "to-a").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  set_mtime(dir / "sub", 1'600'000'000, 0);
  set_mtime(file, 1'500'000'000, 0);
  // The link's own time must not show: a row carries its target's.
  set_mtime(dir / "to-sub", 1'000'000'000, 0, AT_SYMLINK_NOFOLLOW);
  const std::uint64_t folder_size = size_on_disk(dir / "sub");

  const Json expected = {Json::array({"a.ttf", false, 3, 1'500'000'000}),
                         Json::array({"sub", true, folder_size, 1'600'000'000}),
                         Json::array({"to-a", false, 3, 1'500'000'000}),
                         Json::array({"to-sub", true, folder_size, 1'600'000'000})};
  EXPECT_EQ(sorted_rows(value_of("list", {{"dir", dir.path()}})), expected);
  // A trailing "/" names the same folder.
  EXPECT_EQ(sorted_rows(value_of("list", {{"dir", dir.path() + "/"}})), expected);
}

TEST_F(FilesTest, NamesThatAreNotUtf8ComeBackToTheSameFile) {
  // "宋体" in GBK, in a folder whose own name is not UTF-8 either.
  ASSERT_EQ(::mkdir((dir / "\xD7\xD6").c_str(), 0755), 0);
  set_mtime(dir.write("\xD7\xD6/\xCB\xCE\xCC\xE5.ttf", "font"), 100, 0);
  set_mtime(dir.write("\xD7\xD6/思源宋体.otf", "xy"), 200, 0);
  const Json folders = value_of("list", {{"dir", dir.path()}});
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = dir.path() + "/" + folders[0][0].get<std::string>();
  Json rows = value_of("list", {{"dir", folder}});
  EXPECT_EQ(sorted_rows(rows), Json::parse(R"([["思源宋体.otf",false,2,200],)"
                                           R"(["\uEFCB\uEFCE\uEFCC\uEFE5.ttf",false,4,100]])"));
  EXPECT_NO_THROW(rows.dump());

  const std::string gbk = folder + "/" + sorted_rows(rows)[1][0].get<std::string>();
  EXPECT_EQ(value_of("stat", {{"path", gbk}})["size"], 4);
  EXPECT_EQ(value_of("read", {{"path", gbk}, {"length", 4}}), "Zm9udA==");
  EXPECT_EQ(value_of("readText", {{"path", gbk}}), "font");
  EXPECT_EQ(value_of("writeText", {{"path", folder + "/\uEFC3\uEFFB.json"}, {"text", "{}"}}), true);
  EXPECT_EQ(read_file(dir / "\xD7\xD6/\xC3\xFB.json"), "{}");
  EXPECT_EQ(value_of("remove", {{"path", gbk}}), true);
  EXPECT_NE(::access((dir / "\xD7\xD6/\xCB\xCE\xCC\xE5.ttf").c_str(), F_OK), 0);
}

// No path holds NUL: a page path with one is refused, never cut short at the NUL (which
// would name the folder or file before it).
TEST_F(FilesTest, APathHoldingNulIsRefused) {
  const std::string file = dir.write("a.json", "{}");
  const std::string cut = file + std::string("\0/b", 3);
  const std::string invalid = "Invalid argument (os error 22)";
  EXPECT_EQ(value_of("list", {{"dir", dir.path() + std::string("\0", 1)}}), Json::array());
  EXPECT_EQ(value_of("stat", {{"path", cut}}), nullptr);
  EXPECT_EQ(call("read", {{"path", cut}, {"length", 2}}).error(), invalid);
  EXPECT_EQ(value_of("readText", {{"path", cut}}), nullptr);
  EXPECT_EQ(call("writeText", {{"path", cut}, {"text", "[]"}}).error(), invalid);
  EXPECT_EQ(value_of("remove", {{"path", cut}}), true);
  EXPECT_EQ(read_file(file), "{}");
}

TEST_F(FilesTest, ListOfAnythingButAReadableFolderIsEmpty) {
  const std::string file = dir.write("f.txt", "x");
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
  const Json cases[] = {{{"dir", dir / "missing"}},
                        {{"dir", file}},
                        {{"dir", dir / "empty"}},
                        {{"dir", ""}},
                        Json(nullptr),
                        Json(5)};
  for (const Json& a : cases) {
    EXPECT_EQ(value_of("list", a), Json::array()) << a.dump();
  }
}

TEST_F(FilesTest, StatFollowsLinksAndClampsTimesBefore1970) {
  const std::string file = dir.write("f.otf", "12345");
  set_mtime(file, 1'234'567'890, 123'456'789);
  const std::string old = dir.write("old.ttf", "");
  set_mtime(old, -86'400, 500'000'000);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  set_mtime(dir / "sub", 7, 0);
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "to-sub").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const std::uint64_t folder_size = size_on_disk(dir / "sub");

  struct Case {
    Json a;
    Json expected;
  } cases[] = {
      // Nanoseconds are kept to the 100 ns of a file time.
      {{{"path", file}},
       {{"dir", false},
        {"mtime", 1'234'567'890},
        {"mtimeMs", 1'234'567'890'123.4567},
        {"size", 5}}},
      {{{"path", old}}, {{"dir", false}, {"mtime", 0}, {"mtimeMs", 0.0}, {"size", 0}}},
      {{{"path", dir / "sub"}},
       {{"dir", true}, {"mtime", 7}, {"mtimeMs", 7000.0}, {"size", folder_size}}},
      {{{"path", dir / "to-sub"}},
       {{"dir", true}, {"mtime", 7}, {"mtimeMs", 7000.0}, {"size", folder_size}}},
      {{{"path", dir / "dangling"}}, nullptr},
      {{{"path", dir / "missing"}}, nullptr},
      {{{"path", 5}}, nullptr},
  };
  for (const auto& c : cases) {
    Json got = value_of("stat", c.a);
    EXPECT_EQ(got.dump(), c.expected.dump()) << c.a.dump();
  }
}

class ReadTest : public FilesTest {
 protected:
  void SetUp() override {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes += static_cast<char>(i);
    path = dir.write("ten.bin", bytes);
  }
  std::string path;
};

TEST_F(ReadTest, ReadsRangesAsBase64) {
  struct Case {
    const char* extra;  // members beside "path"
    const char* expected;
  } cases[] = {
      {R"("offset":0,"length":3)", "AAEC"},
      {R"("offset":0,"length":1)", "AA=="},
      {R"("offset":0,"length":2)", "AAE="},
      {R"("offset":8,"length":100)", "CAk="},  // longer than the rest: the rest
      {R"("offset":10,"length":4)", ""},       // at the end
      {R"("offset":1000,"length":4)", ""},     // past the end
      {R"("offset":"3","length":2)", "AAE="},  // a string counts as 0
      {R"("offset":3.0,"length":2)", "AAE="},
      {R"("offset":-3,"length":2)", "AAE="},
      {R"("offset":3)", ""},  // no length
      {R"("offset":3,"length":0)", ""},
      {R"("offset":1,"length":1e3)", ""},
      // Far more than the file holds must neither end nor exhaust the program.
      {R"("offset":9,"length":18446744073709551615)", "CQ=="},
      {R"("length":9223372036854775807)", "AAECAwQFBgcICQ=="},
  };
  for (const auto& c : cases) {
    Json a = Json::parse("{\"path\":" + Json(path).dump() + "," + c.extra + "}");
    EXPECT_EQ(value_of("read", a), c.expected) << c.extra;
  }
}

// Base64 written out plainly, to check the reader's piecewise encoding against.
std::string reference_base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    // n bytes give n + 1 characters; "=" pads the group to four.
    for (size_t k = 0; k < 4; ++k) text += k <= n ? alphabet[group >> (18 - 6 * k) & 63] : '=';
  }
  return text;
}

TEST_F(FilesTest, ReadsLargeRangesWhole) {
  std::string bytes;
  for (unsigned i = 0; i < 300'001; ++i) bytes += static_cast<char>(i * 7919u >> 3);
  const std::string path = dir.write("large.otf", bytes);
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
      {0, 65'536}, {1, 150'001}, {2, 49'153}, {100'000, 1'000'000}, {0, 300'001}};
  for (const auto& [offset, length] : ranges) {
    const std::string expected = reference_base64(bytes.substr(offset, length));
    EXPECT_EQ(value_of("read", {{"path", path}, {"offset", offset}, {"length", length}}), expected)
        << offset << "+" << length;
  }
}

// A sparse file can name far more bytes than memory holds: a range of it past the cap is
// refused, a small range of it still reads, and readText gives null rather than ending.
TEST_F(FilesTest, RangesPastTheCapAreRefusedWithoutAllocatingThem) {
  const std::string path = dir.write("sparse.otf", "OTTO");
  ASSERT_EQ(::truncate(path.c_str(), 100'000'000'000), 0);
  const std::pair<std::uint64_t, std::uint64_t> refused[] = {
      {0, 100'000'000'000}, {4, kMaxRangeLength + 1}, {50'000'000'000, 4'294'967'295}};
  for (const auto& [offset, length] : refused) {
    NativeReply reply = call("read", {{"path", path}, {"offset", offset}, {"length", length}});
    ASSERT_FALSE(reply.ok()) << offset << "+" << length;
    EXPECT_EQ(reply.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(value_of("read", {{"path", path}, {"offset", 0}, {"length", 6}}), "T1RUTwAA");
  EXPECT_EQ(value_of("read", {{"path", path}, {"offset", 99'999'999'999}, {"length", 9}}), "AA==");
  EXPECT_EQ(value_of("readText", {{"path", path}}), nullptr);
}

TEST_F(ReadTest, FailsWithTheSystemTextWhenTheFileCannotBeOpenedOrPositioned) {
  struct Case {
    Json a;
    const char* ending;
  } cases[] = {
      {{{"path", dir / "missing"}}, "(os error 2)"},
      {{{"path", dir / "missing"}, {"length", 0}}, "(os error 2)"},
      {{{"path", dir / "missing"}, {"length", 10}}, "(os error 2)"},
      {{{"path", ""}}, "(os error 2)"},
      {{{"path", dir.path()}}, "(os error 21)"},
      {Json::parse(R"({"path":)" + Json(path).dump() + R"(,"offset":9223372036854775808})"),
       "(os error 22)"},
  };
  for (const auto& c : cases) {
    NativeReply reply = call("read", c.a);
    ASSERT_FALSE(reply.ok()) << c.a.dump();
    EXPECT_TRUE(reply.error().ends_with(c.ending)) << reply.error();
    EXPECT_GT(reply.error().size(), std::string(c.ending).size() + 1) << "no message";
  }
}

TEST_F(FilesTest, ReadTextGivesValidUtf8OrNull) {
  struct Case {
    const char* bytes;
    Json expected;
  } cases[] = {
      {"{\"a\":1}", "{\"a\":1}"},
      {"", ""},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // a byte-order mark stays
      {"名称\n", "名称\n"},
      {"caf\xE9", nullptr},
      {"\xED\xA0\x80", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.write("t" + std::to_string(n++) + ".json", c.bytes);
    EXPECT_EQ(value_of("readText", {{"path", path}}), c.expected) << c.bytes;
  }
  EXPECT_EQ(value_of("readText", {{"path", dir / "missing"}}), nullptr);
  EXPECT_EQ(value_of("readText", {{"path", dir.path()}}), nullptr);
  EXPECT_EQ(value_of("readText", Json::object()), nullptr);
}

TEST(TempPathFor, ReplacesTheExtensionOfTheLastName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/client.json", "/d/client.tmp~"},
      {"client.json", "client.tmp~"},
      {"/d/notes", "/d/notes.tmp~"},
      {"/d/a.b.json", "/d/a.b.tmp~"},
      {"/d.x/notes", "/d.x/notes.tmp~"},
      {"/d/.config", "/d/.config.tmp~"},
      {"/d/notes.", "/d/notes.tmp~"},
      {"/d/dir/", "/d/dir.tmp~"},
      // Without a name there is nothing to write through.
      {"", ""},
      {"/", "/"},
      {"/d/..", "/d/.."},
  };
  for (const auto& [path, temp] : cases) {
    EXPECT_EQ(temp_path_for(path), temp) << path;
  }
}

TEST_F(FilesTest, WriteTextCreatesFoldersAndReplacesTheFile) {
  struct Case {
    std::string path;
    Json a;
    std::string content;
  } cases[] = {
      {dir / "new/deeper/client.json", {{"text", "{\"v\":1}"}}, "{\"v\":1}"},
      {dir / "notes", {{"text", "名称"}}, "名称"},
      {dir / "empty.json", Json::object(), ""},
      {dir / "typed.json", {{"text", 5}}, ""},
  };
  for (auto& c : cases) {
    c.a["path"] = c.path;
    EXPECT_EQ(value_of("writeText", c.a), true) << c.path;
    EXPECT_EQ(read_file(c.path), c.content) << c.path;
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(c.path))) << c.path;
  }
  dir.write("client.json", "old and longer");
  EXPECT_EQ(value_of("writeText", {{"path", dir / "client.json"}, {"text", "new"}}), true);
  EXPECT_EQ(read_file(dir / "client.json"), "new");
}

TEST_F(FilesTest, FailedWriteTextLeavesTheOldFile) {
  dir.write("client.json", "old");
  // The temporary path is taken by a folder: the text cannot be written.
  ASSERT_EQ(::mkdir((dir / "client.tmp~").c_str(), 0755), 0);
  NativeReply reply = call("writeText", {{"path", dir / "client.json"}, {"text", "new"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().ends_with("(os error 21)")) << reply.error();
  EXPECT_EQ(read_file(dir / "client.json"), "old");

  // The target is a folder that is not empty: the rename fails, and the temporary file that
  // this write made is gone again.
  dir.write("busy.json/inside", "x");
  reply = call("writeText", {{"path", dir / "busy.json"}, {"text", "new"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().ends_with("(os error 21)")) << reply.error();
  EXPECT_EQ(read_file(dir / "busy.json/inside"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "busy.tmp~"));

  // A link at the temporary name is not written through.
  const std::string victim = dir.write("victim.txt", "kept");
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "web.tmp~").c_str()), 0);
  reply = call("writeText", {{"path", dir / "web.log"}, {"text", "log lines"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "kept");

  // A file where a folder must be created.
  dir.write("plain", "x");
  reply = call("writeText", {{"path", dir / "plain/sub/a.json"}, {"text", "new"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().ends_with(")")) << reply.error();
  EXPECT_NE(reply.error().find("(os error "), std::string::npos) << reply.error();
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

// A FIFO at the temporary name (another user can plant one in a shared folder) is refused at
// once, read by someone or not, and holds up no write to another path. Each write runs on a
// thread of its own so that one that waited in its open fails the test instead of hanging it.
// A write that fails partway (a full disk; here a file size limit) leaves the old file and no
// temporary file, with or without a copy kept first.
TEST_F(FilesTest, AWriteThatFailsPartwayRemovesItsTemporaryFile) {
  const std::string lib = dir.write("library.json", "old");
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit small = limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string text(100'000, 'x');
  NativeReply plain = call("writeText", {{"path", lib}, {"text", text}});
  NativeReply kept =
      call("writeText", {{"path", lib}, {"text", text}, {"keep", dir / "library.json.bad"}});
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, ignored);
  for (const NativeReply& reply : {plain, kept}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(read_file(lib), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "library.tmp~"));
  EXPECT_FALSE(std::filesystem::exists(dir / "library.json.bad"));
}

TEST_F(FilesTest, AFifoAtTheTemporaryNameIsRefusedWithoutWaiting) {
  auto write_soon = [](const std::string& path) -> std::optional<NativeReply> {
    auto done = std::make_shared<std::promise<NativeReply>>();
    auto reply = done->get_future();
    std::thread([done, path] {
      done->set_value(call("writeText", {{"path", path}, {"text", "x"}}));
    }).detach();
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return reply.get();
  };
  ASSERT_EQ(::mkfifo((dir / "web.tmp~").c_str(), 0600), 0);
  for (const bool read_by_someone : {false, true}) {
    UniqueFd reader(read_by_someone
                        ? ::open((dir / "web.tmp~").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                        : -1);
    auto fifo = write_soon(dir / "web.log");
    ASSERT_TRUE(fifo) << "writeText waited on the FIFO (read by someone: " << read_by_someone
                      << ")";
    EXPECT_FALSE(fifo->ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "web.log"));
    char leaked;
    if (read_by_someone)
      EXPECT_LE(::read(reader.get(), &leaked, 1), 0) << "the text went to the reader";
    auto other = write_soon(dir / "library.json");
    ASSERT_TRUE(other && other->ok());
    EXPECT_EQ(read_file(dir / "library.json"), "x");
  }
}

// With `keep`, the file's old bytes stay under that name before the new text replaces them,
// or the file is not replaced at all.
TEST_F(FilesTest, WriteTextKeepsTheOldFileUnderANewNameFirst) {
  const std::string gbk = "{\"tags\":[\"\xBA\xDA\"]}";
  const std::string lib = dir.write("library.json", gbk);
  auto write = [&](const std::string& keep) {
    return call("writeText", {{"path", lib}, {"text", "{}"}, {"keep", keep}});
  };
  ASSERT_TRUE(write(dir / "library.json.bad").ok());
  EXPECT_EQ(read_file(dir / "library.json.bad"), gbk);
  EXPECT_EQ(read_file(lib), "{}");

  // A name that is taken (by a file, a folder or a dangling link) is never replaced, and the
  // file is not written over.
  dir.write("library.json.bad-2", "someone's");
  ASSERT_EQ(::mkdir((dir / "library.json.bad-3").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "library.json.bad-4").c_str()), 0);
  dir.write("library.json", gbk);
  // The error names the copy, so that it is not taken for a failed write.
  for (const char* taken : {"library.json.bad-2", "library.json.bad-3", "library.json.bad-4"}) {
    NativeReply reply = write(dir / taken);
    ASSERT_FALSE(reply.ok()) << taken;
    EXPECT_EQ(reply.error(), std::string(taken) + "：File exists (os error 17)");
    EXPECT_EQ(read_file(lib), gbk) << taken;
  }
  EXPECT_EQ(read_file(dir / "library.json.bad-2"), "someone's");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

  // A write that fails after the keep leaves no copy behind; no file is nothing to keep.
  ASSERT_EQ(::mkdir((dir / "library.tmp~").c_str(), 0755), 0);
  EXPECT_FALSE(write(dir / "library.json.bad-5").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "library.json.bad-5"));
  EXPECT_EQ(read_file(lib), gbk);
  ASSERT_TRUE(call("writeText",
                   {{"path", dir / "new.json"}, {"text", "{}"}, {"keep", dir / "new.json.bad"}})
                  .ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "new.json.bad"));
}

TEST_F(FilesTest, ConcurrentWritesSharingATemporaryPathKeepTheirOwnTexts) {
  // a.json and a.txt are both written through a.tmp~.
  const std::string json = dir / "a.json", txt = dir / "a.txt";
  const std::string json_text(50'000, 'j'), txt_text(50'000, 't');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool is_json = (t + i) % 2 == 0;
        call("writeText",
             {{"path", is_json ? json : txt}, {"text", is_json ? json_text : txt_text}});
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(read_file(json), json_text);
  EXPECT_EQ(read_file(txt), txt_text);
}

TEST_F(FilesTest, RemoveAlwaysRepliesTrue) {
  const std::string file = dir.write("f.json", "x");
  const std::string locked = dir.write("ro.json", "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  for (const std::string& path : {file, locked, dir / "missing", dir / "sub", std::string()}) {
    EXPECT_EQ(value_of("remove", {{"path", path}}), true) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(locked));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

}  // namespace
}  // namespace lumo
