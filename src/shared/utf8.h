#pragma once
// Operating-system texts (file names, paths, variables) are bytes; JSON text must be
// UTF-8. These decide which bytes may pass and how the others are shown.
#include <string>
#include <string_view>

namespace lumo {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per maximal
// invalid subpart as Unicode recommends.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lumo
