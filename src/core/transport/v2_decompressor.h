// Turns the body of an opened response into its uncompressed bytes, under one
// size limit on every path.
#pragma once

#include <map>

#include "core/transport/v2_envelope.h"

namespace zvk::core {

class V2Decompressor {
 public:
  static constexpr std::int64_t kLimit = kV2BodyLimit;
  static constexpr std::int64_t kMaxWindow = 67108864;

  V2Decompressor() = default;
  explicit V2Decompressor(std::map<int, Bytes> dictionaries) : dictionaries_(std::move(dictionaries)) {}

  // Failures: limit "正文超出上限", mismatch "服务端用了未声明的字典",
  // unsupported "未知压缩方式", format "解压失败或超出上限".
  Bytes decode(const V2ResponsePlain& plain) const;

 private:
  static Bytes run(ByteView compressed, const Bytes* dictionary);

  std::map<int, Bytes> dictionaries_;
};

}  // namespace zvk::core
