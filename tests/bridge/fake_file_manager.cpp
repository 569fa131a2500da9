// A file manager on the session bus for the tests, as Nautilus, Nemo or Dolphin offer
// it: org.freedesktop.FileManager1 with ShowFolders, ShowItems and ShowItemProperties,
// each taking (as uris, s startupId). GDBus refuses calls of any other signature from
// the interface description, as the real ones do.
// Usage: fake_file_manager LOG [refuse]. Appends "ready" to LOG once it owns the name,
// then one line per call: the method, each URI and the startup id in brackets,
// tab-separated. With "refuse" it answers every call with an error.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kInterface[] = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

bool refuse = false;
FILE* log_file = nullptr;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  std::fprintf(log_file, "%s", method);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) std::fprintf(log_file, "\t%s", uri);
  std::fprintf(log_file, "\t[%s]\n", startup);
  std::fflush(log_file);
  g_variant_iter_free(uris);
  if (refuse) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "cannot show the items");
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::fprintf(log_file, "ready\n");
  std::fflush(log_file);
}

void on_lost(GDBusConnection*, const gchar*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !(log_file = std::fopen(argv[1], "a"))) return 2;
  refuse = argc > 2 && std::strcmp(argv[2], "refuse") == 0;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
