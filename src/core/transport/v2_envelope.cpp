/*
 * Builds and parses the binary form of requests and responses and does the cryptography around
 * them. sealRequest derives one key per direction from an X25519 agreement, encrypts the encoded
 * inner request and returns the bytes to send together with a session. openResponse needs that
 * same session: its header, response key and request id tie an answer to one request. Field order
 * is the format, so each encode and its decode must change together.
 */
#include "core/transport/v2_envelope.h"

#include <algorithm>

#include "core/crypto/hkdf.h"
#include "core/crypto/random.h"

namespace zvk::core {

namespace {
constexpr std::size_t kSealedResponseMin = 1 + crypto::kAeadNonceSize + crypto::kAeadTagSize;
constexpr std::uint8_t kSealedMarker = 1;

Bytes u32Bytes(std::int64_t value) {
  V2Writer writer;
  writer.u32(value);
  return writer.take();
}
}  // namespace

const Bytes* V2Ext::operator[](int type) const {
  auto it = entries_.find(type);
  return it == entries_.end() ? nullptr : &it->second;
}

void V2Ext::encodeTo(V2Writer& writer) const {
  V2Writer inner;
  for (const auto& [type, value] : entries_) {
    inner.u8(type);
    inner.bytes16(value);
  }
  writer.bytes16(inner.take());
}

// The block is cut out of the reader first, so a malformed extension cannot run on into the fields
// behind it. Unknown types are kept; a repeated type is refused.
V2Ext V2Ext::decodeFrom(V2Reader& reader) {
  V2Reader block(reader.bytes16());
  V2Ext ext;
  while (block.remaining() > 0) {
    const int type = block.u8();
    auto value = block.bytes16();
    if (ext.entries_.count(type)) throw V2Error(V2ErrorCode::format, "扩展类型重复：" + std::to_string(type));
    ext.entries_[type] = std::move(value);
  }
  return ext;
}

// Bit 1 is forced on, so flags 6 are sent as 7. Types 2, 4 and 5 are left out when there are no
// dictionaries, value4 is 0 or fullGen is absent; a fullGen that holds 0 is still sent.
V2Ext V2Ext::capabilities(int flags, std::optional<std::int64_t> fullGen, const std::vector<int>& dictionaryIds,
                          int value4) {
  V2Ext ext;
  ext.set(1, Bytes{static_cast<std::uint8_t>((flags | 1) & 0xFF)});
  if (!dictionaryIds.empty()) {
    V2Writer ids;
    for (int id : dictionaryIds) ids.u16(id);
    ext.set(2, ids.take());
  }
  ext.set(3, u32Bytes(kV2BodyLimit));
  if (value4 != 0) {
    V2Writer w;
    w.u16(value4);
    ext.set(4, w.take());
  }
  if (fullGen) {
    V2Writer w;
    w.u64(*fullGen);
    ext.set(5, w.take());
  }
  return ext;
}

// The payload carries no length and must stay last: decode takes all remaining bytes as payload.
Bytes V2InnerRequest::encode() const {
  V2Writer writer;
  writer.u64(ts);
  writer.raw(requestId, 16);
  writer.raw(operationId, 16);
  ext.encodeTo(writer);
  writer.raw(payload);
  return writer.take();
}

V2InnerRequest V2InnerRequest::decode(ByteView bytes) {
  V2Reader reader(bytes);
  V2InnerRequest request;
  request.ts = reader.u64();
  request.requestId = reader.take(16);
  request.operationId = reader.take(16);
  request.ext = V2Ext::decodeFrom(reader);
  request.payload = reader.take(static_cast<std::int64_t>(reader.remaining()));
  return request;
}

V2ResponsePlain V2ResponsePlain::decode(ByteView bytes) {
  V2Reader reader(bytes);
  V2ResponsePlain plain;
  plain.requestId = reader.take(16);
  plain.status = reader.u8();
  plain.compression = reader.u8();
  plain.dictionaryId = reader.u16();
  plain.ext = V2Ext::decodeFrom(reader);
  const std::size_t padding = reader.u16();
  // Has to come before the subtraction, which is unsigned: 10 bytes left with padding 20 would
  // wrap to a huge length. With 100 left and padding 20, the body is the first 80.
  if (reader.remaining() < padding) throw V2Error(V2ErrorCode::format, "填充长度超出");
  plain.body = reader.take(static_cast<std::int64_t>(reader.remaining() - padding));
  const auto pad = reader.take(static_cast<std::int64_t>(padding));
  if (std::any_of(pad.begin(), pad.end(), [](std::uint8_t b) { return b != 0; })) {
    throw V2Error(V2ErrorCode::format, "填充不是全 0");
  }
  if (plain.compression > 2) throw V2Error(V2ErrorCode::unsupported, "未知压缩方式");
  if (plain.compression != 2 && plain.dictionaryId != 0) {
    throw V2Error(V2ErrorCode::format, "未用字典却给了字典号");
  }
  return plain;
}

Bytes V2ResponsePlain::encode(std::size_t padding) const {
  V2Writer writer;
  writer.raw(requestId, 16);
  writer.u8(status);
  writer.u8(compression);
  writer.u16(dictionaryId);
  ext.encodeTo(writer);
  writer.u16(static_cast<std::int64_t>(padding));
  writer.raw(body);
  writer.raw(Bytes(padding, 0));
  return writer.take();
}

// Travels unencrypted in front of the sealed request, and is authenticated as associated data both
// there and in the response.
Bytes V2Envelope::header(ByteView ephemeralPublic, std::uint32_t keyId, ByteView nonce, int suite) {
  V2Writer writer;
  writer.u8(2);
  writer.u8(suite);
  writer.u32(keyId);
  writer.u16(0);
  writer.raw(ephemeralPublic, 32);
  writer.raw(nonce, crypto::kAeadNonceSize);
  return writer.take();
}

Bytes V2Envelope::randomBytes(std::size_t count) { return crypto::randomBytes(count); }

Bytes V2Envelope::x25519(const crypto::X25519Key& ephemeral, ByteView serverPublic) {
  auto shared = ephemeral.agree(serverPublic);
  if (!shared) throw V2Error(V2ErrorCode::auth, "共享值全零");
  return std::move(*shared);
}

// The salt binds the keys to the suite and both public keys, the info to merchant and key id. The
// two labels differ, so requests and responses never share a key. The server must build identical
// bytes to reach the same keys.
V2Keys V2Envelope::deriveKeys(ByteView ephemeralPublic, std::uint32_t keyId, std::int64_t merchant,
                              ByteView serverPublic, int suite, ByteView shared) {
  if (shared.size() != 32 || std::all_of(shared.begin(), shared.end(), [](std::uint8_t b) { return b == 0; })) {
    throw V2Error(V2ErrorCode::auth, "共享值全零");
  }
  V2Writer salt;
  salt.raw(crypto::asBytes("zvk-v2"));
  salt.u8(suite);
  salt.raw(ephemeralPublic, 32);
  salt.raw(serverPublic, 32);
  const auto saltBytes = salt.take();
  const auto info = [&](std::string_view label) {
    V2Writer w;
    w.raw(crypto::asBytes(label));
    w.u32(merchant);
    w.u32(keyId);
    return w.take();
  };
  return {crypto::hkdfSha256(shared, saltBytes, info("zvk-v2 c2s"), 32),
          crypto::hkdfSha256(shared, saltBytes, info("zvk-v2 s2c"), 32)};
}

crypto::Aead V2Envelope::aead(int suite) {
  if (suite == 1) return crypto::Aead::chacha20Poly1305;
  if (suite == 2) return crypto::Aead::aes256Gcm;
  throw V2Error(V2ErrorCode::unsupported, "不支持的套件 " + std::to_string(suite));
}

V2SealedRequest V2Envelope::sealRequest(const crypto::X25519Key& ephemeral, const V2InnerRequest& request,
                                        std::uint32_t keyId, std::int64_t merchant, ByteView serverPublic,
                                        int suite) {
  const auto cipher = aead(suite);
  const auto ephemeralPublic = ephemeral.publicKey();
  const auto nonce = randomBytes(crypto::kAeadNonceSize);
  auto head = header(ephemeralPublic, keyId, nonce, suite);
  const auto shared = x25519(ephemeral, serverPublic);
  auto keys = deriveKeys(ephemeralPublic, keyId, merchant, serverPublic, suite, shared);
  const auto sealed = crypto::aeadSeal(cipher, keys.clientToServer, nonce, head, request.encode());
  V2SealedRequest out;
  // Copied here before head is moved into the session below; the other order would send an empty
  // header.
  out.bytes = head;
  crypto::append(out.bytes, sealed);
  out.session = {std::move(head), suite, std::move(keys.serverToClient), request.requestId};
  return out;
}

V2ResponsePlain V2Envelope::openResponse(ByteView answer, const V2Session& session) {
  if (answer.empty()) throw V2Error(V2ErrorCode::format, "空响应");
  // Tested before the minimum length, because an unsealed failure answer may be just its one code
  // byte and would otherwise be reported as truncated.
  if (answer[0] != kSealedMarker) throw V2OuterFailure(answer[0]);
  if (answer.size() < kSealedResponseMin) throw V2Error(V2ErrorCode::format, "响应被截断");
  const auto nonce = answer.subspan(1, crypto::kAeadNonceSize);
  // The request's header plus the marker is the associated data, so an answer made for a different
  // header fails authentication.
  auto associated = session.header;
  associated.push_back(kSealedMarker);
  auto plain = crypto::aeadOpen(aead(session.suite), session.responseKey, nonce, associated,
                                answer.subspan(1 + crypto::kAeadNonceSize));
  if (!plain) throw V2Error(V2ErrorCode::auth, "响应认证失败");
  auto response = V2ResponsePlain::decode(*plain);
  if (!bytesEqual(response.requestId, session.requestId)) throw V2Error(V2ErrorCode::mismatch, "请求号不符");
  return response;
}

}  // namespace zvk::core
