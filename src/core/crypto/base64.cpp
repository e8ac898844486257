/*
 * Converts between bytes and Base64 text using OpenSSL's block functions, with stricter input
 * checks in front of the decoder. The URL-safe variants translate the two differing characters and
 * reuse the standard functions.
 */
#include "core/crypto/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace zvk::core::crypto {

namespace {
bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::string base64Encode(ByteView bytes) {
  if (bytes.empty()) return {};
  // The extra byte takes the terminating NUL that OpenSSL writes. Five bytes need 4 * 2 + 1 = 9,
  // and the resize leaves 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.empty()) return Bytes{};
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // OpenSSL's decoder tolerates some surrounding whitespace, so the characters are checked here
  // first. This also rejects "=" anywhere before the closing padding.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return std::nullopt;
  }
  // OpenSSL keeps the padding's zero bytes in its count.
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
  // "TWE=" decodes to three bytes including one zero from the padding; dropping it leaves two.
  out.resize(out.size() - padding);
  return out;
}

std::string base64UrlEncode(ByteView bytes) {
  std::string text = base64Encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<Bytes> base64UrlDecode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    // The standard characters are refused, so text in the other alphabet does not pass as
    // URL-safe.
    if (c == '+' || c == '/') return std::nullopt;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // "TWE" gets one "=". A length of 5 would get three, and the decoder's alphabet check then
  // rejects it.
  if (standard.size() % 4 != 0 && standard.find('=') == std::string::npos) standard.append(4 - standard.size() % 4, '=');
  return base64Decode(standard);
}

}  // namespace zvk::core::crypto
