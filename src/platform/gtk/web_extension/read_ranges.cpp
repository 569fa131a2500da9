// Loaded by the page's own process from the program's folder: it gives the application's page
// a function that reads ranges of files where the page runs, and hands their bytes over as one
// ArrayBuffer, with no trip through the shell.
// The request and the reply are those of the ranged-read scheme (platform/range_request.h), so
// both ways read the same bytes under the same limits.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/range_request.h"

namespace {

// The page's name for the function; the shell's global object takes it away from the page.
constexpr char kFunctionName[] = "__LUMO_READ__";
constexpr std::string_view kAppPages = "lumo://localhost/";

struct Reading {
  JSCValue* callback;  // owned reference
  std::vector<lumo::FileRange> ranges;
  std::string reply;
  std::string error;
};

void read_off_the_page(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* reading = static_cast<Reading*>(data);
  // Nothing thrown here may leave the worker: it would end the page's process.
  try {
    reading->reply = lumo::platform::range_reply(lumo::read_ranges(reading->ranges));
  } catch (const std::exception& e) {
    reading->error = e.what();
  }
  g_task_return_boolean(task, TRUE);
}

// An ArrayBuffer of the page holding the bytes. One over memory of ours would need the page
// process's caged heap turned off, which the engine refuses; copying them costs little.
JSCValue* array_buffer_of(JSCContext* context, const std::string& bytes) {
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                static_cast<double>(bytes.size()), G_TYPE_NONE);
  g_object_unref(constructor);
  gsize size = 0;
  void* data = buffer && jsc_value_is_array_buffer(buffer)
                   ? jsc_value_array_buffer_get_data(buffer, &size)
                   : nullptr;
  if (!data || size != bytes.size()) {
    if (buffer) g_object_unref(buffer);
    return nullptr;
  }
  std::memcpy(data, bytes.data(), size);
  return buffer;
}

// Back on the page's thread: the callback gets (null, ArrayBuffer) or (error text, null).
void answer(GObject*, GAsyncResult* result, gpointer) {
  auto* reading = static_cast<Reading*>(g_task_get_task_data(G_TASK(result)));
  JSCContext* context = jsc_value_get_context(reading->callback);
  JSCValue* buffer = reading->error.empty() ? array_buffer_of(context, reading->reply) : nullptr;
  if (!buffer && reading->error.empty()) reading->error = "ranged read: no memory for the reply";
  JSCValue* error =
      buffer ? jsc_value_new_null(context) : jsc_value_new_string(context, reading->error.c_str());
  if (!buffer) buffer = jsc_value_new_null(context);
  JSCValue* returned = jsc_value_function_call(reading->callback, JSC_TYPE_VALUE, error,
                                               JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  if (returned) g_object_unref(returned);
  g_object_unref(buffer);
  g_object_unref(error);
}

// __LUMO_READ__(request text, callback): reads off the page's thread, answers on it.
void read_ranges_for_page(const char* request, JSCValue* callback, gpointer) {
  JSCContext* context = jsc_value_get_context(callback);
  if (!jsc_value_is_function(callback)) {
    jsc_context_throw(context, "ranged read: no callback");
    return;
  }
  auto ranges = lumo::platform::ranges_from_request(request ? request : "");
  auto* reading = new Reading{JSC_VALUE(g_object_ref(callback)), {}, {}, {}};
  if (ranges) {
    reading->ranges = std::move(*ranges);
  } else {
    reading->error = ranges.error();
  }
  GTask* task = g_task_new(nullptr, nullptr, answer, nullptr);
  g_task_set_task_data(
      task, reading, +[](gpointer data) {
        auto* done = static_cast<Reading*>(data);
        g_object_unref(done->callback);
        delete done;
      });
  if (reading->error.empty()) {
    g_task_run_in_thread(task, read_off_the_page);
  } else {
    g_task_return_boolean(task, TRUE);
  }
  g_object_unref(task);
}

// Each new global object of a main frame that shows the application's page gets the function;
// no other page and no inner frame does.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kAppPages)) {
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, kFunctionName, G_CALLBACK(read_ranges_for_page), nullptr,
                             nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kFunctionName, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
