#include "bg/accelerator.h"

#include <gtest/gtest.h>

namespace lumo::bg {
namespace {

using platform::KeyCode;

struct Accepted {
  const char* text;
  std::uint8_t modifiers;
  KeyCode key;
};

TEST(ParseAccelerator, AcceptsThePageForm) {
  using namespace platform;
  const Accepted cases[] = {
      {"Control+Alt+KeyZ", kControl | kAlt, KeyCode::KeyZ},
      {"Control+Alt+Shift+Super+KeyM", kControl | kAlt | kShift | kSuper, KeyCode::KeyM},
      {"Super+Space", kSuper, KeyCode::Space},
      {"Shift+F12", kShift, KeyCode::F12},
      {"Alt+F1", kAlt, KeyCode::F1},
      {"Control+F10", kControl, KeyCode::F10},
      {"Control+Digit0", kControl, KeyCode::Digit0},
      {"Alt+Digit9", kAlt, KeyCode::Digit9},
      {"Control+KeyA", kControl, KeyCode::KeyA},
      {"KeyQ", 0, KeyCode::KeyQ},
      {"Shift+Control+KeyB", kControl | kShift, KeyCode::KeyB},
  };
  for (const auto& c : cases) {
    auto hotkey = parse_accelerator(c.text);
    ASSERT_TRUE(hotkey.ok()) << c.text << ": " << hotkey.error();
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->key, c.key) << c.text;
  }
}

TEST(ParseAccelerator, RefusesEverythingElse) {
  const char* cases[] = {
      "",                   // nothing
      "+",                  // two empty tokens
      "Control+",           // empty key
      "+KeyA",              // empty modifier
      "Control++KeyA",      // empty token in the middle
      "KeyA+Control",       // key before a modifier
      "Control+KeyA+KeyB",  // two keys
      "Control+Alt",        // no key at all
      "Control",            // a modifier alone
      "Control+F13",        // beyond F12
      "Control+F0",         // no F0
      "Control+F01",        // padded number
      "Control+F1x",        // trailing junk
      "Control+Digit10",    // one digit only
      "Control+Keya",       // lower-case letter
      "Control+KeyAA",      // two letters
      "Control+Key",        // no letter
      "control+KeyA",       // names are case-sensitive
      "Ctrl+KeyA",          // unknown modifier
      "Control+Enter",      // unknown key
      " Control+KeyA",      // spaces belong to no name
      "Control + KeyA",     //
      "Control+KeyA ",      //
      "Control+KeyA\n",     //
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_accelerator(text).ok()) << '"' << text << '"';
  }
}

TEST(ParseAccelerator, EveryKeyOfTheFormHasItsOwnCode) {
  // Spot the off-by-one mistakes of the name ranges at their ends.
  EXPECT_EQ(parse_accelerator("KeyZ")->key, KeyCode(int(KeyCode::KeyA) + 25));
  EXPECT_EQ(parse_accelerator("Digit9")->key, KeyCode(int(KeyCode::Digit0) + 9));
  EXPECT_EQ(parse_accelerator("F9")->key, KeyCode(int(KeyCode::F1) + 8));
  EXPECT_EQ(parse_accelerator("F11")->key, KeyCode(int(KeyCode::F1) + 10));
  EXPECT_NE(parse_accelerator("F1")->id(), parse_accelerator("F11")->id());
  EXPECT_NE(parse_accelerator("Alt+KeyA")->id(), parse_accelerator("Control+KeyA")->id());
}

}  // namespace
}  // namespace lumo::bg
