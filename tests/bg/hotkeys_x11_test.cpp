// The X11 hotkey facility against a private X server, with other X clients in
// the role of the programs that hold or press keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bg/global_shortcut.h"

// Xlib comes after the program's headers: its macro Status would hide theirs.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#undef Status
// clang-format on

namespace lumo::bg {
namespace {

using platform::KeyState;

std::string g_display;
pid_t g_server = 0;

// Starts Xvfb on a free display number of its own choosing.
void start_server() {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  g_server = fork();
  ASSERT_GE(g_server, 0);
  if (g_server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", nullptr);
    _exit(127);
  }
  close(fds[1]);
  char c;
  std::string number;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  g_display = ":" + number;
}

class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    start_server();
    setenv("DISPLAY", g_display.c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    if (g_server > 0) {
      kill(g_server, SIGTERM);
      waitpid(g_server, nullptr, 0);
    }
  }
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new XServer);

// Another X client, which records the errors of its own requests.
class OtherClient {
 public:
  OtherClient() : x_(XOpenDisplay(g_display.c_str())) {}
  ~OtherClient() {
    if (x_) XCloseDisplay(x_);
  }

  // Whether this client could grab the combination in the given lock state.
  bool grab(KeySym key, unsigned modifiers) {
    errors_ = 0;
    auto previous = XSetErrorHandler(count_error);
    XGrabKey(x_, XKeysymToKeycode(x_, key), modifiers, DefaultRootWindow(x_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(x_, False);
    XSetErrorHandler(previous);
    return errors_ == 0;
  }

 private:
  static int count_error(Display*, XErrorEvent*) {
    ++errors_;
    return 0;
  }
  static inline int errors_ = 0;
  Display* x_;
};

constexpr unsigned kLockStates[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override { lock_current_shortcut().hotkey.reset(); }

  Status set(const std::string& accel) {
    return set_global_shortcut(*facility, accel, [this](const platform::Hotkey&, KeyState state) {
      states.push_back(state);
    });
  }
  // Presses keys with xdotool and lets the main loop see what arrives.
  void press(const std::string& keys, size_t expect_states) {
    xdotool("key " + keys, expect_states);
  }
  void xdotool(const std::string& args, size_t expect_states) {
    std::string command = "DISPLAY=" + g_display + " xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (states.size() < expect_states && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Let anything unexpected arrive too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::shared_ptr<platform::HotkeyFacility> facility = platform::make_desktop_hotkey_facility();
  std::vector<KeyState> states;
};

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientIsRefusedAndLeavesNoHotkey) {
  OtherClient holder;
  ASSERT_TRUE(holder.grab(XK_t, ControlMask | Mod1Mask | Mod2Mask));  // held with Num Lock on

  ASSERT_TRUE(set("Control+Alt+KeyK").ok());
  Status status = set("Control+Alt+KeyT");
  EXPECT_EQ(status.error(), "这个快捷键已被别的软件或系统占用，换一个试试");
  EXPECT_FALSE(lock_current_shortcut().hotkey);

  // Neither the old hotkey nor the lock states that could be grabbed are still ours.
  OtherClient probe;
  for (unsigned lock : kLockStates) {
    EXPECT_TRUE(probe.grab(XK_k, ControlMask | Mod1Mask | lock)) << lock;
    if (lock != Mod2Mask) {
      EXPECT_TRUE(probe.grab(XK_t, ControlMask | Mod1Mask | lock)) << lock;
    }
  }
}

TEST_F(X11Hotkeys, OurGrabHoldsOffOtherClients) {
  ASSERT_TRUE(set("Super+F5").ok());
  OtherClient other;
  for (unsigned lock : kLockStates) EXPECT_FALSE(other.grab(XK_F5, Mod4Mask | lock)) << lock;
  ASSERT_TRUE(set("").ok());
  for (unsigned lock : kLockStates) EXPECT_TRUE(other.grab(XK_F5, Mod4Mask | lock)) << lock;
}

TEST_F(X11Hotkeys, PressAndReleaseArriveWhateverTheLockKeysSay) {
  ASSERT_TRUE(set("Control+Alt+KeyK").ok());
  // Other combinations of the same key are not ours.
  press("ctrl+k alt+k ctrl+alt+shift+k", 0);
  EXPECT_TRUE(states.empty());

  for (const char* lock : {"", "Num_Lock", "Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(lock);
    if (*lock) press(lock, 0);
    states.clear();
    press("ctrl+alt+k", 2);
    EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  }

  ASSERT_TRUE(set("").ok());
  states.clear();
  press("ctrl+alt+k", 0);
  EXPECT_TRUE(states.empty());
}

TEST_F(X11Hotkeys, AHeldCombinationIsOnePressHoweverLongTheKeyRepeats) {
  ASSERT_TRUE(set("Control+Alt+KeyK").ok());
  // The server repeats a held key 25 times a second after 660 ms.
  xdotool("keydown ctrl+alt+k sleep 1.5 keyup k keyup ctrl+alt", 2);
  EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));

  // The next press after the release is a press again.
  states.clear();
  press("ctrl+alt+k", 2);
  EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

}  // namespace
}  // namespace lumo::bg
