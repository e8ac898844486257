/*
 * Generates the keys in memory and turns the current key list plus an issue into signed bytes.
 * Trust runs in a chain: the root key signs the trust record, the record names the online key, and
 * the online key signs the manifest that embeds the record. Both files are built afresh on each
 * call, so a change of keys or issue shows up just in bytes made afterwards.
 */
#include "service/transport/standin_keys.h"

#include <algorithm>

namespace zvk::standins {

using namespace core;

StandinKeys::StandinKeys(std::int64_t merchant)
    : merchant_(merchant), root_(crypto::Ed25519Key::generate()), online_(crypto::Ed25519Key::generate()) {}

std::uint32_t StandinKeys::addTransportKey(int state, std::int64_t notBefore, std::int64_t notAfter) {
  auto key = crypto::X25519Key::generate();
  const auto id = nextId_++;
  // The listed half and the private half share one id and must change together. The public key is
  // read before the key is moved into privates_.
  listed_.push_back({id, state, notBefore, notAfter, key.publicKey()});
  privates_.emplace_back(id, std::move(key));
  return id;
}

void StandinKeys::removeTransportKey(std::uint32_t id) {
  std::erase_if(listed_, [&](const V2TransportKey& k) { return k.id == id; });
  std::erase_if(privates_, [&](const auto& p) { return p.first == id; });
}

// The pointer goes into a vector, so adding or removing a transport key can invalidate it.
const crypto::X25519Key* StandinKeys::transportKey(std::uint32_t id) const {
  auto it = std::find_if(privates_.begin(), privates_.end(), [&](const auto& p) { return p.first == id; });
  return it == privates_.end() ? nullptr : &it->second;
}

// The label is signed but not written to the file, so a reader must know which kind of file it
// expects, and a trust record's signature does not fit a manifest.
Bytes StandinKeys::signFile(std::string_view label, ByteView body, const crypto::Ed25519Key& key) {
  auto message = v2Domain(label);
  crypto::append(message, body);
  Bytes file(body.begin(), body.end());
  crypto::append(file, key.sign(message));
  return file;
}

Bytes StandinKeys::trustRecord(const StandinIssue& issue) const {
  V2TrustRecord record;
  record.merchant = static_cast<std::uint32_t>(merchant_);
  record.gen = issue.gen;
  record.floor = issue.floor;
  record.onlineKey = online_.publicKey();
  record.notBefore = issue.onlineNotBefore;
  record.notAfter = issue.onlineNotAfter;
  record.revoked = issue.revoked;
  record.permit = issue.permit;
  return signFile(kV2TrustLabel, record.encodeBody(), root_);
}

Bytes StandinKeys::manifest(const StandinIssue& issue) const {
  V2KeyManifest manifest;
  manifest.merchant = static_cast<std::uint32_t>(merchant_);
  manifest.gen = issue.gen;
  manifest.seq = issue.seq;
  manifest.floor = issue.floor;
  manifest.expires = issue.expires;
  manifest.suites = issue.suites;
  manifest.keys = listed_;
  manifest.trustRecord = trustRecord(issue);
  return signFile(kV2KeysLabel, manifest.encodeBody(), online_);
}

}  // namespace zvk::standins
