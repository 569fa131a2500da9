#pragma once
// The file dialogs of the tests: they record how they were asked and answer as told.
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumo::testing_support {

struct DialogCall {
  std::string kind;  // "save", "open" or "folders"
  std::string title;
  std::string name;
  std::vector<std::string> types;
  std::string start_dir;
  bool dialog_open;  // DIALOG_OPEN while the dialog showed
  std::thread::id thread;
};

struct FakeDialogs {
  std::optional<std::string> chosen;  // save and open; nothing: cancelled
  std::vector<std::string> folders;   // [] : cancelled
  std::function<void()> while_open;   // runs while the dialog "shows"
  std::vector<DialogCall> calls;
};

// Reset at the start of each test.
FakeDialogs& fake_dialogs();

}  // namespace lumo::testing_support
