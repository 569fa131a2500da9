/*
 * Generates a fresh P-256 key when constructed, owns it, and frees it in the destructor. sign
 * produces ECDSA signatures over SHA-256 in the raw 64-byte r-then-s form rather than DER.
 * signed_update pairs a payload's dumped JSON text with its signature, both base64-encoded. The
 * two free helpers let tests check a public point and compare signature halves against the group
 * order.
 */
#include "signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "shared/base64.h"

namespace lumo::updater::testing {

Signer::Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
  if (!key_) throw std::runtime_error("cannot make a P-256 key");
}

Signer::~Signer() { EVP_PKEY_free(key_); }

std::string Signer::public_key() const {
  unsigned char point[65];
  size_t length = 0;
  // The uncompressed point is 0x04 followed by X and Y of 32 bytes each, so 65 bytes hold it
  // exactly.
  EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
  return encode_base64(std::string_view(reinterpret_cast<char*>(point), length));
}

std::string Signer::sign(std::string_view message) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t length = 0;
  EVP_DigestSignInit_ex(md, nullptr, "SHA256", nullptr, nullptr, key_, nullptr);
  // The first call, with a null buffer, only reports the maximum DER length; the second writes the
  // signature and sets length to its actual size, which can be smaller.
  EVP_DigestSign(md, nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  std::string der(length, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(md);
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  // DER drops leading zero bytes of r and s, so their lengths vary; BN_bn2binpad left-pads each
  // back to 32, so a 31-byte r gains one zero in front.
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
  std::string raw(64, '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
  ECDSA_SIG_free(sig);
  return raw;
}

Json Signer::signed_update(const Json& payload) const {
  const std::string text = payload.dump();
  // The exact text that is signed is the text that is base64-encoded, so a verifier checks the
  // decoded payload bytes as they are.
  return {{"payload", encode_base64(text)}, {"signature", encode_base64(sign(text))}};
}

bool is_p256_point(std::string_view bytes) {
  if (bytes.size() != 65 || bytes[0] != 0x04) return false;
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  EC_POINT* point = EC_POINT_new(group);
  const bool on_curve =
      EC_POINT_oct2point(group, point, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), nullptr) == 1 &&
      EC_POINT_is_on_curve(group, point, nullptr) == 1;
  EC_POINT_free(point);
  EC_GROUP_free(group);
  return on_curve;
}

std::string p256_order() {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  std::string order(32, '\0');
  BN_bn2binpad(EC_GROUP_get0_order(group), reinterpret_cast<unsigned char*>(order.data()), 32);
  EC_GROUP_free(group);
  return order;
}

}  // namespace lumo::updater::testing
