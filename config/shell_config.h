#pragma once
// The built-in shell configuration: fixed at build time, never written at run time.
#include <span>
#include <vector>

#include "platform/context.h"

namespace lumo::config {

inline constexpr const char* IDENTIFIER = "cool.mirel.lumo.client";
inline constexpr const char* PRODUCT_NAME = "栖墨";
inline constexpr const char* VERSION = "0.1.5";

// The whole configuration with its icon and embedded files.
platform::Context shell_context();

// Generated at build time from the web interface and from config/icons.
std::span<const platform::EmbeddedFile> web_files();
std::vector<std::span<const unsigned char>> icon_pngs();

}  // namespace lumo::config
