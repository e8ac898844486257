/*
 * Checks which bodies decode returns and which error code and message each refusal carries, for
 * stored bodies at the size limit and for bad dictionary numbers, methods and frames.
 */
#include "core/transport/v2_decompressor.h"

#include <gtest/gtest.h>

namespace zvk::core {
namespace {

void expectError(const V2Decompressor& d, const V2ResponsePlain& plain, V2ErrorCode code, const std::string& message) {
  try {
    d.decode(plain);
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const V2Error& e) {
    EXPECT_EQ(e.code(), code);
    EXPECT_EQ(e.message(), message);
  }
}

TEST(V2Decompressor, StoredBodiesPassUpToTheLimit) {
  V2Decompressor none;
  V2ResponsePlain plain;
  plain.body = Bytes(V2Decompressor::kLimit, 'x');
  EXPECT_EQ(none.decode(plain).size(), static_cast<std::size_t>(V2Decompressor::kLimit));
  // One byte past the limit turns the accepted body into a refused one.
  plain.body.push_back('y');
  expectError(none, plain, V2ErrorCode::limit, "正文超出上限");
}

TEST(V2Decompressor, RefusesUnknownDictionariesMethodsAndBadFrames) {
  V2Decompressor held({{4, Bytes(10, 1)}});
  V2ResponsePlain plain;
  plain.compression = 2;
  plain.dictionaryId = 5;
  expectError(held, plain, V2ErrorCode::mismatch, "服务端用了未声明的字典");
  // 0 gets no special treatment under method 2: it is looked up like any other id.
  plain.dictionaryId = 0;
  expectError(held, plain, V2ErrorCode::mismatch, "服务端用了未声明的字典");
  plain.compression = 3;
  expectError(held, plain, V2ErrorCode::unsupported, "未知压缩方式");
  // Method 1 looks up no dictionary, so these bytes reach the decoder.
  plain.compression = 1;
  plain.body = Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x00};
  expectError(held, plain, V2ErrorCode::format, "解压失败或超出上限");
}

}  // namespace
}  // namespace zvk::core
