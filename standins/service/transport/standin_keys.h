// The service's signing side: a root key whose public half the client trusts,
// an online key that signs key manifests, and the X25519 transport keys the
// manifest lists. Every key is made at start; none comes from a deployment.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/crypto/x25519.h"
#include "core/transport/v2_signed.h"

namespace zvk::standins {

using core::crypto::Bytes;
using core::crypto::ByteView;

// What the next manifest says beyond its keys.
struct StandinIssue {
  std::uint32_t gen = 1;
  std::int64_t seq = 1;
  std::int64_t floor = 0;
  std::int64_t expires = 0;
  std::vector<int> suites{1, 2};
  std::int64_t onlineNotBefore = 0;
  std::int64_t onlineNotAfter = 4102444800;  // 2100-01-01
  std::vector<Bytes> revoked;
  std::optional<core::V2FallbackPermit> permit;
};

class StandinKeys {
 public:
  explicit StandinKeys(std::int64_t merchant = 1001);

  std::int64_t merchant() const { return merchant_; }
  Bytes rootPublicKey() const { return root_.publicKey(); }
  const core::crypto::Ed25519Key& onlineKey() const { return online_; }
  // A new online key for the next manifests (the old one can then be revoked).
  void rotateOnlineKey() { online_ = core::crypto::Ed25519Key::generate(); }

  // Adds a transport key and gives its id; ids count up from 1.
  std::uint32_t addTransportKey(int state, std::int64_t notBefore, std::int64_t notAfter);
  void removeTransportKey(std::uint32_t id);
  const core::crypto::X25519Key* transportKey(std::uint32_t id) const;
  const std::vector<core::V2TransportKey>& listedKeys() const { return listed_; }

  // A signed trust record for the online key and a signed manifest of every
  // listed key, as the issue describes them.
  Bytes trustRecord(const StandinIssue& issue) const;
  Bytes manifest(const StandinIssue& issue) const;

  // body + Ed25519 over the label's domain and the body.
  static Bytes signFile(std::string_view label, ByteView body, const core::crypto::Ed25519Key& key);

 private:
  std::int64_t merchant_;
  core::crypto::Ed25519Key root_;
  core::crypto::Ed25519Key online_;
  std::vector<core::V2TransportKey> listed_;
  std::vector<std::pair<std::uint32_t, core::crypto::X25519Key>> privates_;
  std::uint32_t nextId_ = 1;
};

}  // namespace zvk::standins
