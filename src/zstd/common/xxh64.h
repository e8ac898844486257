// XXH64 with seed 0: the content checksum of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvk::zstd {

struct Xxh64Digest {
  std::uint32_t high = 0;
  std::uint32_t low = 0;

  std::uint64_t value() const { return (std::uint64_t{high} << 32) | low; }
  std::string toHexString() const;
  std::string toString() const { return "Xxh64Digest(0x" + toHexString() + ")"; }
  bool operator==(const Xxh64Digest&) const = default;
};

// Streaming form: update in pieces, digest whenever.
class Xxh64 {
 public:
  Xxh64();
  void update(const std::uint8_t* data, std::size_t length);
  Xxh64Digest digest() const;

 private:
  std::uint64_t lanes_[4];
  std::uint64_t totalLength_ = 0;
  std::uint8_t buffer_[32] = {};
  std::size_t bufferedCount_ = 0;
};

// The low 32 bits of XXH64 over [begin, end) in one pass.
std::uint32_t xxh64Low32(const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace zvk::zstd
