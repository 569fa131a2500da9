#include "fake_dialogs.h"

#include <mutex>

#include "platform/dialogs.h"
#include "shared/flags.h"

namespace lumo::testing_support {

FakeDialogs& fake_dialogs() {
  static FakeDialogs dialogs;
  return dialogs;
}

namespace {

std::mutex calls_lock;

void record(DialogCall call) {
  call.dialog_open = flags::DIALOG_OPEN.load();
  call.thread = std::this_thread::get_id();
  if (fake_dialogs().while_open) fake_dialogs().while_open();
  std::lock_guard lock(calls_lock);
  fake_dialogs().calls.push_back(std::move(call));
}

}  // namespace
}  // namespace lumo::testing_support

namespace lumo::platform {

using testing_support::fake_dialogs;

std::optional<std::string> save_file_dialog(App&, const std::string& title,
                                            const std::string& name) {
  testing_support::record({.kind = "save", .title = title, .name = name});
  return fake_dialogs().chosen;
}

std::optional<std::string> open_file_dialog(App&, const std::string& title,
                                            const std::vector<std::string>& types) {
  testing_support::record({.kind = "open", .title = title, .types = types});
  return fake_dialogs().chosen;
}

std::vector<std::string> pick_folders_dialog(App&, const std::string& title,
                                             const std::string& start_dir) {
  testing_support::record({.kind = "folders", .title = title, .start_dir = start_dir});
  return fake_dialogs().folders;
}

}  // namespace lumo::platform
