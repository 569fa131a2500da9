/*
 * Hashes with SHA-256 and verifies P-256 ECDSA signatures given as a raw 65-byte point and a raw
 * 64-byte r and s. verify_p256_sha256 turns the signature into DER, builds and checks the key,
 * then lets OpenSSL hash and verify the message in one call. Any failure along the way gives
 * false.
 */
#include "updater/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>

namespace lumo::updater {
namespace {

// Wraps a free function as a deleter, so that each unique_ptr below releases its OpenSSL object
// with the matching call.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

PKey p256_public_key(std::string_view point) {
  // Only the uncompressed form is taken: the 0x04 tag, then 32 bytes of x and 32 bytes of y.
  if (point.size() != 65 || point[0] != 0x04) return nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                       const_cast<char*>(SN_X9_62_prime256v1), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()),
                                        point.size()),
      OSSL_PARAM_construct_end()};
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
    return nullptr;
  }
  PKey key(raw);
  // fromdata does not promise a curve check; ask for it explicitly.
  PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// r and s as a DER ECDSA-Sig-Value, or empty when either lies outside 1..n-1.
std::string der_signature(std::string_view raw) {
  // raw holds r and then s, each as 32 big-endian bytes.
  if (raw.size() != 64) return {};
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) return {};
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  BigNum r(BN_bin2bn(bytes_of(raw), 32, nullptr));
  BigNum s(BN_bin2bn(bytes_of(raw) + 32, 32, nullptr));
  if (!r || !s) return {};
  for (const BIGNUM* v : {r.get(), s.get()}) {
    if (BN_is_zero(v) || BN_cmp(v, order) >= 0) return {};
  }
  EcdsaSig sig(ECDSA_SIG_new());
  if (!sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return {};
  // ECDSA_SIG_set0 takes r and s over only when it succeeds, so they are released from their
  // unique_ptrs only after that; on failure the unique_ptrs still free them.
  r.release();
  s.release();
  unsigned char* der = nullptr;
  // Given a null output pointer, i2d_ECDSA_SIG allocates the buffer itself, which is why that
  // buffer is freed with OPENSSL_free once it has been copied.
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), length);
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Each digest byte becomes two lowercase hex digits, so 32 bytes give 64 characters and 0xab
  // gives "ab".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

bool verify_p256_sha256(std::string_view public_point, std::string_view message,
                        std::string_view signature) {
  const std::string der = der_signature(signature);
  // A malformed signature fails here, before any key is built.
  if (der.empty()) return false;
  PKey key = p256_public_key(public_point);
  MdCtx md(EVP_MD_CTX_new());
  if (!key || !md ||
      EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) !=
          1) {
    return false;
  }
  // Only a return of 1 means the signature is valid; both 0 and a negative error give false.
  return EVP_DigestVerify(md.get(), bytes_of(der), der.size(), bytes_of(message), message.size()) ==
         1;
}

}  // namespace lumo::updater
