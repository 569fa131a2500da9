#pragma once
// A P-256 key pair made for each test run, standing in for the maker's service key.
#include <memory>
#include <string>
#include <string_view>

#include "shared/json.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace lumo::updater::testing {

class Signer {
 public:
  Signer();
  ~Signer();
  // Base64 of the 65-byte uncompressed public point.
  std::string public_key() const;
  // r then s, 32 big-endian bytes each, over SHA-256 of the message.
  std::string sign(std::string_view message) const;
  // A SignedUpdate carrying the payload's compact JSON text.
  Json signed_update(const Json& payload) const;

 private:
  EVP_PKEY* key_;
};

// Whether the bytes are an uncompressed SEC 1 point on P-256.
bool is_p256_point(std::string_view bytes);

// The order n of the P-256 group, 32 big-endian bytes.
std::string p256_order();

}  // namespace lumo::updater::testing
