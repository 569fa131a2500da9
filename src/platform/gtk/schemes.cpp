#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/embedded_files.h"
#include "platform/gtk/gtk_app.h"
#include "platform/range_request.h"
#include "shared/file_range.h"
#include "shared/os_error.h"

namespace lumo::platform::gtk {

namespace {

// Every reply of every scheme carries the page's policy, error replies too: the page could
// otherwise show one in a frame whose scripts may load anything.
void finish(const GtkApp* app, WebKitURISchemeRequest* request, GInputStream* body, gint64 length,
            int status, const std::string& content_type, bool cors) {
  const auto& policy = app->context().content_security_policy;
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Scripts see the type only through the response's headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", GtkApp::APP_ORIGIN);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_text(const GtkApp* app, WebKitURISchemeRequest* request, int status,
                 const std::string& text, bool cors) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  finish(app, request, body, text.size(), status, "text/plain; charset=utf-8", cors);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// Bytes that own `text`, so that a reply body needs no copy of it.
GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer s) { delete static_cast<std::string*>(s); },
      owned);
}

void serve_app(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<ServedFile> file = serve_embedded(app->context().embedded_files, path ? path : "");
  if (!file) return finish_text(app, request, 404, file.error(), false);
  GBytes* bytes = bytes_of(std::move(file->bytes));
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  finish(app, request, body, g_bytes_get_size(bytes), 200, file->content_type, false);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// A file, or a list of ranges of files, to serve, and where its answer goes once it is read.
struct FileServing {
  const GtkApp* app;
  WebKitURISchemeRequest* request;  // owned reference
  std::string path;
  std::string content_type;
  bool cors;
  std::optional<std::vector<FileRange>> ranges;
  int fd = -1;
  gint64 size = 0;
  GBytes* bytes = nullptr;  // the ranges' reply
  std::string error;
};

// On a worker thread: an open that could block (a FIFO waiting for a writer, a slow
// disk) holds up only this thread. Anything but a regular file is refused, except in a
// range, which reads what the native `read` method reads. Ranges are read whole: they
// are small, and the reply then needs no file descriptor of its own.
void open_for_serving(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<FileServing*>(data);
  if (job->ranges) {
    // Nothing thrown here may leave the worker: it would end the program.
    try {
      job->bytes = bytes_of(range_reply(read_ranges(*job->ranges)));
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
  if (job->ranges) {
    if (!job->bytes) return finish_text(job->app, job->request, 500, job->error, job->cors);
    GInputStream* body = g_memory_input_stream_new_from_bytes(job->bytes);
    finish(job->app, job->request, body, g_bytes_get_size(job->bytes), 200, job->content_type,
           job->cors);
    g_object_unref(body);
    return;
  }
  if (job->fd < 0) {
    finish_text(job->app, job->request, 404, job->path + ": " + job->error, job->cors);
    return;
  }
  GInputStream* body = g_unix_input_stream_new(std::exchange(job->fd, -1), TRUE);
  finish(job->app, job->request, body, job->size, 200, job->content_type, job->cors);
  g_object_unref(body);
}

// Answers a scheme request with the bytes of the regular file at `path`, opened and
// read off the main thread; anything else is answered 404 with the reason. With ranges
// it answers their reply (platform/range_request.h), each range of any file that the
// native `read` method reads.
void serve_file(const GtkApp* app, WebKitURISchemeRequest* request, std::string path,
                std::string content_type, bool cors,
                std::optional<std::vector<FileRange>> ranges = {}) {
  auto* job = new FileServing{app,
                              WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              std::move(path),
                              std::move(content_type),
                              cors,
                              std::move(ranges)};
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
  if (!path) return finish_text(app, request, 400, path.error(), true);
  Result<std::string> real = app->asset_scope().resolve(*path);
  if (!real) return finish_text(app, request, 403, real.error(), true);
  std::string type = content_type_for(*real);
  serve_file(app, request, std::move(*real), std::move(type), true);
}

// The request's body, up to one byte more than a request may hold (so that a longer one is
// seen to be too long). The body the page posts is in memory already.
std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[64 * 1024];
  while (body.size() <= kMaxRangeRequestBytes) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Ranges of any file the page names, as the native `read` method reads them: so only
// the application's own page may ask, like the shell's invoke channel.
void serve_ranges(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || !is_app_page(view)) {
    return finish_text(app, request, 403, "ranged read: not the application's page", false);
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    return finish_text(app, request, 405, "ranged read: post the ranges", true);
  }
  Result<std::vector<FileRange>> ranges = ranges_from_request(request_body(request));
  if (!ranges) return finish_text(app, request, 400, ranges.error(), true);
  serve_file(app, request, "", "application/octet-stream", true, std::move(*ranges));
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
  webkit_web_context_register_uri_scheme(context, GtkApp::READ_SCHEME, serve_ranges, app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, GtkApp::READ_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, GtkApp::READ_SCHEME);
}

}  // namespace lumo::platform::gtk
