// The file dialogs on GtkFileChooserNative, which uses the desktop's portal when there is
// one. The chooser lives on the main thread; the calling thread waits for its answer.
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <memory>

namespace lumo::platform {
namespace {

// The chooser's settings, moved into the closure that runs on the main thread. Types hold bare
// extensions, and start_dir is used only when non-empty.
struct Chooser {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  std::string name;
  std::vector<std::string> types;
  std::string start_dir;
  bool multiple = false;
};

using Answer = std::promise<std::vector<std::string>>;

// GTK matches patterns case-sensitively; "json" should also find "FONTS.JSON".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    // Letters become bracket pairs and wildcard characters are escaped to match literally, so
    // "json" gives "*.[jJ][sS][oO][nN]".
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      (pattern += '\\') += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the promise released when the handler was connected, so it is freed when this
  // returns.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list holds newly allocated strings, so they are copied into paths before the list and
    // its strings are freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
  }
  // A cancel or a closed chooser answers with an empty list, which first() turns into nothing.
  answer->set_value(std::move(paths));
  // Reading the filenames must come before this unref, which releases the dialog's reference taken
  // at creation.
  g_object_unref(dialog);
}

// Main thread: shows the chooser without an owner window and answers when it closes.
void show(const Chooser& spec, std::unique_ptr<Answer> answer) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(spec.title.c_str(), nullptr, spec.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, spec.multiple);
  if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    // Save dialogs ask before overwriting an existing file and start with the suggested name.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, spec.name.c_str());
  }
  if (!spec.types.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "");
    for (const std::string& type : spec.types) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(type).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!spec.start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, spec.start_dir.c_str());
  // The promise goes to the handler as a raw pointer, and on_response takes ownership again.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), answer.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// An event loop that ends before the dialog answers counts as a cancel.
std::vector<std::string> run(App& app, Chooser spec) {
  auto answer = std::make_unique<Answer>();
  auto chosen = answer->get_future();
  // The promise is wrapped in a shared_ptr because std::function needs a copyable closure, and a
  // unique_ptr cannot be copied.
  auto pending = std::make_shared<std::unique_ptr<Answer>>(std::move(answer));
  // Once the loop has ended, post refuses the task, so the caller returns empty at once instead of
  // waiting forever.
  if (!app.post([spec = std::move(spec), pending] { show(spec, std::move(*pending)); })) {
    return {};
  }
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return {};
  }
}

std::optional<std::string> first(std::vector<std::string> paths) {
  if (paths.empty()) return std::nullopt;
  // When several paths come back, only the first one is kept.
  return std::move(paths.front());
}

}  // namespace

std::optional<std::string> save_file_dialog(App& app, const std::string& title,
                                            const std::string& name) {
  return first(run(app, {.action = GTK_FILE_CHOOSER_ACTION_SAVE, .title = title, .name = name}));
}

std::optional<std::string> open_file_dialog(App& app, const std::string& title,
                                            const std::vector<std::string>& types) {
  return first(run(app, {.action = GTK_FILE_CHOOSER_ACTION_OPEN, .title = title, .types = types}));
}

std::vector<std::string> pick_folders_dialog(App& app, const std::string& title,
                                             const std::string& start_dir) {
  // Several folders may be chosen, and every chosen path is returned.
  return run(app, {.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                   .title = title,
                   .start_dir = start_dir,
                   .multiple = true});
}

}  // namespace lumo::platform
