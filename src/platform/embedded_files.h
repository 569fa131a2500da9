#pragma once
// Serving the embedded files of the application's origin.
#include <span>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "shared/result.h"

namespace lumo::platform {

struct ServedFile {
  std::string bytes;
  std::string content_type;
};

// The decoded file under `path` (e.g. "/web/index.html"); an error for a path that
// is not in the table or a stream that does not decode.
Result<ServedFile> serve_embedded(std::span<const EmbeddedFile> table, std::string_view path);

// The Content-Type for a file name, by its extension.
std::string content_type_for(std::string_view name);

}  // namespace lumo::platform
