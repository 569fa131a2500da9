#pragma once
// The updater's cryptography, over OpenSSL 3.
#include <string>
#include <string_view>

namespace lumo::updater {

// The SHA-256 digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Verifies a raw P-256 signature (r then s, 32 big-endian bytes each) over the SHA-256
// digest of `message`. `public_point` is the 65-byte uncompressed SEC 1 point; a point
// that is malformed or off the curve, or r or s outside 1..n-1, fails.
bool verify_p256_sha256(std::string_view public_point, std::string_view message,
                        std::string_view signature);

}  // namespace lumo::updater
