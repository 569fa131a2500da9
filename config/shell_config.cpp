#include "config/shell_config.h"

#include "platform/shell.h"

namespace lumo::config {

platform::Context shell_context() {
  platform::Context ctx;
  ctx.identifier = IDENTIFIER;
  ctx.product_name = PRODUCT_NAME;
  ctx.version = VERSION;

  platform::WindowConfig main;
  main.label = platform::MAIN_WINDOW_LABEL;
  main.url = "web/index.html";
  main.title = PRODUCT_NAME;
  main.width = 400;
  main.height = 780;
  main.min_width = 320;
  main.min_height = 480;
  // The set-up step turns the system frame off at once; the page draws its own.
  main.decorations = true;
  main.shadow = true;
  ctx.windows = {main};

  ctx.global_script_object = true;
  // Nothing the page shows may reach the network: every load comes from the program's own
  // schemes or from data: and blob: addresses. Scripts come only from the program's files, so
  // markup that slipped through unescaped runs no handler of its own (it could call every
  // native method). Inline style attributes (the rows' preview fonts) stay allowed; they load
  // nothing. No frame is shown and the page is framed by nothing: a frame of a page without
  // this policy (an error reply) would be free to load anything.
  ctx.content_security_policy =
      "default-src lumo: lumo-asset: lumo-read: data: blob:; "
      "script-src lumo:; "
      "style-src lumo: data: blob: 'unsafe-inline'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-src 'none'; child-src 'none'; frame-ancestors 'none'";
  ctx.asset_protocol = true;

  ctx.capabilities = {{
      .identifier = "main-capability",
      .windows = {platform::MAIN_WINDOW_LABEL},
      .permissions =
          {
              "path:default",
              "event:default",
              "window:default",
              "webview:default",
              "app:default",
              "image:default",
              "resources:default",
              "menu:default",
              "tray:default",
              // The page's own title bar.
              "window:allow-start-dragging",
              "window:allow-toggle-maximize",
              "window:allow-minimize",
              "window:allow-close",
          },
  }};

  ctx.icon_pngs = icon_pngs();
  ctx.embedded_files = web_files();
  return ctx;
}

}  // namespace lumo::config
