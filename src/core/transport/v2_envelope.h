// The sealed request and the sealed response of the transport.
//
// Request:  version 2 | suite | key id u32 | 0 u16 | ephemeral X25519 key (32)
//           | nonce (12) | AEAD(inner request) | tag (16); the first 52 bytes
//           are the header and the request's associated data.
// Response: 1 | nonce (12) | AEAD(plaintext) | tag (16), with the request
//           header and 0x01 as associated data. Any other first byte is an
//           outer failure code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/crypto/aead.h"
#include "core/crypto/x25519.h"
#include "core/transport/v2_bytes.h"

namespace zvk::core {

inline constexpr std::size_t kV2HeaderSize = 52;
inline constexpr std::int64_t kV2BodyLimit = 8388608;

// Extension entries (type 0..255 -> value), written in ascending type order.
class V2Ext {
 public:
  const Bytes* operator[](int type) const;
  void set(int type, Bytes value) { entries_[type] = std::move(value); }
  const std::map<int, Bytes>& entries() const { return entries_; }

  void encodeTo(V2Writer& writer) const;
  static V2Ext decodeFrom(V2Reader& reader);

  // The request's announcement: flags (with bit 1 set), the block limit, the
  // held dictionary ids, value4 when not 0, and the full generation when known.
  static V2Ext capabilities(int flags, std::optional<std::int64_t> fullGen, const std::vector<int>& dictionaryIds,
                            int value4);

 private:
  std::map<int, Bytes> entries_;
};

struct V2InnerRequest {
  std::int64_t ts = 0;
  Bytes requestId;
  Bytes operationId;
  V2Ext ext;
  Bytes payload;

  Bytes encode() const;
  static V2InnerRequest decode(ByteView bytes);
};

struct V2Session {
  Bytes header;
  int suite = 0;
  Bytes responseKey;
  Bytes requestId;
};

struct V2SealedRequest {
  Bytes bytes;
  V2Session session;
};

struct V2ResponsePlain {
  Bytes requestId;
  int status = 0;
  int compression = 0;  // 0 stored, 1 Zstandard, 2 Zstandard with a dictionary
  int dictionaryId = 0;
  V2Ext ext;
  Bytes body;

  static V2ResponsePlain decode(ByteView bytes);
  // With `padding` zero bytes after the body.
  Bytes encode(std::size_t padding = 0) const;
};

struct V2Keys {
  Bytes clientToServer;
  Bytes serverToClient;
};

class V2Envelope {
 public:
  static Bytes header(ByteView ephemeralPublic, std::uint32_t keyId, ByteView nonce, int suite);
  static Bytes randomBytes(std::size_t count);
  // The X25519 secret; the all-zero result fails with auth "共享值全零".
  static Bytes x25519(const crypto::X25519Key& ephemeral, ByteView serverPublic);
  static V2Keys deriveKeys(ByteView ephemeralPublic, std::uint32_t keyId, std::int64_t merchant,
                           ByteView serverPublic, int suite, ByteView shared);
  static crypto::Aead aead(int suite);

  static V2SealedRequest sealRequest(const crypto::X25519Key& ephemeral, const V2InnerRequest& request,
                                     std::uint32_t keyId, std::int64_t merchant, ByteView serverPublic, int suite);
  // Throws V2OuterFailure for an answer that is not a sealed response, V2Error otherwise.
  static V2ResponsePlain openResponse(ByteView answer, const V2Session& session);
};

}  // namespace zvk::core
