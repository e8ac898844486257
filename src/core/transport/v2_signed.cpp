/*
 * Parses, checks and re-encodes the two kinds of signed file that carry the transport's keys. A
 * key manifest embeds a whole trust record: the root key vouches for the record and the record's
 * online key for the manifest, so verification goes through the record first. Parsing alone says
 * nothing about who signed; the verify methods add that. Each parser and its encodeBody must keep
 * the same field order and widths, since signatures cover the exact bytes.
 */
#include "core/transport/v2_signed.h"

#include "core/crypto/ed25519.h"

namespace zvk::core {

namespace {

constexpr std::string_view kTrustMagic = "ZVKT";
constexpr std::string_view kKeysMagic = "ZVKK";
constexpr std::int64_t kPermitMaxSeconds = 604800;
// A manifest is accepted this long before its floor: with floor 1000, from 400 on.
constexpr std::int64_t kManifestEarlySeconds = 600;

struct SignedFile {
  Bytes body;
  Bytes signature;
};

// A file of exactly 64 bytes is refused too, so the body holds at least one byte; a file of 65
// gives a body of one.
SignedFile splitSigned(ByteView file) {
  if (file.size() <= crypto::kEd25519SignatureSize) throw V2Error(V2ErrorCode::format, "签名文件被截断");
  const auto cut = file.size() - crypto::kEd25519SignatureSize;
  return {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
          Bytes(file.begin() + static_cast<std::ptrdiff_t>(cut), file.end())};
}

void readMagic(V2Reader& reader, std::string_view magic) {
  const auto seen = reader.take(4);
  if (!bytesEqual(seen, crypto::asBytes(magic))) {
    throw V2Error(V2ErrorCode::format, "魔数不是 " + std::string(magic));
  }
  if (reader.u8() != 1) throw V2Error(V2ErrorCode::unsupported, "格式版本不支持");
}

void writeMagic(V2Writer& writer, std::string_view magic) {
  writer.raw(crypto::asBytes(magic));
  writer.u8(1);
}

V2TrustRecord parseTrustBody(ByteView body) {
  V2Reader reader(body);
  readMagic(reader, kTrustMagic);
  V2TrustRecord record;
  record.merchant = reader.u32();
  record.gen = reader.u32();
  record.floor = reader.u64();
  record.onlineKey = reader.take(32);
  record.notBefore = reader.u64();
  record.notAfter = reader.u64();
  const auto revokedCount = reader.u8();
  for (int i = 0; i < revokedCount; ++i) record.revoked.push_back(reader.take(32));
  const auto flag = reader.u8();
  // Any other value is refused instead of being read as true, which keeps the flag to the two
  // values encodeBody writes.
  if (flag > 1) throw V2Error(V2ErrorCode::format, "回退许可标记非法");
  if (flag == 1) {
    V2FallbackPermit permit;
    permit.p = reader.u8();
    permit.min = reader.str();
    permit.max = reader.str();
    permit.until = reader.u64();
    record.permit = std::move(permit);
  }
  // Bytes left over after the last field are an error.
  reader.end();
  return record;
}

}  // namespace

Json V2FallbackPermit::toMap() const {
  Json map = Json::object();
  map["p"] = p;
  map["min"] = min;
  map["max"] = max;
  map["until"] = until;
  return map;
}

// The zero byte marks where the label ends. The differing labels keep a signature made for one
// kind of file from verifying as the other kind.
Bytes v2Domain(std::string_view label) {
  auto out = crypto::toBytes(label);
  out.push_back(0);
  return out;
}

bool v2Verify(std::string_view label, ByteView message, ByteView signature, ByteView publicKey) {
  if (signature.size() != crypto::kEd25519SignatureSize || publicKey.size() != crypto::kEd25519KeySize) return false;
  auto signedBytes = v2Domain(label);
  crypto::append(signedBytes, message);
  return crypto::ed25519Verify(publicKey, signedBytes, signature);
}

V2TrustRecord V2TrustRecord::parse(ByteView file) {
  auto split = splitSigned(file);
  auto record = parseTrustBody(split.body);
  record.signature = std::move(split.signature);
  return record;
}

// Splits the file itself instead of calling parse because the signature check needs the raw body
// bytes. Parsing runs first, so a malformed file fails on its structure even when its signature is
// wrong as well. The merchant is compared only once the root signature holds.
V2TrustRecord V2TrustRecord::verifyRoot(ByteView file, std::int64_t merchant, ByteView rootKey) {
  auto split = splitSigned(file);
  auto record = parseTrustBody(split.body);
  record.signature = std::move(split.signature);
  if (!v2Verify(kV2TrustLabel, split.body, record.signature, rootKey)) {
    throw V2Error(V2ErrorCode::auth, "信任记录根签名不对");
  }
  if (record.merchant != merchant) throw V2Error(V2ErrorCode::mismatch, "信任记录商户不符");
  return record;
}

V2TrustRecord V2TrustRecord::verify(ByteView file, std::int64_t merchant, std::int64_t now, ByteView rootKey) {
  auto record = verifyRoot(file, merchant, rootKey);
  // The start is inside the window and the end outside: with notAfter 1500, the record has expired
  // at 1500.
  if (now < record.notBefore || now >= record.notAfter) throw V2Error(V2ErrorCode::expired, "在线证书不在有效期");
  bool revoked = false;
  for (const auto& key : record.revoked) revoked |= bytesEqual(key, record.onlineKey);
  if (revoked) throw V2Error(V2ErrorCode::revoked, "在线公钥已吊销");
  // The length counts from the record's floor, not from now: with floor 1000, until may reach
  // 605800, and 605801 is refused.
  if (record.permit && record.permit->until - record.floor > kPermitMaxSeconds) {
    throw V2Error(V2ErrorCode::limit, "回退许可超过 7 天");
  }
  return record;
}

Bytes V2TrustRecord::encodeBody() const {
  V2Writer writer;
  writeMagic(writer, kTrustMagic);
  writer.u32(merchant);
  writer.u32(gen);
  writer.u64(floor);
  writer.raw(onlineKey, 32);
  writer.u64(notBefore);
  writer.u64(notAfter);
  writer.u8(static_cast<std::int64_t>(revoked.size()));
  for (const auto& key : revoked) writer.raw(key, 32);
  writer.u8(permit ? 1 : 0);
  if (permit) {
    writer.u8(permit->p);
    writer.bytes16(crypto::asBytes(permit->min));
    writer.bytes16(crypto::asBytes(permit->max));
    writer.u64(permit->until);
  }
  return writer.take();
}

V2KeyManifest V2KeyManifest::parse(ByteView file) {
  auto split = splitSigned(file);
  V2Reader reader(split.body);
  readMagic(reader, kKeysMagic);
  V2KeyManifest manifest;
  manifest.merchant = reader.u32();
  manifest.gen = reader.u32();
  manifest.seq = reader.u64();
  manifest.floor = reader.u64();
  manifest.expires = reader.u64();
  const auto suiteCount = reader.u8();
  for (int i = 0; i < suiteCount; ++i) manifest.suites.push_back(reader.u8());
  const auto keyCount = reader.u8();
  for (int i = 0; i < keyCount; ++i) {
    V2TransportKey key;
    key.id = reader.u32();
    key.state = reader.u8();
    if (key.state > 2) throw V2Error(V2ErrorCode::format, "密钥状态非法");
    key.notBefore = reader.u64();
    key.notAfter = reader.u64();
    key.publicKey = reader.take(32);
    manifest.keys.push_back(std::move(key));
  }
  manifest.trustRecord = reader.bytes16();
  reader.end();
  manifest.signature = std::move(split.signature);
  return manifest;
}

// Merchant and generation are compared before the signature, so a manifest wrong in both ways
// reports mismatch. The sequence number, the suites and the keys' own windows are returned
// unjudged.
std::pair<V2KeyManifest, V2TrustRecord> V2KeyManifest::verify(ByteView file, std::int64_t merchant, std::int64_t now,
                                                              ByteView rootKey) {
  auto manifest = parse(file);
  // Must come before the manifest's signature check, which relies on record.onlineKey having
  // passed the root signature, the window and the revocation list.
  auto record = V2TrustRecord::verify(manifest.trustRecord, merchant, now, rootKey);
  if (manifest.merchant != merchant) throw V2Error(V2ErrorCode::mismatch, "清单商户不符");
  if (manifest.gen != record.gen) throw V2Error(V2ErrorCode::mismatch, "清单代次与信任记录不符");
  // parse has already refused files of 64 bytes or fewer, so the subtraction cannot wrap. The
  // signature is checked over the bytes as received, not over a new encoding.
  const auto body = ByteView(file).first(file.size() - crypto::kEd25519SignatureSize);
  if (!v2Verify(kV2KeysLabel, body, manifest.signature, record.onlineKey)) {
    throw V2Error(V2ErrorCode::auth, "清单签名不对");
  }
  if (now < manifest.floor - kManifestEarlySeconds || now >= manifest.expires) {
    throw V2Error(V2ErrorCode::expired, "清单不在有效期");
  }
  return {std::move(manifest), std::move(record)};
}

// Leaves out the manifest's own signature, while trustRecord goes in as a complete file with its
// signature.
Bytes V2KeyManifest::encodeBody() const {
  V2Writer writer;
  writeMagic(writer, kKeysMagic);
  writer.u32(merchant);
  writer.u32(gen);
  writer.u64(seq);
  writer.u64(floor);
  writer.u64(expires);
  writer.u8(static_cast<std::int64_t>(suites.size()));
  for (int suite : suites) writer.u8(suite);
  writer.u8(static_cast<std::int64_t>(keys.size()));
  for (const auto& key : keys) {
    writer.u32(key.id);
    writer.u8(key.state);
    writer.u64(key.notBefore);
    writer.u64(key.notAfter);
    writer.raw(key.publicKey, 32);
  }
  writer.bytes16(trustRecord);
  return writer.take();
}

}  // namespace zvk::core
