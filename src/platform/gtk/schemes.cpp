#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <utility>

#include "platform/embedded_files.h"
#include "platform/gtk/gtk_app.h"
#include "platform/range_request.h"
#include "shared/file_range.h"
#include "shared/os_error.h"

namespace lumo::platform::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
            const std::string& content_type, bool cors, const char* policy = nullptr) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Scripts see the type only through the response's headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", GtkApp::APP_ORIGIN);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, bool cors) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  finish(request, body, text.size(), status, "text/plain; charset=utf-8", cors);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

void serve_app(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<ServedFile> file = serve_embedded(app->context().embedded_files, path ? path : "");
  if (!file) return finish_text(request, 404, file.error(), false);
  auto* owned = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer s) { delete static_cast<std::string*>(s); },
      owned);
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  const auto& policy = app->context().content_security_policy;
  finish(request, body, g_bytes_get_size(bytes), 200, file->content_type, false,
         policy ? policy->c_str() : nullptr);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// A file, or a range of it, to serve, and where its answer goes once it is read.
struct FileServing {
  WebKitURISchemeRequest* request;  // owned reference
  std::string path;
  std::string content_type;
  bool cors;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // offset, length
  int fd = -1;
  gint64 size = 0;
  GBytes* bytes = nullptr;  // a range's bytes
  std::string error;
};

// On a worker thread the range is read whole: it is small, and the reply then needs
// no file descriptor of its own.
void read_range_for_serving(FileServing* job) {
  Result<std::string> bytes = read_range(job->path, job->range->first, job->range->second);
  if (!bytes) {
    job->error = bytes.error();
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  job->bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer s) { delete static_cast<std::string*>(s); },
      owned);
}

// On a worker thread: an open that could block (a FIFO waiting for a writer, a slow
// disk) holds up only this thread. Anything but a regular file is refused, except in a
// range, which reads what the native `read` method reads.
void open_for_serving(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<FileServing*>(data);
  if (job->range) {
    // Nothing thrown here may leave the worker: it would end the program.
    try {
      read_range_for_serving(job);
    } catch (const std::exception& e) {
      job->error = e.what();
    }
    g_task_return_boolean(task, TRUE);
    return;
  }
  int fd = open(job->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    job->error = last_os_error_text();
  } else if (!S_ISREG(st.st_mode)) {
    job->error = "not a file";
  } else {
    job->fd = std::exchange(fd, -1);
    job->size = st.st_size;
  }
  if (fd >= 0) close(fd);
  g_task_return_boolean(task, TRUE);
}

// Back on the main thread. WebKit reads the stream in chunks off the main thread
// (a file descriptor of a regular file cannot be polled).
void on_opened_for_serving(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<FileServing*>(g_task_get_task_data(G_TASK(result)));
  if (job->range) {
    if (!job->bytes) return finish_text(job->request, 404, job->error, job->cors);
    GInputStream* body = g_memory_input_stream_new_from_bytes(job->bytes);
    finish(job->request, body, g_bytes_get_size(job->bytes), 200, job->content_type, job->cors);
    g_object_unref(body);
    return;
  }
  if (job->fd < 0) {
    finish_text(job->request, 404, job->path + ": " + job->error, job->cors);
    return;
  }
  GInputStream* body = g_unix_input_stream_new(std::exchange(job->fd, -1), TRUE);
  finish(job->request, body, job->size, 200, job->content_type, job->cors);
  g_object_unref(body);
}

// Answers a scheme request with the bytes of the regular file at `path`, opened and
// read off the main thread; anything else is answered 404 with the reason. With a
// range (offset, length) it answers the bytes of the range that the file holds, of any
// file the native `read` method reads, and a failure with the system's error text alone.
void serve_file(WebKitURISchemeRequest* request, std::string path, std::string content_type,
                bool cors, std::optional<std::pair<std::uint64_t, std::uint64_t>> range = {}) {
  auto* job = new FileServing{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(path),
                              std::move(content_type), cors, range};
  GTask* task = g_task_new(nullptr, nullptr, on_opened_for_serving, nullptr);
  g_task_set_task_data(
      task, job, +[](gpointer data) {
        auto* done = static_cast<FileServing*>(data);
        if (done->fd >= 0) close(done->fd);
        if (done->bytes) g_bytes_unref(done->bytes);
        g_object_unref(done->request);
        delete done;
      });
  g_task_run_in_thread(task, open_for_serving);
  g_object_unref(task);
}

// Files from the allowed folders. The file is opened by its resolved path, so a
// link swapped in after the check cannot lead elsewhere.
void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  Result<std::string> path = asset_path_from_url_path(raw ? raw : "");
  if (!path) return finish_text(request, 400, path.error(), true);
  Result<std::string> real = app->asset_scope().resolve(*path);
  if (!real) return finish_text(request, 403, real.error(), true);
  std::string type = content_type_for(*real);
  serve_file(request, std::move(*real), std::move(type), true);
}

// Any file the page names, as the native `read` method reads it: so only the
// application's own page may ask, like the shell's invoke channel.
void serve_range(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || !is_app_page(view)) {
    return finish_text(request, 403, "ranged read: not the application's page", false);
  }
  const char* raw = webkit_uri_scheme_request_get_path(request);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const size_t query = uri.find('?');
  Result<RangeRequest> range = range_request_from_url(
      raw ? raw : "", query == std::string_view::npos ? "" : uri.substr(query + 1));
  if (!range) return finish_text(request, 400, range.error(), true);
  serve_file(request, std::move(range->path), "application/octet-stream", true,
             std::pair{range->offset, range->length});
}

}  // namespace

void register_schemes(GtkApp* app, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, GtkApp::APP_SCHEME, serve_app, app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, GtkApp::APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, GtkApp::APP_SCHEME);
  if (app->context().asset_protocol) {
    webkit_web_context_register_uri_scheme(context, GtkApp::ASSET_SCHEME, serve_asset, app,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, GtkApp::ASSET_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, GtkApp::ASSET_SCHEME);
  }
  webkit_web_context_register_uri_scheme(context, GtkApp::READ_SCHEME, serve_range, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, GtkApp::READ_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, GtkApp::READ_SCHEME);
}

}  // namespace lumo::platform::gtk
