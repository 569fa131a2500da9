#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/embedded_files.h"
#include "platform/gtk/gtk_app.h"
#include "shared/os_error.h"

namespace lumo::platform::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
            const std::string& content_type, bool cors) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Scripts see the type only through the response's headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", GtkApp::APP_ORIGIN);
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
  finish(request, body, g_bytes_get_size(bytes), 200, file->content_type, false);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// Files from the allowed folders. The file is opened by its resolved path, so a
// link swapped in after the check cannot lead elsewhere; WebKit reads the stream
// off the main thread.
void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  Result<std::string> path = asset_path_from_url_path(raw ? raw : "");
  if (!path) return finish_text(request, 400, path.error(), true);
  Result<std::string> real = app->asset_scope().resolve(*path);
  if (!real) return finish_text(request, 403, real.error(), true);
  int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string error = fd < 0 ? last_os_error_text() : "not a file";
    if (fd >= 0) close(fd);
    return finish_text(request, 404, *path + ": " + error, true);
  }
  GInputStream* body = g_unix_input_stream_new(fd, TRUE);
  finish(request, body, st.st_size, 200, content_type_for(*real), true);
  g_object_unref(body);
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
}

}  // namespace lumo::platform::gtk
