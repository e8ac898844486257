// The system's Zstandard decoder (decompression only), with an optional
// dictionary, formatted or raw content.
//
//   zvk::zstd::ZstdCodec codec(dictionaryBytes);          // or ZstdCodec() for none
//   std::vector<std::uint8_t> body = codec.decode(input, 8388608);
//
// Every malformed, truncated or oversized input, a missing or wrong
// dictionary and a checksum mismatch raise ZstdException; there is never
// partial output. Output is capped at 8 MiB per call, windows at 64 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zstd/fast_scan.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

namespace v1 {
class GeneralDecoder;
}
namespace v2 {
class V2ZstdDecoder;
}

enum class DecodePath {
  automatic,  // the fast path when the frame headers declare the whole output, else the general one
  careful,    // always the general path (v1: a growable buffer per frame)
};

// A one-shot converter, reusable call after call. It keeps scratch state
// (each path's parsed dictionary and tables, the fast path's input copy, the
// general path's block copy) and serves one call at a time; use one decoder
// per thread.
class ZstdDecoder {
 public:
  static constexpr std::uint64_t kMaxWindowSize = 67108864;
  static constexpr std::uint64_t kMaxOutputSize = 8388608;

  ZstdDecoder();
  // The dictionary bytes are shared, never copied; empty means none.
  explicit ZstdDecoder(std::shared_ptr<const std::vector<std::uint8_t>> dictionary);
  explicit ZstdDecoder(std::vector<std::uint8_t> dictionary);
  ZstdDecoder(ZstdDecoder&&) noexcept;
  ZstdDecoder& operator=(ZstdDecoder&&) noexcept;
  ~ZstdDecoder();

  // The concatenated output of every frame of data. outputLimit lowers the
  // 8 MiB cap when smaller; a negative one throws std::out_of_range.
  std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> data,
                                       std::optional<std::int64_t> outputLimit = std::nullopt,
                                       DecodePath path = DecodePath::automatic);
  // The same into `out`, whose storage is reused from call to call: a
  // caller decoding many bodies keeps one vector and saves the allocation.
  // On failure `out` holds no output (it is cleared).
  void decompressInto(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                      std::optional<std::int64_t> outputLimit = std::nullopt,
                      DecodePath path = DecodePath::automatic);
  // Each value is kept modulo 256, then decompressed without a limit.
  std::vector<std::uint8_t> convert(std::span<const int> values);

  bool hasDictionary() const { return dictionary_ && !dictionary_->empty(); }

 private:
  // The fast path into out, for data whose frames declare `total` bytes.
  void decodeFast(std::span<const std::uint8_t> data, std::uint64_t total, std::vector<std::uint8_t>& out);

  std::shared_ptr<const std::vector<std::uint8_t>> dictionary_;
  std::unique_ptr<v1::GeneralDecoder> general_;
  std::unique_ptr<v2::V2ZstdDecoder> fast_;
  std::vector<ByteRange> rawPayloads_;  // kept for its storage
};

// A decode-only codec of byte arrays, one per response body.
class ZstdCodec {
 public:
  ZstdCodec() = default;
  explicit ZstdCodec(std::vector<std::uint8_t> dictionary);
  explicit ZstdCodec(std::shared_ptr<const std::vector<std::uint8_t>> dictionary);

  // A new decoder with the codec's dictionary.
  ZstdDecoder decoder() const { return ZstdDecoder(dictionary_); }
  std::vector<std::uint8_t> decode(std::span<const std::uint8_t> input, std::int64_t maxOutputLength) const;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> dictionary_;
};

}  // namespace zvk::zstd
