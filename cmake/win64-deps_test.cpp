// Every third-party library of the Windows build, linked and called once: a
// library built for the wrong target, without a feature, or missing a system
// library fails here rather than deep in a subsystem's tests.
#include <ares.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <qrencode.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

std::string hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string sample() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "zevkaro " + std::to_string(i) + "\n";
  return text;
}

TEST(Win64Deps, OpenSslHashesAndMakesATlsContext) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION), 1);
}

// A folder any local user may create (mingw's default C:/usr/local/ssl) would
// let them plant trusted roots, a configuration or a provider.
TEST(Win64Deps, OpenSslLooksOnlyInFoldersAdministratorsOwn) {
  // OpenSSL_version gives them as NAME: "folder".
  auto quoted = [](std::string text) { return text.substr(text.find('"') + 1, text.rfind('"') - text.find('"') - 1); };
  const std::string dirs[] = {quoted(OpenSSL_version(OPENSSL_DIR)), quoted(OpenSSL_version(OPENSSL_ENGINES_DIR)),
                              quoted(OpenSSL_version(OPENSSL_MODULES_DIR)), X509_get_default_cert_file(),
                              X509_get_default_cert_dir()};
  for (const auto& dir : dirs) EXPECT_EQ(dir.rfind("C:/Program Files/", 0), 0u) << dir;
}

TEST(Win64Deps, Pcre2MatchesThroughJit) {
  uint32_t jit = 0;
  ASSERT_GE(pcre2_config(PCRE2_CONFIG_JIT, &jit), 0);
  ASSERT_EQ(jit, 1u);

  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>("a(b+)c"), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr),
      pcre2_code_free);
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE), 0);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
  const std::string subject = "xxabbbc";
  ASSERT_EQ(pcre2_jit_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                            match.get(), nullptr),
            2);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  EXPECT_EQ(ovector[2], 3u);
  EXPECT_EQ(ovector[3], 6u);
}

TEST(Win64Deps, ZlibRoundTrips) {
  const std::string text = sample();
  std::vector<Bytef> packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9), Z_OK);
  EXPECT_LT(packed_size, text.size());
  std::string back(text.size(), '\0');
  uLongf back_size = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Win64Deps, QrencodeEncodes) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString("zevkaro", 1, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                     QRcode_free);
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->version, 1);
  EXPECT_EQ(qr->width, 21);
}

TEST(Win64Deps, CaresInitialises) {
  ASSERT_EQ(ares_library_init(ARES_LIB_INIT_ALL), ARES_SUCCESS);
  ares_channel channel = nullptr;
  ASSERT_EQ(ares_init(&channel), ARES_SUCCESS);
  ares_destroy(channel);
  ares_library_cleanup();
}

TEST(Win64Deps, ZstdDecompresses) {
  const std::string text = sample();
  std::vector<char> frame(ZSTD_compressBound(text.size()));
  const size_t frame_size = ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3);
  ASSERT_FALSE(ZSTD_isError(frame_size)) << ZSTD_getErrorName(frame_size);
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame_size), text.size());
  std::string back(text.size(), '\0');
  const size_t back_size = ZSTD_decompress(back.data(), back.size(), frame.data(), frame_size);
  ASSERT_FALSE(ZSTD_isError(back_size)) << ZSTD_getErrorName(back_size);
  EXPECT_EQ(back, text);
}

}  // namespace
