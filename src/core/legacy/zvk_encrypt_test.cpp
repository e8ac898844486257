#include "core/legacy/zvk_encrypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/async/clock.h"
#include "core/crypto/aes_cbc.h"
#include "core/crypto/base64.h"
#include "core/crypto/digest.h"
#include "core/util/tools.h"

namespace zvk::core {
namespace {

// A fixed app key: 16 characters, then a 32-byte AES-256 key.
constexpr std::string_view kKey = "0123456789abcdefK3y-For-Legacy-Cipher-Tests-32by";
std::string fixedKey() { return std::string(kKey); }
std::string fixedId() { return "test-app"; }
const ZvkEncrypt fixed(LegacySecretSource{fixedKey, fixedId});

bool allOf(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}
constexpr std::string_view kLowerHex = "0123456789abcdef";

class ZvkEncryptTest : public ::testing::Test {
 protected:
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
};

TEST_F(ZvkEncryptTest, RoundTripsTextsWithBothTheBuildAndAFixedKey) {
  const ZvkEncrypt build;
  for (const ZvkEncrypt* cipher : {&build, &fixed}) {
    for (const std::string& text : std::vector<std::string>{"", "hello, world", "{\"a\":1}~!_*_!~GET", "中文文本，带标点。", std::string(1000, 'x')}) {
      const auto sealed = cipher->aesEncrypt(text);
      EXPECT_TRUE(sealed.size() > 16 && allOf(sealed.substr(0, 16), kLowerHex)) << sealed;
      EXPECT_EQ(cipher->aesDecrypt(sealed), text);
      // The binary form: IV bytes, then the raw ciphertext.
      auto binary = crypto::toBytes(sealed.substr(0, 16));
      crypto::append(binary, *crypto::base64Decode(sealed.substr(16)));
      EXPECT_EQ(cipher->aesDecryptBin(binary), text);
    }
  }
  EXPECT_EQ(Encrypt::aesDecrypt(Encrypt::aesEncrypt("facade")), "facade");
}

TEST_F(ZvkEncryptTest, TheIvFollowsTheMillisecondClock) {
  const auto first = fixed.aesEncrypt("same");
  EXPECT_EQ(fixed.aesEncrypt("same"), first);
  EXPECT_EQ(first.substr(0, 16), Tools::strToMd5(std::string(kKey) + std::to_string(clock.wallMs())).substr(16));
  clock.advance(io, std::chrono::milliseconds(1));
  EXPECT_NE(fixed.aesEncrypt("same").substr(0, 16), first.substr(0, 16));
}

TEST_F(ZvkEncryptTest, BadInputFails) {
  const auto sealed = fixed.aesEncrypt("some text here");
  EXPECT_THROW(fixed.aesDecrypt("0123456789abcde"), std::invalid_argument);
  EXPECT_THROW(fixed.aesDecrypt(sealed.substr(0, 16) + "not base64!"), std::invalid_argument);
  EXPECT_THROW(fixed.aesDecrypt(sealed.substr(0, 16) + crypto::base64Encode(crypto::toBytes("fifteen bytes!!"))),
               std::runtime_error);
  auto wrongIv = sealed;
  wrongIv[0] = wrongIv[0] == 'a' ? 'b' : 'a';
  EXPECT_NE(fixed.aesDecrypt(wrongIv), "some text here");  // CBC: only the first block changes
  EXPECT_THROW(fixed.aesDecryptBin(crypto::Bytes(15, 1)), std::invalid_argument);
  // A plaintext that is not UTF-8.
  const auto iv = crypto::toBytes("0123456789abcdef");
  auto binary = iv;
  crypto::append(binary, crypto::aesCbcEncrypt(crypto::asBytes(kKey.substr(16)), iv, crypto::Bytes{0xFF, 0xFE}));
  EXPECT_THROW(fixed.aesDecryptBin(binary), std::runtime_error);
}

TEST_F(ZvkEncryptTest, AppTokensCarryTimeAndIdAndAreChecked) {
  const auto token = fixed.generateAppToken();
  const auto text = crypto::asText(*crypto::base64Decode(token));
  const auto t = std::to_string(clock.wallMs());
  ASSERT_EQ(text.size(), 8u + 13u + 8u) << text;
  EXPECT_TRUE(allOf(text.substr(0, 8), kLowerHex));
  EXPECT_TRUE(allOf(text.substr(8, 13), "0123456789"));
  EXPECT_EQ(text.substr(21), "test-app");
  EXPECT_EQ(text, Tools::strToMd5("test-app" + std::string(kKey) + t).substr(0, 8) + t + "test-app");
  EXPECT_EQ(fixed.appTokenTime(token), clock.wallMs());
  const ZvkEncrypt build;
  EXPECT_EQ(build.appTokenTime(token), std::nullopt);
  EXPECT_EQ(build.appTokenTime(build.generateAppToken()), clock.wallMs());
  auto forged = text;
  forged[0] = forged[0] == '0' ? '1' : '0';
  EXPECT_EQ(fixed.appTokenTime(crypto::base64Encode(crypto::asBytes(forged))), std::nullopt);
  EXPECT_EQ(fixed.appTokenTime("%%"), std::nullopt);
}

std::string runOpenssl(const std::string& args, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path() / ("zvk-openssl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in";
  std::ofstream(in, std::ios::binary) << input;
  const auto command = "openssl enc " + args + " -in " + in.string() + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run openssl";
  }
  std::filesystem::remove_all(dir);
  return out;
}

TEST_F(ZvkEncryptTest, OpensslEncAgreesOnAFixedKeyIvAndText) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the openssl program, which a Windows machine (and wine) lacks; the Linux build runs it";
#endif
  const std::string text = "旧协议 legacy channel: {\"a\":\"~\"}";
  const auto sealed = fixed.aesEncrypt(text);
  const auto ivText = sealed.substr(0, 16);
  const auto keyHex = crypto::toHex(crypto::asBytes(kKey.substr(16)));
  const auto ivHex = crypto::toHex(crypto::asBytes(ivText));
  const auto args = "-aes-256-cbc -K " + keyHex + " -iv " + ivHex;
  const auto theirs = runOpenssl(args + " -base64 -A", text);
  EXPECT_EQ(ivText + theirs, sealed);
  EXPECT_EQ(runOpenssl(args + " -d -base64 -A", sealed.substr(16)), text);
}

}  // namespace
}  // namespace zvk::core
