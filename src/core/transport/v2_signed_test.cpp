/*
 * Checks the signed-file code by building a small chain in memory: a root key signs a trust
 * record, whose online key signs a manifest. A new Chain is valid at time 1500, and the tests
 * mostly edit its record or manifest before asking for the file, so that the signatures cover the
 * edits. Failures are matched by code and exact message, which also pins down the order of the
 * checks when a file is wrong in two ways.
 */
#include "core/transport/v2_signed.h"

#include <gtest/gtest.h>

#include "core/crypto/ed25519.h"

namespace zvk::core {
namespace {

// The label goes into the signed message but not into the file; v2Verify adds it again from its
// own argument.
Bytes signFile(std::string_view label, const Bytes& body, const crypto::Ed25519Key& key) {
  auto message = v2Domain(label);
  crypto::append(message, body);
  auto file = body;
  crypto::append(file, key.sign(message));
  return file;
}

constexpr std::int64_t kMerchant = 1001;

// Both key pairs are new in each Chain, so a file verifies only against the root of the instance
// that made it. The record's window, 0 to 5000, is wider than the manifest's, so tests can probe
// the manifest's limits without meeting the record's.
struct Chain {
  crypto::Ed25519Key root = crypto::Ed25519Key::generate();
  crypto::Ed25519Key online = crypto::Ed25519Key::generate();
  V2TrustRecord record;
  V2KeyManifest manifest;

  Chain() {
    record.merchant = kMerchant;
    record.gen = 5;
    record.floor = 1000;
    record.onlineKey = online.publicKey();
    record.notBefore = 0;
    record.notAfter = 5000;
    manifest.merchant = kMerchant;
    manifest.gen = 5;
    manifest.seq = 2;
    manifest.floor = 1000;
    manifest.expires = 2000;
    manifest.suites = {1, 2};
    manifest.keys = {{7, 1, 0, 3000, Bytes(32, 0x11)}, {8, 2, 1500, 0, Bytes(32, 0x22)}};
  }
  Bytes trustFile(const crypto::Ed25519Key* signer = nullptr) const {
    return signFile(kV2TrustLabel, record.encodeBody(), signer ? *signer : root);
  }
  // With a null trust the record is built and signed from the current fields. A given one goes in
  // as it is, so a test can plant a badly signed record in a properly signed manifest.
  Bytes manifestFile(const Bytes* trust = nullptr) const {
    auto m = manifest;
    m.trustRecord = trust ? *trust : trustFile();
    return signFile(kV2KeysLabel, m.encodeBody(), online);
  }
};

// An exception of another type is not caught here and fails the test by itself. Codes are compared
// by name so that a mismatch prints words.
void expectError(const std::function<void()>& action, V2ErrorCode code, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const V2Error& e) {
    EXPECT_EQ(v2ErrorCodeName(e.code()), v2ErrorCodeName(code)) << e.what();
    EXPECT_EQ(e.message(), message);
  }
}

TEST(V2Signed, ParsesWhatWasSignedAndVerifiesTheChain) {
  Chain chain;
  chain.record.revoked = {Bytes(32, 0x33)};
  chain.record.permit = V2FallbackPermit{2, "1.2", "1.4.9", 1600};
  const auto file = chain.manifestFile();
  auto [manifest, record] = V2KeyManifest::verify(file, kMerchant, 1500, chain.root.publicKey());
  EXPECT_EQ(manifest.seq, 2);
  EXPECT_EQ(manifest.suites, (std::vector<int>{1, 2}));
  ASSERT_EQ(manifest.keys.size(), 2u);
  EXPECT_EQ(manifest.keys[1].id, 8u);
  EXPECT_EQ(manifest.keys[1].state, 2);
  EXPECT_EQ(manifest.keys[1].publicKey, Bytes(32, 0x22));
  EXPECT_EQ(record.gen, 5u);
  ASSERT_TRUE(record.permit);
  EXPECT_EQ(record.permit->toMap().dump(), R"({"p":2,"min":"1.2","max":"1.4.9","until":1600})");
  EXPECT_EQ(record.signature.size(), 64u);
}

TEST(V2Signed, ManifestWindowRunsFromFloorMinus600ToExpires) {
  Chain chain;
  const auto file = chain.manifestFile();
  const auto root = chain.root.publicKey();
  // 1000 - 600 = 400 is the first accepted second, and 1999 is the last one before expires at
  // 2000.
  for (std::int64_t now : {400, 1999}) EXPECT_NO_THROW(V2KeyManifest::verify(file, kMerchant, now, root));
  for (std::int64_t now : {399, 2000}) {
    expectError([&] { V2KeyManifest::verify(file, kMerchant, now, root); }, V2ErrorCode::expired, "清单不在有效期");
  }
}

TEST(V2Signed, RefusesEachBrokenLinkWithItsOwnWords) {
  const auto other = crypto::Ed25519Key::generate();
  struct Case {
    const char* name;
    std::function<Bytes(Chain&)> file;
    std::int64_t now;
    V2ErrorCode code;
    const char* message;
  };
  const Case cases[] = {
      {"trust record signed by another root",
       [&](Chain& c) {
         // The manifest around it is signed properly, so only the embedded record can cause the
         // failure.
         auto trust = c.trustFile(&other);
         return c.manifestFile(&trust);
       },
       1500, V2ErrorCode::auth, "信任记录根签名不对"},
      {"trust record of another merchant",
       [](Chain& c) {
         c.record.merchant = 1002;
         return c.manifestFile();
       },
       1500, V2ErrorCode::mismatch, "信任记录商户不符"},
      {"online key expired at notAfter",
       [](Chain& c) {
         c.record.notAfter = 1500;
         return c.manifestFile();
       },
       1500, V2ErrorCode::expired, "在线证书不在有效期"},
      {"online key revoked",
       [](Chain& c) {
         // The online key stands second, so a check of the first entry alone would miss it.
         c.record.revoked = {Bytes(32, 1), c.online.publicKey()};
         return c.manifestFile();
       },
       1500, V2ErrorCode::revoked, "在线公钥已吊销"},
      {"permit a second over seven days",
       [](Chain& c) {
         c.record.permit = V2FallbackPermit{2, "1", "2", 1000 + 604801};
         return c.manifestFile();
       },
       1500, V2ErrorCode::limit, "回退许可超过 7 天"},
      {"manifest of another merchant",
       [](Chain& c) {
         c.manifest.merchant = 1002;
         return c.manifestFile();
       },
       1500, V2ErrorCode::mismatch, "清单商户不符"},
      {"generation differs before the signature is looked at",
       [](Chain& c) {
         c.manifest.gen = 6;
         auto file = c.manifestFile();
         // The last byte belongs to the signature, which is now wrong as well; getting mismatch
         // shows that the generation is compared first.
         file.back() ^= 1;
         return file;
       },
       1500, V2ErrorCode::mismatch, "清单代次与信任记录不符"},
      {"manifest signature",
       [](Chain& c) {
         auto file = c.manifestFile();
         file.back() ^= 1;
         return file;
       },
       1500, V2ErrorCode::auth, "清单签名不对"},
      {"key state 3",
       [](Chain& c) {
         c.manifest.keys[1].state = 3;
         return c.manifestFile();
       },
       1500, V2ErrorCode::format, "密钥状态非法"},
      {"one byte after the trust record",
       [](Chain& c) {
         // The extra byte becomes part of the signed body, so the signature is right and only the
         // reader's end check objects.
         auto m = c.manifest;
         m.trustRecord = c.trustFile();
         auto body = m.encodeBody();
         body.push_back(0);
         return signFile(kV2KeysLabel, body, c.online);
       },
       1500, V2ErrorCode::format, "多余尾字节 1"},
      {"wrong magic", [](Chain&) { return Bytes(100, 'A'); }, 1500, V2ErrorCode::format, "魔数不是 ZVKK"},
      {"version 2",
       [](Chain& c) {
         auto file = c.manifestFile();
         // Byte 4 is the version, right behind the four magic bytes. Signing again is not needed,
         // since parsing stops before any signature check.
         file[4] = 2;
         return file;
       },
       1500, V2ErrorCode::unsupported, "格式版本不支持"},
      {"64 bytes only", [](Chain&) { return Bytes(64, 0); }, 1500, V2ErrorCode::format, "签名文件被截断"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Chain for each case keeps its edits out of the next.
    Chain chain;
    const auto file = c.file(chain);
    expectError([&] { V2KeyManifest::verify(file, kMerchant, c.now, chain.root.publicKey()); }, c.code, c.message);
  }
}

TEST(V2Signed, TrustRecordEdges) {
  Chain chain;
  const auto root = chain.root.publicKey();
  // The check below runs at exactly notBefore, with a permit of exactly 604800 seconds; both
  // limits still pass.
  chain.record.notBefore = 1500;
  chain.record.permit = V2FallbackPermit{2, "1", "2", 1000 + 604800};
  EXPECT_NO_THROW(V2TrustRecord::verify(chain.trustFile(), kMerchant, 1500, root));
  auto body = chain.record.encodeBody();
  // The permit flag sits right before the permit's fields at the end.
  const auto flagAt = body.size() - (1 + 2 + 1 + 2 + 1 + 8) - 1;
  // With one-character min and max the permit takes 1 + 3 + 3 + 8 = 15 bytes, so the flag is the
  // 16th byte from the end.
  body[flagAt] = 2;
  auto message = v2Domain(kV2TrustLabel);
  crypto::append(message, body);
  auto file = body;
  crypto::append(file, chain.root.sign(message));
  expectError([&] { V2TrustRecord::parse(file); }, V2ErrorCode::format, "回退许可标记非法");
  // Both kinds of file have the same outer form, so it is the magic that tells them apart.
  expectError([&] { V2TrustRecord::parse(chain.manifestFile()); }, V2ErrorCode::format, "魔数不是 ZVKT");
  EXPECT_FALSE(v2Verify(kV2TrustLabel, body, Bytes(63), root));
  EXPECT_FALSE(v2Verify(kV2TrustLabel, body, Bytes(64), Bytes(31)));
}

}  // namespace
}  // namespace zvk::core
