// Signed key manifests and the root-signed trust records inside them.
// A signed file is its body followed by a 64-byte Ed25519 signature over
// the label's domain (ASCII label, one 0x00 byte) followed by the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transport/v2_bytes.h"
#include "core/util/json.h"

namespace zvk::core {

inline constexpr std::string_view kV2TrustLabel = "zvk-v2 trust";
inline constexpr std::string_view kV2KeysLabel = "zvk-v2 keys";

// Lets application versions from min to max use the legacy channel until `until`.
struct V2FallbackPermit {
  int p = 0;
  std::string min;
  std::string max;
  std::int64_t until = 0;

  // {"p", "min", "max", "until"}, as the transport client persists it.
  Json toMap() const;
};

struct V2TrustRecord {
  std::uint32_t merchant = 0;
  std::uint32_t gen = 0;
  std::int64_t floor = 0;
  Bytes onlineKey;
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  std::vector<Bytes> revoked;
  std::optional<V2FallbackPermit> permit;
  Bytes signature;

  // Parses a signed file without checking its signature.
  static V2TrustRecord parse(ByteView file);
  // Parse, root signature, merchant.
  static V2TrustRecord verifyRoot(ByteView file, std::int64_t merchant, ByteView rootKey);
  // verifyRoot, then the validity window at `now` (seconds), revocation and the permit's length.
  static V2TrustRecord verify(ByteView file, std::int64_t merchant, std::int64_t now, ByteView rootKey);

  // The body as the issuer signs it.
  Bytes encodeBody() const;
};

struct V2TransportKey {
  std::uint32_t id = 0;
  int state = 0;  // 1 current, 2 next, 0 never preferred
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  Bytes publicKey;
};

struct V2KeyManifest {
  std::uint32_t merchant = 0;
  std::uint32_t gen = 0;
  std::int64_t seq = 0;
  std::int64_t floor = 0;
  std::int64_t expires = 0;
  std::vector<int> suites;
  std::vector<V2TransportKey> keys;
  Bytes trustRecord;  // the complete signed trust record file
  Bytes signature;

  static V2KeyManifest parse(ByteView file);
  // Parse, then the checks of the embedded trust record and of the manifest.
  static std::pair<V2KeyManifest, V2TrustRecord> verify(ByteView file, std::int64_t merchant, std::int64_t now,
                                                        ByteView rootKey);

  Bytes encodeBody() const;
};

Bytes v2Domain(std::string_view label);
// Ed25519 over the label's domain and the message; false for a signature that
// is not 64 bytes or a key that is not 32.
bool v2Verify(std::string_view label, ByteView message, ByteView signature, ByteView publicKey);

}  // namespace zvk::core
