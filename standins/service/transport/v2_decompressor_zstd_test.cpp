// The transport's decompressor over frames made by the real zstd library.
#include "core/transport/v2_decompressor.h"

#include <gtest/gtest.h>

#include "service/transport/standin_transport.h"

namespace zvk::standins {
namespace {

using namespace core;

// Packs zstd output into a response, with compression 2 when a dictionary is given and 1
// otherwise, so that the tests can pass it to decode and, through failureOf, compare the error's
// code name and message as one string.
V2ResponsePlain zstdPlain(ByteView data, const Bytes* dictionary = nullptr, int id = 0) {
  V2ResponsePlain plain;
  plain.compression = dictionary ? 2 : 1;
  plain.dictionaryId = id;
  plain.body = zstdCompress(data, dictionary);
  return plain;
}

std::string failureOf(const V2Decompressor& d, const V2ResponsePlain& plain) {
  try {
    d.decode(plain);
    return "(none)";
  } catch (const V2Error& e) {
    return std::string(v2ErrorCodeName(e.code())) + " " + e.message();
  }
}

TEST(V2DecompressorZstd, DecodesUpToTheLimitWithAndWithoutDictionary) {
  const Bytes dictionary(4096, 'q');
  const V2Decompressor d({{9, dictionary}});
  const Bytes full(V2Decompressor::kLimit, 'q');
  // A body of exactly kLimit bytes still decodes; one byte more fails, even though such a run of
  // equal bytes compresses to very little.
  EXPECT_EQ(d.decode(zstdPlain(full)), full);
  EXPECT_EQ(d.decode(zstdPlain(full, &dictionary, 9)), full);
  EXPECT_EQ(failureOf(d, zstdPlain(Bytes(V2Decompressor::kLimit + 1, 'q'))), "format 解压失败或超出上限");
}

TEST(V2DecompressorZstd, DecoderFailuresBecomeOneTransportError) {
  const V2Decompressor d;
  auto plain = zstdPlain(crypto::toBytes("hello, checksum"));
  plain.body[plain.body.size() - 1] ^= 0xFF;  // the frame checksum
  EXPECT_EQ(failureOf(d, plain), "format 解压失败或超出上限");
  auto truncated = zstdPlain(crypto::toBytes(std::string(1000, 'x') + "tail"));
  // Half a frame must raise an error, not return the part decoded so far.
  truncated.body.resize(truncated.body.size() / 2);
  EXPECT_EQ(failureOf(d, truncated), "format 解压失败或超出上限");
}

}  // namespace
}  // namespace zvk::standins
