#pragma once
// Operating-system texts (file names, paths, variables) are bytes; JSON text must be
// UTF-8. These decide which bytes may pass and how the others travel.
#include <string>
#include <string_view>

namespace lumo {

bool is_valid_utf8(std::string_view bytes);

// Paths travel to the page as text and come back unchanged, yet file names are bytes
// that need not be UTF-8. path_to_text keeps valid UTF-8 as it is and writes every
// other byte 0x80-0xFF as the private-use character U+EF00 + byte (U+EF80-U+EFFF); a
// name that holds such a character itself has its three bytes written that way too,
// so text_to_path, which turns every U+EF80-U+EFFF back into its byte, gives the
// same bytes for every path. Joining texts joins their paths.
std::string path_to_text(std::string_view path);
std::string text_to_path(std::string_view text);

}  // namespace lumo
