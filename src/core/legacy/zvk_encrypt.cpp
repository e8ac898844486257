/*
 * Seals and opens text with AES-CBC and makes and checks app tokens, on secrets fetched through
 * source_. Both forms of cipher text are split into IV and ciphertext by their own method and then
 * meet in decryptWith. A token is checked by computing its hash again, so generateAppToken and
 * appTokenTime must join id, key and time in the same order.
 */
#include "core/legacy/zvk_encrypt.h"

#include <stdexcept>

#include "core/async/clock.h"
#include "core/crypto/aes_cbc.h"
#include "core/crypto/base64.h"
#include "core/legacy/legacy_secrets.h"
#include "core/transport/utf8.h"
#include "core/util/tools.h"

namespace zvk::core {

namespace {

constexpr std::size_t kIvSize = 16;
constexpr std::size_t kKeyPrefix = 16;

template <std::size_t N>
void unmask(std::string& out, const unsigned char (&piece)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) out.push_back(static_cast<char>(piece[i] ^ legacy_secrets::kMask));
}

std::string buildAppKey() {
  std::string key;
  unmask(key, legacy_secrets::kAppKeyHead);
  unmask(key, legacy_secrets::kAppKeyTail);
  return key;
}

std::string buildAppId() {
  std::string id;
  unmask(id, legacy_secrets::kAppIdHead);
  unmask(id, legacy_secrets::kAppIdTail);
  return id;
}

std::string nowText() { return std::to_string(Clock::current().wallMs()); }

}  // namespace

ZvkEncrypt::ZvkEncrypt() : source_{buildAppKey, buildAppId} {}

crypto::Bytes ZvkEncrypt::aesKey() const {
  const auto key = source_.appKey();
  // A 48-character app key leaves 32 bytes for AES; with 16 or fewer nothing would be left.
  if (key.size() <= kKeyPrefix) throw std::logic_error("旧协议密钥配置无效");
  return crypto::toBytes(std::string_view(key).substr(kKeyPrefix));
}

std::string ZvkEncrypt::aesEncrypt(std::string_view text) const {
  // The IV is the second half of the 32 hex digits, used as 16 characters, not decoded to 8 bytes.
  const auto ivText = Tools::strToMd5(source_.appKey() + nowText()).substr(16, kIvSize);
  const auto sealed = crypto::aesCbcEncrypt(aesKey(), crypto::asBytes(ivText), crypto::asBytes(text));
  return ivText + crypto::base64Encode(sealed);
}

std::string ZvkEncrypt::decryptWith(crypto::ByteView iv, crypto::ByteView ciphertext) const {
  auto plain = crypto::asText(crypto::aesCbcDecrypt(aesKey(), iv, ciphertext));
  // Padding can fit by chance under a wrong key; this catches the garbage unless it happens to be
  // UTF-8.
  if (!isValidUtf8(plain)) throw std::runtime_error("旧协议明文不是 UTF-8");
  return plain;
}

std::string ZvkEncrypt::aesDecrypt(std::string_view cipherText) const {
  if (cipherText.size() < kIvSize) throw std::invalid_argument("旧协议密文过短");
  const auto ciphertext = crypto::base64Decode(cipherText.substr(kIvSize));
  if (!ciphertext) throw std::invalid_argument("旧协议密文不是 Base64");
  return decryptWith(crypto::asBytes(cipherText.substr(0, kIvSize)), *ciphertext);
}

std::string ZvkEncrypt::aesDecryptBin(crypto::ByteView bytes) const {
  if (bytes.size() < kIvSize) throw std::invalid_argument("旧协议密文过短");
  return decryptWith(bytes.first(kIvSize), bytes.subspan(kIvSize));
}

std::string ZvkEncrypt::generateAppToken() const {
  const auto t = nowText();
  const auto id = source_.appId();
  const auto h = Tools::strToMd5(id + source_.appKey() + t).substr(0, 8);
  return crypto::base64Encode(crypto::asBytes(h + t + id));
}

std::optional<std::int64_t> ZvkEncrypt::appTokenTime(std::string_view token) const {
  const auto decoded = crypto::base64Decode(token);
  if (!decoded) return std::nullopt;
  const auto text = crypto::asText(*decoded);
  const auto id = source_.appId();
  // No separators: 8 hash characters, 13 digits and an id of 5 make 26, and the digits are cut out
  // as substr(8, 13). At least one character must remain, which also keeps the subtraction below
  // from wrapping.
  if (text.size() <= 8 + id.size() || text.compare(text.size() - id.size(), id.size(), id) != 0) return std::nullopt;
  const auto t = text.substr(8, text.size() - 8 - id.size());
  // 18 digits fit in int64, so stoll cannot overflow.
  if (t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const auto expected = Tools::strToMd5(id + source_.appKey() + t).substr(0, 8);
  if (!crypto::constantTimeEqual(crypto::asBytes(expected), crypto::asBytes(std::string_view(text).substr(0, 8)))) {
    return std::nullopt;
  }
  // An old time stamp passes too: the age is not judged here.
  return std::stoll(t);
}

const ZvkEncrypt& Encrypt::shared() {
  static const ZvkEncrypt instance;
  return instance;
}

}  // namespace zvk::core
