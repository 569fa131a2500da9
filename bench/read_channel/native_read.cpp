// Reads a large font file in 64 KiB ranges through `native` `read` inside the process
// (blocking pool, file read, Base64, JSON value) and directly with pread, in one run;
// prints both throughputs and their ratio. The web view's share is measured by
// read_channel.mjs.
//
//   bench_native_read [font file]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "main/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRange = 64 * 1024;
constexpr int kRounds = 7;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double read_direct(const std::string& path, size_t size) {
  const auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(kRange);
  size_t total = 0;
  for (size_t offset = 0; offset < size; offset += kRange) {
    ssize_t n = ::pread(fd, buffer.data(), kRange, static_cast<off_t>(offset));
    total += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  if (total != size) std::fprintf(stderr, "direct reads came short: %zu\n", total);
  return seconds_since(start);
}

double read_native(const std::string& path, size_t size) {
  const auto start = Clock::now();
  size_t text = 0;
  for (size_t offset = 0; offset < size; offset += kRange) {
    std::promise<lumo::NativeReply> reply;
    lumo::native(nullptr, "read", {{"path", path}, {"offset", offset}, {"length", kRange}},
                 [&](lumo::NativeReply r) { reply.set_value(std::move(r)); });
    lumo::NativeReply r = reply.get_future().get();
    text += r.ok() ? r->get_ref<const std::string&>().size() : 0;
  }
  if (text < size * 4 / 3) std::fprintf(stderr, "native reads came short: %zu\n", text);
  return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  const auto size = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
  ::close(fd);
  std::vector<double> direct, native;
  for (int round = 0; round < kRounds; ++round) {
    direct.push_back(read_direct(path, size));
    native.push_back(read_native(path, size));
  }
  const double mib = static_cast<double>(size) / (1 << 20);
  const double direct_rate = mib / median(direct), native_rate = mib / median(native);
  std::printf("%s: %.1f MiB in 64 KiB ranges, median of %d\n", path.c_str(), mib, kRounds);
  std::printf("direct pread:       %8.1f MiB/s\n", direct_rate);
  std::printf("native read:        %8.1f MiB/s, ratio to direct %.3f\n", native_rate,
              native_rate / direct_rate);
}
