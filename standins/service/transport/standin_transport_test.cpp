// The sealed envelope between our client side and the service's side.
#include "service/transport/standin_transport.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/crypto/random.h"
#include "core/transport/payload.h"

namespace zvk::standins {
namespace {

using namespace core;

// One request sealed by the client side and opened by the service side, ready for tests of the
// answer. The service keeps a reference to keys, and keyId is made by adding a key to it, so keys
// must be declared first.
struct Exchange {
  StandinKeys keys;
  StandinTransport service{keys};
  // The validity window of 0 to 1 has long passed, which does not matter here: the service's
  // open() finds a key by id and does not look at its times.
  std::uint32_t keyId = keys.addTransportKey(1, 0, 1);
  V2SealedRequest sealed;
  OpenedRequest opened;

  explicit Exchange(int suite = 1, std::string payload = "{}~!_*_!~GET~!_*_!~/user/app~!_*_!~{}") {
    V2InnerRequest inner;
    // A fixed time works because open() does not compare clocks; that happens in refuse(), which
    // these tests do not call.
    inner.ts = 1767225600000;
    inner.requestId = crypto::randomBytes(16);
    inner.operationId = Bytes(16, 0);
    inner.ext = V2Ext::capabilities(3, std::nullopt, {}, 3);
    inner.payload = crypto::toBytes(payload);
    sealed = V2Envelope::sealRequest(crypto::X25519Key::generate(), inner, keyId, keys.merchant(),
                                     keys.transportKey(keyId)->publicKey(), suite);
    auto outcome = service.open(sealed.bytes);
    if (outcome.request) opened = *outcome.request;
  }
  V2ResponsePlain open(ByteView answer) const { return V2Envelope::openResponse(answer, sealed.session); }
  // A response plaintext with the right request id and the given tail.
  Bytes plainWith(std::string_view tailHex) const {
    // The plaintext is malformed but properly sealed, so the client gets past authentication and
    // the error comes from its plaintext rules.
    auto bytes = opened.inner.requestId;
    crypto::append(bytes, fromHex(tailHex));
    return service.sealPlain(opened, bytes);
  }
};

void expectError(const std::function<void()>& action, V2ErrorCode code, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const V2Error& e) {
    // Names are compared instead of enum values so that a mismatch prints readably. An exception
    // that is not a V2Error passes through and fails the test.
    EXPECT_EQ(v2ErrorCodeName(e.code()), v2ErrorCodeName(code));
    EXPECT_EQ(e.message(), message);
  }
}

TEST(V2Envelope, BothSuitesCarryTheRequestAndTheAnswer) {
  for (int suite : {1, 2}) {
    Exchange x(suite, "{\"h\":1}~!_*_!~POST~!_*_!~/user/order/pay~!_*_!~{\"id\":7}");
    // The inner request is encrypted without growing, so header, inner bytes and a 16-byte tag
    // account for the whole size. This also stops the test early if the service could not open the
    // request.
    ASSERT_EQ(x.sealed.bytes.size(), kV2HeaderSize + x.opened.inner.encode().size() + 16);
    EXPECT_EQ(x.sealed.bytes[0], 2);
    EXPECT_EQ(x.sealed.bytes[1], suite);
    EXPECT_EQ(x.opened.suite, suite);
    EXPECT_EQ(x.opened.method, "POST");
    EXPECT_EQ(x.opened.path, "/user/order/pay");
    EXPECT_EQ(x.opened.headersJson, "{\"h\":1}");
    EXPECT_EQ(x.opened.bodyJson, "{\"id\":7}");
    StandinAnswer answer;
    answer.status = 0;
    answer.body = crypto::toBytes("答案");
    // The five padding bytes must be gone from the body compared below.
    answer.padding = 5;
    auto plain = x.open(x.service.seal(x.opened, answer));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(crypto::asText(plain.body), "答案");
  }
}

TEST(V2Envelope, EveryFlippedBitIsRefused) {
  Exchange x;
  // Request header: the service cannot open it.
  for (std::size_t i = 0; i < kV2HeaderSize; i += 5) {
    // Steps of 5 sample each part but the suite and the two uninterpreted bytes: index 0 is the
    // version, 5 lies in the key id, 10 to 35 in the ephemeral key, and 40 to 50 in the nonce.
    auto bytes = x.sealed.bytes;
    bytes[i] ^= 0x01;
    EXPECT_FALSE(x.service.open(bytes).request) << i;
  }
  StandinAnswer answer;
  answer.body = crypto::toBytes("ok");
  const auto good = x.service.seal(x.opened, answer);
  // Index 0 is the marker byte that sealPlain puts in front. The loop covers what follows it:
  // nonce, ciphertext and tag.
  for (std::size_t i = 1; i < good.size(); ++i) {
    auto bad = good;
    bad[i] ^= 0x10;
    expectError([&] { x.open(bad); }, V2ErrorCode::auth, "响应认证失败");
  }
  // An answer sealed for another request.
  Exchange other;
  // The other exchange has its own keys and header, so its answer is well formed yet does not
  // authenticate in this session.
  expectError([&] { x.open(other.service.seal(other.opened, answer)); }, V2ErrorCode::auth, "响应认证失败");
}

TEST(V2Envelope, OuterFailuresAndShortAnswers) {
  Exchange x;
  try {
    x.open(Bytes{0xE2});
    ADD_FAILURE();
  } catch (const V2OuterFailure& e) {
    EXPECT_EQ(e.code(), 226);
    EXPECT_STREQ(e.what(), "V2OuterFailure(0xe2)");
  }
  expectError([&] { x.open(Bytes{0x01}); }, V2ErrorCode::format, "响应被截断");
  // 28 is one byte short of the smallest sealed answer, 1 + 12 + 16 = 29.
  expectError([&] { x.open(Bytes(28, 0x01)); }, V2ErrorCode::format, "响应被截断");
  expectError([&] { x.open(Bytes{}); }, V2ErrorCode::format, "空响应");
  // An empty plaintext gives exactly those 29 bytes. It authenticates, then fails in decoding
  // because even the request id is missing, hence the different message.
  const auto empty = x.service.sealPlain(x.opened, Bytes{});
  ASSERT_EQ(empty.size(), 29u);
  expectError([&] { x.open(empty); }, V2ErrorCode::format, "数据被截断");
}

TEST(V2Envelope, ResponsePlaintextRules) {
  Exchange x;
  struct Case {
    const char* tail;  // after the request id: status, compression, dictionary id, ext, padding, rest
    V2ErrorCode code;
    const char* message;
  };
  // Each row breaks one rule. The first declares 3 padding bytes with 2 left; the second has 3,
  // but the last is 01; the third names dictionary 7 under compression 1. In the fifth, the 8
  // extension bytes hold two entries of type 1, each a type byte, a two-byte length and one value
  // byte.
  const Case cases[] = {
      {"00" "00" "0000" "0000" "0003" "aabb", V2ErrorCode::format, "填充长度超出"},
      {"00" "00" "0000" "0000" "0003" "000001", V2ErrorCode::format, "填充不是全 0"},
      {"00" "01" "0007" "0000" "0000", V2ErrorCode::format, "未用字典却给了字典号"},
      {"00" "03" "0000" "0000" "0000", V2ErrorCode::unsupported, "未知压缩方式"},
      {"00" "00" "0000" "0008" "010001aa" "010001bb" "0000", V2ErrorCode::format, "扩展类型重复：1"},
      {"00" "00", V2ErrorCode::format, "数据被截断"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    expectError([&] { x.open(x.plainWith(c.tail)); }, c.code, c.message);
  }
  // Compression 2 with dictionary id 0 passes here (the decompressor refuses it).
  EXPECT_EQ(x.open(x.plainWith("00" "02" "0000" "0000" "0000")).compression, 2);
  // Read in order: status 6, compression 0, dictionary 0, then 4 extension bytes holding type 2,
  // length 1, value ff. Padding length 2 strips the final 0000 and leaves cafe as the body.
  auto plain = x.open(x.plainWith("06" "00" "0000" "0004" "020001ff" "0002" "cafe0000"));
  EXPECT_EQ(plain.status, 6);
  ASSERT_TRUE(plain.ext[2]);
  EXPECT_EQ(*plain.ext[2], Bytes{0xFF});
  EXPECT_EQ(plain.body, (Bytes{0xCA, 0xFE}));

  auto wrongId = Bytes(16, 0);
  crypto::append(wrongId, fromHex("00" "00" "0000" "0000" "0000"));
  expectError([&] { x.open(x.service.sealPlain(x.opened, wrongId)); }, V2ErrorCode::mismatch, "请求号不符");
}

TEST(V2Envelope, CapabilitiesKeyAgreementAndSuites) {
  // The five entries take 4 + 7 + 7 + 5 + 11 = 34 bytes, which is the leading 0022. Dictionaries 4
  // and 9 become 0004 0009, and 42 ends the last entry as 2a.
  auto ext = V2Ext::capabilities(7, 42, {4, 9}, 3);
  V2Writer w;
  ext.encodeTo(w);
  EXPECT_EQ(toHex(w.take()),
            "0022" "01000107" "0200040004" "0009" "03000400800000" "0400020003" "050008000000000000002a");
  // Without dictionaries, a generation or a last argument, entries 2, 4 and 5 are left out rather
  // than written empty. Entry 1 is not a plain copy of its argument: 2 goes in and 3 comes out.
  auto bare = V2Ext::capabilities(2, std::nullopt, {}, 0);
  std::vector<int> types;
  for (const auto& entry : bare.entries()) types.push_back(entry.first);
  EXPECT_EQ(types, (std::vector<int>{1, 3}));
  EXPECT_EQ(*bare[1], Bytes{3});

  auto ephemeral = crypto::X25519Key::generate();
  expectError([&] { V2Envelope::x25519(ephemeral, Bytes(32, 0)); }, V2ErrorCode::auth, "共享值全零");
  expectError([&] { V2Envelope::deriveKeys(Bytes(32), 1, 1001, Bytes(32), 1, Bytes(32, 0)); }, V2ErrorCode::auth,
              "共享值全零");
  expectError([&] { V2Envelope::aead(3); }, V2ErrorCode::unsupported, "不支持的套件 3");
  V2InnerRequest inner;
  inner.requestId = Bytes(16);
  inner.operationId = Bytes(16);
  expectError([&] { V2Envelope::sealRequest(ephemeral, inner, 1, 1001, Bytes(32, 9), 3); },
              V2ErrorCode::unsupported, "不支持的套件 3");
  // The request id keeps its 16 bytes, so the error is due to the operation id.
  inner.operationId = Bytes(15);
  expectError([&] { inner.encode(); }, V2ErrorCode::format, "长度应为 16，实为 15");
}

}  // namespace
}  // namespace zvk::standins
