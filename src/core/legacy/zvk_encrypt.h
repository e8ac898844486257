// The legacy encrypted channel: AES-CBC with PKCS#7 under the shared app key,
// and the app token that proves the caller knows the app key and app id.
//
// Cipher text: the 16-character IV text, then Base64 of the ciphertext.
// Binary cipher text: 16 IV bytes, then the raw ciphertext.
// App token: Base64 of 8 hex digits, the millisecond time stamp, the app id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/bytes.h"

namespace zvk::core {

// Where the secrets come from; the cipher asks anew for every operation and
// keeps neither. The app key is 16 characters followed by the AES key
// (16, 24 or 32 bytes).
struct LegacySecretSource {
  std::string (*appKey)();
  std::string (*appId)();
};

class ZvkEncrypt {
 public:
  // The secrets of the build configuration.
  ZvkEncrypt();
  explicit ZvkEncrypt(LegacySecretSource source) : source_(source) {}

  // Every operation throws on bad input (too short, not Base64, bad length or
  // padding, plaintext that is not UTF-8); the caller treats the request as failed.
  std::string aesEncrypt(std::string_view text) const;
  std::string aesDecrypt(std::string_view cipherText) const;
  std::string aesDecryptBin(crypto::ByteView bytes) const;
  std::string generateAppToken() const;

  // The service's side: the token's time stamp when the token is ours.
  std::optional<std::int64_t> appTokenTime(std::string_view token) const;

 private:
  crypto::Bytes aesKey() const;
  std::string decryptWith(crypto::ByteView iv, crypto::ByteView ciphertext) const;

  LegacySecretSource source_;
};

// The application's facade over one shared ZvkEncrypt.
class Encrypt {
 public:
  static std::string aesEncrypt(std::string_view text) { return shared().aesEncrypt(text); }
  static std::string aesDecrypt(std::string_view cipherText) { return shared().aesDecrypt(cipherText); }
  static std::string aesDecryptBin(crypto::ByteView bytes) { return shared().aesDecryptBin(bytes); }
  static std::string generateAppToken() { return shared().generateAppToken(); }

 private:
  static const ZvkEncrypt& shared();
};

}  // namespace zvk::core
