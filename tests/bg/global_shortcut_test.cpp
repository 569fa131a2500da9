/*
 * Checks set_global_shortcut against FakeFacility: each test starts with the shared
 * current-shortcut slot emptied, sets text through `set`, then reads back what the facility
 * grabbed, its call order, the slot's hotkey and the status text. The cases cover firing the
 * handler, re-setting, replacing, clearing with blank text, refusals and a failed unregister.
 */
#include "bg/global_shortcut.h"

#include <gtest/gtest.h>

#include <vector>

#include "bg/accelerator.h"
#include "fake_facility.h"

namespace lumo::bg {
namespace {

using platform::Hotkey;
using platform::KeyState;

std::uint32_t id_of(const char* text) { return parse_accelerator(text)->id(); }

class GlobalShortcut : public ::testing::Test {
 protected:
  // The slot is process-wide, so without this a test would begin with the previous test's hotkey.
  void SetUp() override { lock_current_shortcut().hotkey.reset(); }

  Status set(const std::string& accel) {
    // Records the id and key state it is called with, so firing a grab through the facility shows
    // that this handler arrived.
    return set_global_shortcut(facility, accel, [this](const Hotkey& hotkey, KeyState state) {
      pressed.push_back({hotkey.id(), state});
    });
  }
  std::optional<Hotkey> current() { return lock_current_shortcut().hotkey; }

  testing::FakeFacility facility;
  std::vector<std::pair<std::uint32_t, KeyState>> pressed;
};

TEST_F(GlobalShortcut, RegistersTheCombinationWithItsHandler) {
  ASSERT_TRUE(set("Control+Alt+KeyZ").ok());
  ASSERT_TRUE(facility.grabbed.contains(id_of("Control+Alt+KeyZ")));
  EXPECT_EQ(current()->id(), id_of("Control+Alt+KeyZ"));

  auto& handler = facility.grabbed[id_of("Control+Alt+KeyZ")];
  handler(*current(), KeyState::Pressed);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].first, id_of("Control+Alt+KeyZ"));
}

TEST_F(GlobalShortcut, SettingTheSameTextAgainRemovesTheOldGrabFirst) {
  ASSERT_TRUE(set("Control+Alt+KeyZ").ok());
  ASSERT_TRUE(set("Control+Alt+KeyZ").ok());
  const std::string id = std::to_string(id_of("Control+Alt+KeyZ"));
  // Even unchanged text unregisters the current grab before registering again: two sets give three
  // calls.
  EXPECT_EQ(facility.calls,
            (std::vector<std::string>{"register " + id, "unregister " + id, "register " + id}));
  EXPECT_EQ(current()->id(), id_of("Control+Alt+KeyZ"));
}

TEST_F(GlobalShortcut, ReplacingMovesTheGrab) {
  ASSERT_TRUE(set("Control+Alt+KeyZ").ok());
  ASSERT_TRUE(set("Super+F5").ok());
  EXPECT_EQ(facility.grabbed.size(), 1u);
  EXPECT_TRUE(facility.grabbed.contains(id_of("Super+F5")));
}

TEST_F(GlobalShortcut, BlankTextRemovesTheHotkey) {
  // Blank counts the ideographic space U+3000 and the no-break space, not only ASCII white space.
  for (const char* blank : {"", " ", " \t\r\n", "\u3000", "\u00A0 "}) {
    ASSERT_TRUE(set("Control+KeyK").ok());
    Status status = set(blank);
    EXPECT_TRUE(status.ok()) << '"' << blank << "\": " << status.error();
    EXPECT_TRUE(facility.grabbed.empty()) << '"' << blank << '"';
    EXPECT_FALSE(current()) << '"' << blank << '"';
  }
}

TEST_F(GlobalShortcut, FailuresLeaveNoHotkeyAndSayWhy) {
  facility.held_elsewhere.insert(id_of("Control+Alt+KeyT"));
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"Control+Alt+KeyT", "这个快捷键已被别的软件或系统占用，换一个试试"},
      {"Control+Alt+Enter", "快捷键写法不对：Control+Alt+Enter"},
      {" Control+KeyA", "快捷键写法不对： Control+KeyA"},  // quoted with its spaces
      {"Control+KeyA\u3000", "快捷键写法不对：Control+KeyA\u3000"},
      {"KeyA+Control", "快捷键写法不对：KeyA+Control"},
  };
  // Each case starts from a working Control+KeyK grab, so an empty `grabbed` shows the old grab
  // went too; the error quotes the text as given, surrounding spaces and U+3000 included.
  for (const auto& c : cases) {
    ASSERT_TRUE(set("Control+KeyK").ok());
    Status status = set(c.text);
    EXPECT_FALSE(status.ok()) << c.text;
    EXPECT_EQ(status.error(), c.error);
    EXPECT_TRUE(facility.grabbed.empty()) << c.text;
    EXPECT_FALSE(current()) << c.text;
  }
}

TEST_F(GlobalShortcut, AFailedUnregisterStillEmptiesTheSlotAndGoesOn) {
  ASSERT_TRUE(set("Control+KeyK").ok());
  facility.unregister_fails = true;
  ASSERT_TRUE(set("Alt+KeyJ").ok());
  EXPECT_EQ(current()->id(), id_of("Alt+KeyJ"));

  ASSERT_TRUE(set("").ok());
  EXPECT_FALSE(current());
}

}  // namespace
}  // namespace lumo::bg
