// Known-answer tests of the primitives through our wrappers.
#include <gtest/gtest.h>

#include "core/crypto/aead.h"
#include "core/crypto/aes_cbc.h"
#include "core/crypto/base64.h"
#include "core/crypto/ed25519.h"
#include "core/crypto/hkdf.h"
#include "core/crypto/random.h"
#include "core/crypto/x25519.h"
#include "core/crypto/digest.h"

namespace zvk::core::crypto {
namespace {

// Takes two digits per step, so "0102" gives the bytes 1 and 2. The bound i + 1 < size leaves out
// an odd last digit: "abc" gives the single byte 0xab. A pair such as "zz" makes std::stoi throw,
// which fails the test that asked for it.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Every field is hex text that the tests decode with hex(), so 64 digits stand for a 32-byte seed
// or key and 128 digits for a 64-byte signature.
struct Ed25519Case {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Ed25519Case kEd25519[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Ed25519 signing is deterministic, so the signature can be compared byte for byte with the
// published one. The public key is compared as well, because it is derived from the seed and is
// not an input.
TEST(Ed25519, SignsAndVerifiesTheRfcVectors) {
  for (const auto& c : kEd25519) {
    auto key = Ed25519Key::fromSeed(hex(c.seed));
    EXPECT_EQ(key.publicKey(), hex(c.publicKey));
    EXPECT_EQ(key.sign(hex(c.message)), hex(c.signature));
    EXPECT_TRUE(ed25519Verify(hex(c.publicKey), hex(c.message), hex(c.signature)));
  }
}

TEST(Ed25519, RefusesAlteredInputsAndWrongLengths) {
  // The second vector has the one-byte message 72, which lets a message of equal length, 73, stand
  // in for it below.
  const auto& c = kEd25519[1];
  auto pub = hex(c.publicKey);
  auto sig = hex(c.signature);
  auto msg = hex(c.message);
  auto badSig = sig;
  // Flips one bit in the first 32 bytes of the signature; the length stays 64, so the refusal has
  // to come from the verification itself and not from the size check.
  badSig[10] ^= 1;
  EXPECT_FALSE(ed25519Verify(pub, msg, badSig));
  EXPECT_FALSE(ed25519Verify(pub, hex("73"), sig));
  // A valid key that belongs to another seed: well formed, yet not the signer.
  EXPECT_FALSE(ed25519Verify(hex(kEd25519[0].publicKey), msg, sig));
  // One byte short of 32 and, on the next line, of 64: both are answered by the length check
  // before OpenSSL sees the data.
  EXPECT_FALSE(ed25519Verify(ByteView(pub).first(31), msg, sig));
  EXPECT_FALSE(ed25519Verify(pub, msg, ByteView(sig).first(63)));
  // A random key has no known answer, so its signature is checked by verifying it.
  auto fresh = Ed25519Key::generate();
  EXPECT_TRUE(ed25519Verify(fresh.publicKey(), asBytes("hello"), fresh.sign(asBytes("hello"))));
  EXPECT_THROW(Ed25519Key::fromSeed(hex("00")), std::invalid_argument);
}

TEST(X25519, MatchesTheRfcVectors) {
  // RFC 7748 section 5.2: scalar times u-coordinate.
  auto scalar = X25519Key::fromPrivate(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"));
  // agree returns an optional; comparing it directly with the bytes also fails the test when it is
  // nullopt.
  EXPECT_EQ(scalar.agree(hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
            hex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
  // Section 6.1: Alice and Bob.
  auto alice = X25519Key::fromPrivate(hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  auto bob = X25519Key::fromPrivate(hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  EXPECT_EQ(alice.publicKey(), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bob.publicKey(), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  // Each side combines its own private key with the other's public key, and both orders must
  // arrive at this one secret.
  const auto shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(alice.agree(bob.publicKey()), shared);
  EXPECT_EQ(bob.agree(alice.publicKey()), shared);
}

// The u-coordinates 0 and 1 are points of small order. A clamped scalar is a multiple of 8, which
// sends them to the all-zero result whatever the key, so a random key is enough here.
TEST(X25519, LowOrderPeerGivesNoSecret) {
  auto key = X25519Key::generate();
  EXPECT_EQ(key.agree(Bytes(32, 0)), std::nullopt);
  Bytes one(32, 0);
  // X25519 reads coordinates as little-endian, so setting the first byte makes the value 1.
  one[0] = 1;
  EXPECT_EQ(key.agree(one), std::nullopt);
  // 31 bytes of an arbitrary value: this one is turned away for its length, not for its order.
  EXPECT_EQ(key.agree(Bytes(31, 9)), std::nullopt);
  // Exporting the private key and importing it again must give the same key, which shows in the
  // matching public half.
  EXPECT_EQ(X25519Key::fromPrivate(key.privateKey()).publicKey(), key.publicKey());
}

TEST(Hkdf, MatchesRfc5869) {
  struct Case {
    const char *ikm, *salt, *info;
    // Both cases ask for 42 bytes. SHA-256 yields 32 at a time, so the expand step has to run
    // twice and cut the second block to 10 bytes.
    std::size_t length;
    const char* okm;
  };
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      // Test case 3: empty salt and info.
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hkdfSha256(hex(c.ikm), hex(c.salt), hex(c.info), c.length), hex(c.okm));
  }
}

// cipher and tag are separate fields here; the tests join them, because aeadSeal returns the
// ciphertext with the tag directly behind it.
struct AeadCase {
  Aead aead;
  const char *key, *nonce, *aad, *plain, *cipher, *tag;
};

const AeadCase kAead[] = {
    // RFC 8439 section 2.8.2.
    {Aead::chacha20Poly1305, "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
     "070000004041424344454647", "50515253c0c1c2c3c4c5c6c7",
     "4c616469657320616e642047656e746c656d656e206f662074686520636c617373206f66202739393a204966204920636f756c64206f6666"
     "657220796f75206f6e6c79206f6e652074697020666f7220746865206675747572652c2073756e73637265656e20776f756c642062652069"
     "742e",
     "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b29"
     "05d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b"
     "6116",
     "1ae10b594f09e26a7e902ecbd0600691"},
    // The GCM specification's AES-256 test cases 13, 14 and 16 (NIST's GCM examples).
    {Aead::aes256Gcm, "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {Aead::aes256Gcm, "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {Aead::aes256Gcm, "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
     "ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Aead, SealsAndOpensTheKnownVectors) {
  for (const auto& c : kAead) {
    auto expected = hex(c.cipher);
    append(expected, hex(c.tag));
    EXPECT_EQ(aeadSeal(c.aead, hex(c.key), hex(c.nonce), hex(c.aad), hex(c.plain)), expected);
    // Opening takes the joined form, so a change to where the tag sits has to be made on both
    // sides and in this expectation.
    EXPECT_EQ(aeadOpen(c.aead, hex(c.key), hex(c.nonce), hex(c.aad), expected), hex(c.plain));
  }
}

TEST(Aead, RefusesAnyFlippedBit) {
  // One case for each algorithm. Both carry associated data, which the change to aad[0] below
  // needs.
  for (const auto& c : {kAead[0], kAead[3]}) {
    auto sealed = aeadSeal(c.aead, hex(c.key), hex(c.nonce), hex(c.aad), hex(c.plain));
    // The first and middle bytes fall in the ciphertext and the last one in the tag. With 60 bytes
    // of plaintext the sealed size is 76, so the positions are 0, 38 and 75.
    for (std::size_t i : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
      auto bad = sealed;
      bad[i] ^= 0x80;
      EXPECT_EQ(aeadOpen(c.aead, hex(c.key), hex(c.nonce), hex(c.aad), bad), std::nullopt);
    }
    // Associated data is not part of the sealed bytes, yet a change to it must still make opening
    // fail.
    auto aad = hex(c.aad);
    aad[0] ^= 1;
    EXPECT_EQ(aeadOpen(c.aead, hex(c.key), hex(c.nonce), aad, sealed), std::nullopt);
    // 15 bytes cannot even hold the 16-byte tag; this counts as bad data and gives nullopt, not an
    // exception.
    EXPECT_EQ(aeadOpen(c.aead, hex(c.key), hex(c.nonce), hex(c.aad), ByteView(sealed).first(15)), std::nullopt);
  }
  // Wrong key or nonce sizes are the caller's mistake and throw, unlike altered data. AES-256
  // needs a 32-byte key and gets 16; ChaCha20-Poly1305 needs a 12-byte nonce and gets 8.
  EXPECT_THROW(aeadSeal(Aead::aes256Gcm, Bytes(16), Bytes(12), {}, {}), std::invalid_argument);
  EXPECT_THROW(aeadOpen(Aead::chacha20Poly1305, Bytes(32), Bytes(8), {}, Bytes(16)), std::invalid_argument);
}

TEST(AesCbc, MatchesSp800_38aAndPadsWithPkcs7) {
  // SP 800-38A F.2.1 (AES-128) and F.2.5 (AES-256); our padding adds one full block after them.
  const auto iv = hex("000102030405060708090a0b0c0d0e0f");
  const auto plain = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b"
      "17ad2b417be66c3710");
  // The key length picks the cipher: 32 hex digits make a 16-byte AES-128 key, 64 digits a 32-byte
  // AES-256 key.
  struct Case {
    const char *key, *cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac"
       "09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9"
       "fcda6c19078c6a9d1b"},
  };
  for (const auto& c : cases) {
    auto sealed = aesCbcEncrypt(hex(c.key), iv, plain);
    // This has to be an ASSERT: the next line reads 64 bytes of sealed and would run past the end
    // of a shorter result. The plaintext is 64 bytes, so 80 are expected.
    ASSERT_EQ(sealed.size(), plain.size() + 16);
    // Only the first 64 bytes are compared, since the published vectors have no padding block.
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 64), hex(c.cipher));
    EXPECT_EQ(aesCbcDecrypt(hex(c.key), iv, sealed), plain);
  }
  const auto key = hex(cases[1].key);
  // PKCS#7 always adds at least one byte, so even empty plaintext becomes a full block of sixteen
  // bytes of value 16.
  EXPECT_EQ(aesCbcEncrypt(key, iv, {}).size(), 16u);
  EXPECT_EQ(aesCbcDecrypt(key, iv, aesCbcEncrypt(key, iv, {})), Bytes{});
  // A ciphertext must be a non-zero multiple of 16 bytes; 15 breaks the multiple, and the empty
  // one below has no block to hold padding.
  EXPECT_THROW(aesCbcDecrypt(key, iv, Bytes(15)), std::runtime_error);
  EXPECT_THROW(aesCbcDecrypt(key, iv, Bytes{}), std::runtime_error);
  // The last 16 bytes of the vector's ciphertext decrypt to a block that is not valid padding.
  EXPECT_THROW(aesCbcDecrypt(key, iv, hex(cases[1].cipher)), std::runtime_error);
  // AES keys are 16, 24 or 32 bytes long, so 20 fits no variant.
  EXPECT_THROW(aesCbcEncrypt(Bytes(20), iv, {}), std::invalid_argument);
}

TEST(Base64, EncodesRfc4648VectorsAndDecodesStrictly) {
  // The inputs leave one, two or no bytes over after groups of three, which covers the endings
  // "==", "=" and no padding.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(asBytes(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), toBytes(plain));
  }
  // Missing or half padding, padding in the middle, data after padding, whitespace and the URL
  // alphabet's '-' are all refused. Streaming the input names the culprit when a case fails.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", " Zm9v", "Zm=v", "Zm9-", "====", "Zg==Zg=="}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

TEST(Base64, UrlAlphabetWithOrWithoutPadding) {
  // The first three bytes, FB FF BF, split into the six-bit values 62, 63, 62, 63. Those are the
  // two values where the alphabets differ: "+/+/" in the standard one, "-_-_" in this one.
  const std::string plain = "\xFB\xFF\xBF{\"a\":\"香\"}";
  const std::string encoded = base64UrlEncode(asBytes(plain));
  EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(encoded.substr(0, 4), "-_-_");
  EXPECT_EQ(base64UrlDecode(encoded), toBytes(plain));
  EXPECT_EQ(base64UrlDecode("Zg"), toBytes("f"));
  EXPECT_EQ(base64UrlDecode("Zg=="), toBytes("f"));
  // '+' and '/' belong to the standard alphabet, a lone character carries only six bits, and
  // padding must be complete if it is there.
  for (const char* bad : {"Zm9v+", "Zm/v", "Z", "Zg="}) EXPECT_EQ(base64UrlDecode(bad), std::nullopt) << bad;
}

TEST(Random, GivesFreshBytesOfTheAskedLength) {
  EXPECT_TRUE(randomBytes(0).empty());
  auto a = randomBytes(32);
  auto b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two honest 32-byte draws agree with probability 2^-256, so this does not fail by chance.
  EXPECT_NE(a, b);
}

TEST(ConstantTimeEqual, ComparesLengthAndBytes) {
  EXPECT_TRUE(constantTimeEqual({}, {}));
  EXPECT_TRUE(constantTimeEqual(hex("0102"), hex("0102")));
  EXPECT_FALSE(constantTimeEqual(hex("0102"), hex("0103")));
  // The common first byte is equal, so only the length check can tell these apart.
  EXPECT_FALSE(constantTimeEqual(hex("01"), hex("0100")));
}

}  // namespace
}  // namespace zvk::core::crypto
