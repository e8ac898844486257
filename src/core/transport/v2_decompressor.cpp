/*
 * Chooses by the compression number whether a body is returned as it is, run through zstd, or run
 * through zstd with a held dictionary. decode makes the choice, and run turns the decoder's
 * exceptions into V2Error.
 */
#include "core/transport/v2_decompressor.h"

#include "zstd/zstd_decoder.h"

namespace zvk::core {

Bytes V2Decompressor::decode(const V2ResponsePlain& plain) const {
  switch (plain.compression) {
    case 0:
      if (static_cast<std::int64_t>(plain.body.size()) > kLimit) {
        throw V2Error(V2ErrorCode::limit, "正文超出上限");
      }
      return plain.body;
    case 1:
      return run(plain.body, nullptr);
    case 2: {
      // The number comes from the answer itself, so an id that is not held ends as a mismatch
      // before any decoding.
      auto it = dictionaries_.find(plain.dictionaryId);
      if (it == dictionaries_.end()) throw V2Error(V2ErrorCode::mismatch, "服务端用了未声明的字典");
      return run(plain.body, &it->second);
    }
    default:
      throw V2Error(V2ErrorCode::unsupported, "未知压缩方式");
  }
}

Bytes V2Decompressor::run(ByteView compressed, const Bytes* dictionary) {
  try {
    const zstd::ZstdCodec codec = dictionary ? zstd::ZstdCodec(*dictionary) : zstd::ZstdCodec();
    return codec.decode(compressed, kLimit);
  } catch (const V2Error&) {
    throw;
  } catch (const std::exception&) {
    // The decoder's own words stay out: the caller sees one transport failure.
    throw V2Error(V2ErrorCode::format, "解压失败或超出上限");
  }
}

}  // namespace zvk::core
