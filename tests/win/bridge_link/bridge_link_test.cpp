// The bridge link against a bridge of our own that misbehaves on request
// (fake_bridge.cpp says how).
#include "win/bridge_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "main/fake_app.h"
#include "shared/os_error.h"
#include "win/setup.h"

namespace lumo::win {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// User-facing error texts compared verbatim with replies: EXITED when the bridge ends mid-request,
// NO_RESPONSE when it stops taking input, TIMED_OUT when no reply comes in time, and FAILED for
// malformed replies.
const std::string EXITED = "小助手意外退出，请再试一次。";
const std::string NO_RESPONSE = "小助手没有响应，请再试一次。";
const std::string NOT_STARTED = "小助手没有启动";
const std::string TIMED_OUT = "设计软件没有响应（超时）。";
const std::string FAILED = "操作失败";

// The fake application with every emitted event kept.
class RecordingApp : public testing_support::FakeApp {
 public:
  // Both emit and recorded take the mutex, so recorded returns a consistent copy even while events
  // are still arriving.
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, Json>> recorded() {
    std::lock_guard lock(mutex);
    return events;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
};

// Storing nullptr leaves events with no receiver; the guard from lock_app_handle serialises this
// with readers of the handle.
void store_app_handle(platform::AppHandle app) {
  auto guard = lock_app_handle();
  guard.handle = std::move(app);
}

// A call's outcome as one JSON value: the reply's value, or {"error": text}.
Json outcome(const NativeReply& reply) {
  // Folding success and failure into one Json lets each case compare against a single expected
  // value.
  return reply.ok() ? reply.value() : Json{{"error", reply.error()}};
}

Json error_of(const std::string& text) { return Json{{"error", text}}; }

// Arguments for the fake bridge's "raw" method: the text it prints and whether it ends afterwards;
// the texts below write {id} where this call's request number goes.
Json raw(const std::string& out, bool exit = false) { return Json{{"exit", exit}, {"out", out}}; }

std::uint64_t bridge_pid() {
  NativeReply reply = call_bridge("pid", Json::object());
  EXPECT_TRUE(reply.ok()) << reply.error();
  // A failed call yields 0, which tests rule out as a real process id.
  return reply.ok() ? reply->get<std::uint64_t>() : 0;
}

class BridgeLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the handle first keeps events from an earlier test away from any recorder.
    store_app_handle(nullptr);
    use_bridge(LUMO_FAKE_BRIDGE, 5s);
    // Every test starts without a running bridge: a bridge left from an earlier
    // test of this process ends here (or has ended already, and the write fails).
    const Json retired = outcome(call_bridge("exit", Json::object()));
    ASSERT_TRUE(retired == error_of(EXITED) || retired == error_of(NO_RESPONSE)) << retired;
  }
  void TearDown() override { store_app_handle(nullptr); }

  static void use_bridge(const std::string& executable, std::chrono::milliseconds timeout) {
    // One timeout serves script calls and all other calls, so a short value here affects every
    // method.
    configure_bridge({.executable = executable, .script_timeout = timeout, .timeout = timeout});
  }
};

TEST_F(BridgeLink, HandsEachCallerTheReplyWithItsNumber) {
  struct Case {
    std::string out;
    Json expected;
  };
  // Success needs ok to be exactly true; a string or numeric ok, a non-string error or a missing
  // error all become FAILED, while a reply with only a string error returns that text.
  const Case cases[] = {
      {R"({"data":{"x":[1,"二"]},"id":{id},"ok":true})"
       "\n",
       Json{{"x", {1, "二"}}}},
      {R"({"id":{id},"ok":true})"
       "\n",
       nullptr},
      {R"({"data":1,"id":{id},"ok":"true"})"
       "\n",
       {{"error", FAILED}}},
      {R"({"data":1,"id":{id},"ok":1})"
       "\n",
       {{"error", FAILED}}},
      {R"({"error":42,"id":{id},"ok":false})"
       "\n",
       {{"error", FAILED}}},
      {R"({"id":{id},"ok":false})"
       "\n",
       {{"error", FAILED}}},
      {R"({"error":"NOPERM:Photoshop","id":{id},"ok":false})"
       "\n",
       {{"error", "NOPERM:Photoshop"}}},
      {R"({"error":"坏了","id":{id}})"
       "\n",
       {{"error", "坏了"}}},
      // "\r\n" ends a line like "\n".
      {R"({"data":"crlf","id":{id},"ok":true})"
       "\r\n",
       "crlf"},
      // Lines that are not JSON, empty lines and values that are no reply are skipped.
      {"progress 50%\n\n[1]\r\n\"text\"\n"
       R"({"data":2,"id":{id},"ok":true})"
       "\n",
       2},
      // Numbers without a waiter, and ids that are no non-negative whole number, reach nobody.
      {R"({"data":"stray","id":999999999,"ok":true})"
       "\n"
       R"({"data":"neg","id":-1,"ok":true})"
       "\n"
       R"({"data":"text","id":"{id}","ok":true})"
       "\n"
       R"({"data":"float","id":{id}.0,"ok":true})"
       "\n"
       R"({"data":3,"id":{id},"ok":true})"
       "\n",
       3},
  };
  for (const Case& c : cases) {
    // Each call gets a fresh request number, so the {id} lines of a case can answer only that
    // case's call.
    EXPECT_EQ(outcome(call_bridge("raw", raw(c.out))), c.expected) << c.out;
  }
}

TEST_F(BridgeLink, WritesOneCompactLinePerRequestWithSortedKeys) {
  const Json a = Json::parse(R"({"z":[1,{"b":true,"a":null}],"k":"值 \"q\""})");
  NativeReply first = call_bridge("line", a);
  NativeReply second = call_bridge("line", a);
  ASSERT_TRUE(first.ok() && second.ok());
  // The "line" method answers with the request line it read, as a string.
  const std::string line = first->get<std::string>();
  // Keys are sorted at every depth and no spaces separate tokens; the arguments sit under "a" and
  // the method name under "m".
  const std::string head = R"({"a":{"k":"值 \"q\"","z":[1,{"a":null,"b":true}]},"id":)";
  const std::string tail = R"(,"m":"line"})";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  const std::string id = line.substr(head.size(), line.size() - head.size() - tail.size());
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << line;
  // Request numbers run on by one.
  EXPECT_EQ(second->get<std::string>(), head + std::to_string(std::stoull(id) + 1) + tail);
}

TEST_F(BridgeLink, ATextThatIsNotUtf8IsSentWithReplacementCharacters) {
  // A lone 0xFF byte is not valid UTF-8; the expected line holds U+FFFD in its place.
  NativeReply reply = call_bridge("line", Json{{"name", "a\xff"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_NE(
      reply->get<std::string>().find(std::string(R"({"a":{"name":"a)") + "\uFFFD" + R"("},"id":)"),
      std::string::npos)
      << reply->get<std::string>();
}

TEST_F(BridgeLink, RepliesMayComeInAnyOrder) {
  // The slow call runs on its own thread; the fast call starts 50 ms later and must finish first,
  // so replies are matched by number, not by arrival order.
  auto slow = std::async(std::launch::async, [] {
    Json a{{"ms", 1500}, {"value", "slow"}};
    NativeReply reply = call_bridge("late", a);
    return std::make_pair(outcome(reply), Clock::now());
  });
  std::this_thread::sleep_for(50ms);
  NativeReply fast = call_bridge("echo", (Json{{"value", "fast"}}));
  const auto fast_done = Clock::now();
  auto [slow_outcome, slow_done] = slow.get();
  EXPECT_EQ(outcome(fast), (Json{{"value", "fast"}}));
  EXPECT_EQ(slow_outcome, "slow");
  EXPECT_LT(fast_done, slow_done);
}

TEST_F(BridgeLink, TimesOutAndDropsTheLateReply) {
  // A 200 ms timeout against a 1500 ms reply; the 1200 ms bound leaves room for scheduling but
  // fails if the call waited for the reply.
  use_bridge(LUMO_FAKE_BRIDGE, 200ms);
  const auto start = Clock::now();
  EXPECT_EQ(outcome(call_bridge("late", Json{{"ms", 1500}, {"value", "late"}})),
            error_of(TIMED_OUT));
  EXPECT_LT(Clock::now() - start, 1200ms);
  // The late reply arrives meanwhile, finds no waiter and routes nowhere.
  std::this_thread::sleep_for(1500ms);
  // Had the late reply been delivered here, this call would return "late" instead of its own echo.
  EXPECT_EQ(outcome(call_bridge("echo", Json{{"after", true}})), (Json{{"after", true}}));
}

TEST_F(BridgeLink, ScriptsWaitLongerThanEverythingElse) {
  // Under the defaults, only the exact lowercase names jsx and cdr get 90 s; other case or a
  // trailing space falls back to 30 s.
  configure_bridge({});
  const std::pair<const char*, std::chrono::milliseconds> cases[] = {
      {"jsx", 90s},    {"cdr", 90s},    {"JSX", 30s}, {"jsx ", 30s},
      {"fontOn", 30s}, {"target", 30s}, {"", 30s},
  };
  for (const auto& [m, timeout] : cases) EXPECT_EQ(bridge_timeout(m), timeout) << m;
}

TEST_F(BridgeLink, InvalidUtf8EndsTheStreamForEveryWaiterAndTheNextCallRestarts) {
  const auto first = bridge_pid();
  auto waiting = std::async(std::launch::async, [] { return outcome(call_bridge("never", {})); });
  std::this_thread::sleep_for(100ms);
  // This call and the one waiting on "never" both get EXITED, and the next pid differs, so the bad
  // line ended the whole stream and the next call restarted the bridge.
  EXPECT_EQ(outcome(call_bridge("raw", raw(R"({"data":"x{ff}","id":{id},"ok":true})"
                                           "\n"))),
            error_of(EXITED));
  EXPECT_EQ(waiting.get(), error_of(EXITED));
  const auto second = bridge_pid();
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
}

TEST_F(BridgeLink, ABridgeThatExitsMidRequestFailsEveryWaiter) {
  const auto first = bridge_pid();
  auto waiting = std::async(std::launch::async, [] { return outcome(call_bridge("never", {})); });
  std::this_thread::sleep_for(100ms);
  // The exit call and the waiter both fail with EXITED at once instead of running out their
  // timeouts.
  EXPECT_EQ(outcome(call_bridge("exit", {})), error_of(EXITED));
  EXPECT_EQ(waiting.get(), error_of(EXITED));
  EXPECT_NE(bridge_pid(), first);
}

TEST_F(BridgeLink, TheLastLineNeedsNoLineBreak) {
  // With exit set, the bridge ends right after printing, so an unterminated last line must still
  // be read as a reply.
  EXPECT_EQ(outcome(call_bridge("raw", raw(R"({"data":"last","id":{id},"ok":true})", true))),
            "last");
}

TEST_F(BridgeLink, EventLinesReachThePageUnchanged) {
  auto app = std::make_shared<RecordingApp>();
  store_app_handle(app);
  // Events go out under the name "lumo-native", with the whole parsed line as payload.
  const std::string out = R"({"data":{"kind":"ps","pid":42},"event":"target"})"
                          "\n"
                          // An event that also holds an id is an event, not a reply.
                          R"({"data":"not a reply","event":"x","id":{id},"ok":true})"
                          "\r\n"
                          R"({"data":"after","id":{id},"ok":true})"
                          "\n";
  NativeReply reply = call_bridge("raw", raw(out));
  EXPECT_EQ(outcome(reply), "after");
  const auto events = app->recorded();
  // Only the two event lines are recorded; the reply line is not.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "lumo-native");
  EXPECT_EQ(events[0].second, Json::parse(R"({"data":{"kind":"ps","pid":42},"event":"target"})"));
  EXPECT_EQ(events[1].first, "lumo-native");
  EXPECT_EQ(events[1].second["event"], "x");
  EXPECT_EQ(events[1].second["data"], "not a reply");
}

TEST_F(BridgeLink, EventsBeforeTheHandleIsStoredAreDropped) {
  auto app = std::make_shared<RecordingApp>();
  // This event arrives while no handle is stored; it is lost rather than kept for a later handle.
  const std::string out = R"({"data":1,"event":"early"})"
                          "\n"
                          R"({"data":null,"id":{id},"ok":true})"
                          "\n";
  ASSERT_TRUE(call_bridge("raw", raw(out)).ok());
  store_app_handle(app);
  const std::string later = R"({"data":2,"event":"later"})"
                            "\n"
                            R"({"data":null,"id":{id},"ok":true})"
                            "\n";
  ASSERT_TRUE(call_bridge("raw", raw(later)).ok());
  const auto events = app->recorded();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["event"], "later");
}

TEST_F(BridgeLink, AMissingBridgeFailsEveryCallWithTheStartError) {
  const std::string missing = "/no/such/folder/LuMoBridge";
  use_bridge(missing, 5s);
  // The start error names the path and the OS text for ENOENT, and every method gets the same
  // error.
  const Json expected{{"error", "启动小助手失败（" + missing + "）：" + os_error_text(ENOENT)}};
  EXPECT_EQ(outcome(call_bridge("target", {})), expected);
  EXPECT_EQ(outcome(call_bridge("jsx", {})), expected);
  // Starting directly reports the same failure.
  EXPECT_FALSE(start_bridge_process().ok());
  // A bridge that appears later is started by the next call.
  use_bridge(LUMO_FAKE_BRIDGE, 5s);
  EXPECT_EQ(outcome(call_bridge("echo", Json{{"back", 1}})), (Json{{"back", 1}}));
}

TEST_F(BridgeLink, TheBridgeLiesBesideTheProgram) {
  // An empty executable means LuMoBridge is looked up in the running program's folder, found
  // through /proc/self/exe.
  use_bridge("", 5s);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string beside = self.substr(0, self.rfind('/') + 1) + "LuMoBridge";
  // The expected error depends on no such file existing beside the test program.
  ASSERT_FALSE(std::filesystem::exists(beside));
  EXPECT_EQ(outcome(call_bridge("target", {})),
            error_of("启动小助手失败（" + beside + "）：" + os_error_text(ENOENT)));
}

TEST_F(BridgeLink, CallsRacingToStartTheBridgeStartOne) {
  // The fake bridge writes each started process id to this log; the test reads them back to count
  // starts.
  const std::string log = "/tmp/lumo-fake-bridge-" + std::to_string(getpid()) + ".log";
  std::filesystem::remove(log);
  setenv("LUMO_FAKE_BRIDGE_LOG", log.c_str(), 1);
  constexpr int CALLS = 8;
  // The latch releases all eight threads together so their first calls race to start the bridge.
  std::latch go(CALLS);
  std::vector<std::future<std::uint64_t>> pids;
  for (int i = 0; i < CALLS; ++i) {
    pids.push_back(std::async(std::launch::async, [&go] {
      go.arrive_and_wait();
      return bridge_pid();
    }));
  }
  std::vector<std::uint64_t> seen;
  for (auto& pid : pids) seen.push_back(pid.get());
  unsetenv("LUMO_FAKE_BRIDGE_LOG");

  std::ifstream in(log);
  std::vector<std::uint64_t> started;
  for (std::uint64_t pid; in >> pid;) started.push_back(pid);
  std::filesystem::remove(log);
  // Exactly one start despite eight concurrent callers, and every caller reached that one process.
  ASSERT_EQ(started.size(), 1u);
  for (auto pid : seen) EXPECT_EQ(pid, started[0]);
  // A start while the bridge runs starts nothing more.
  EXPECT_TRUE(start_bridge_process().ok());
  EXPECT_EQ(bridge_pid(), started[0]);
}

TEST_F(BridgeLink, TheEndOfAnOlderBridgeSparesTheNewerOne) {
  // The first bridge closes its input at once and ends 1 s later.
  ASSERT_TRUE(call_bridge("closeIn", Json{{"ms", 1000}}).ok());
  // The bridge no longer reads its input, so the write fails and this call gets NO_RESPONSE.
  EXPECT_EQ(outcome(call_bridge("echo", {})), error_of(NO_RESPONSE));
  // The next call starts a second bridge; the first one ends while it waits.
  const auto second = bridge_pid();
  // The call waits 2 s, past the first bridge's end; its reply still arrives, so that end did not
  // tear down the newer bridge's link.
  EXPECT_EQ(outcome(call_bridge("late", Json{{"ms", 2000}, {"value", "kept"}})), "kept");
  EXPECT_EQ(bridge_pid(), second);
}

TEST_F(BridgeLink, ABridgeThatStopsReadingNeverHoldsACallerPastItsTimeOut) {
  use_bridge(LUMO_FAKE_BRIDGE, 300ms);
  ASSERT_EQ(outcome(call_bridge("deaf", Json{{"ms", 6000}})), error_of(TIMED_OUT));
  // Far more than a pipe holds, so that the write itself has to wait.
  const Json big{{"text", std::string(1 << 20, 'x')}};
  const auto start = Clock::now();
  EXPECT_EQ(outcome(call_bridge("echo", big)), error_of(NO_RESPONSE));
  // The 1 MiB write blocks on the full pipe, yet the call must return well before the deaf
  // bridge's 6 s.
  EXPECT_LT(Clock::now() - start, 2500ms);
  // The deaf bridge was let go: the next call runs on a new one.
  use_bridge(LUMO_FAKE_BRIDGE, 5s);
  EXPECT_EQ(outcome(call_bridge("echo", Json{{"n", 1}})), (Json{{"n", 1}}));
}

TEST_F(BridgeLink, ACallQueuedBehindABlockedWriteGivesUpAtItsOwnDeadline) {
  // Scripts get 6 s while other calls get 300 ms, so the two deadlines can be told apart.
  configure_bridge({.executable = LUMO_FAKE_BRIDGE, .script_timeout = 6000ms, .timeout = 300ms});
  ASSERT_EQ(outcome(call_bridge("deaf", Json{{"ms", 7000}})), error_of(TIMED_OUT));
  // A script call that the bridge never takes in holds the line for its 6 s.
  auto script = std::async(std::launch::async, [] {
    return outcome(call_bridge("jsx", Json{{"text", std::string(1 << 20, 'x')}}));
  });
  // Time enough for the script call to take the line first.
  std::this_thread::sleep_for(500ms);
  const auto start = Clock::now();
  // The echo call queues behind the blocked script write but gives up well before the script's 6
  // s.
  EXPECT_EQ(outcome(call_bridge("echo", {})), error_of(NO_RESPONSE));
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(script.get(), error_of(NO_RESPONSE));
}

TEST_F(BridgeLink, ABridgeThatEndsAtOnceNeverHangsACall) {
  // /bin/true exits at once, so each start races the process's end; whichever error comes must
  // come within 4 s, well under the 10 s timeout, over 20 tries.
  use_bridge("/bin/true", 10s);
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    NativeReply reply = call_bridge("target", {});
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error() == NOT_STARTED || reply.error() == NO_RESPONSE ||
                reply.error() == EXITED)
        << reply.error();
    EXPECT_LT(Clock::now() - start, 4s);
  }
}

}  // namespace
}  // namespace lumo::win
