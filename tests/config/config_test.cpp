#include <gtest/gtest.h>

#include <algorithm>

#include "config/shell_config.h"
#include "platform/shell.h"

namespace lumo::config {
namespace {

TEST(ShellConfig, Identity) {
  platform::Context ctx = shell_context();
  EXPECT_EQ(ctx.identifier, "cool.mirel.lumo.client");
  EXPECT_EQ(ctx.product_name, "栖墨");
  EXPECT_EQ(ctx.version, "0.1.5");
}

TEST(ShellConfig, TheOneWindowMain) {
  platform::Context ctx = shell_context();
  ASSERT_EQ(ctx.windows.size(), 1u);
  const platform::WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "web/index.html");
  EXPECT_EQ(w.title, "栖墨");
  EXPECT_EQ(w.width, 400);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 320);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible && w.focus && w.decorations && w.shadow);
  EXPECT_FALSE(w.transparent || w.maximized || w.fullscreen || w.always_on_top || w.skip_taskbar);
}

TEST(ShellConfig, PageAccess) {
  platform::Context ctx = shell_context();
  EXPECT_TRUE(ctx.global_script_object);
  // Every kind of load is limited to the program's own schemes and data:/blob: (the page
  // itself is tested against a real server in the e2e tests).
  ASSERT_TRUE(ctx.content_security_policy.has_value());
  EXPECT_TRUE(ctx.content_security_policy->starts_with(
      "default-src lumo: lumo-asset: lumo-read: data: blob:;"));
  EXPECT_EQ(ctx.content_security_policy->find("http"), std::string::npos);
  EXPECT_EQ(ctx.content_security_policy->find('*'), std::string::npos);
  EXPECT_TRUE(ctx.asset_protocol);
  ASSERT_EQ(ctx.capabilities.size(), 1u);
  const platform::Capability& cap = ctx.capabilities[0];
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  std::vector<std::string> expected = {"path:default",
                                       "event:default",
                                       "window:default",
                                       "webview:default",
                                       "app:default",
                                       "image:default",
                                       "resources:default",
                                       "menu:default",
                                       "tray:default",
                                       "window:allow-start-dragging",
                                       "window:allow-toggle-maximize",
                                       "window:allow-minimize",
                                       "window:allow-close"};
  std::vector<std::string> got = cap.permissions;
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  // No hotkey permission: the page sets the hotkey only through `native`.
  for (const std::string& p : cap.permissions) EXPECT_EQ(p.find("shortcut"), std::string::npos);
}

// Width and height from a PNG's IHDR chunk, or {0, 0} when it is no PNG.
std::pair<int, int> png_size(std::span<const unsigned char> png) {
  static const unsigned char kMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || !std::equal(std::begin(kMagic), std::end(kMagic), png.begin()) ||
      std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
    return {0, 0};
  }
  auto be32 = [&](size_t at) {
    return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]);
  };
  return {be32(16), be32(20)};
}

TEST(ShellConfig, TheIconInSevenSquareSizes) {
  std::vector<std::pair<int, int>> sizes;
  for (auto png : shell_context().icon_pngs) sizes.push_back(png_size(png));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{
                       {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

}  // namespace
}  // namespace lumo::config
