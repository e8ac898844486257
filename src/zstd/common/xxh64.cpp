/*
 * Computes XXH64 with seed 0, both in pieces and in one pass. Whole 32-byte stripes advance four
 * 64-bit lanes, and finish then folds the lanes together, adds the length and mixes in the bytes
 * that fill no stripe. The streaming object buffers an incomplete stripe between updates, so the
 * way the input is cut does not change the digest. Both forms share the same steps and must give
 * the same result.
 */
#include "zstd/common/xxh64.h"

#include <cstdio>
#include <cstring>

#include "zstd/common/byte_io.h"

namespace zvk::zstd {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

// r must lie between 1 and 63, because a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// The arithmetic here and below relies on unsigned 64-bit wraparound.
inline std::uint64_t round(std::uint64_t acc, std::uint64_t lane) {
  acc += lane * P2;
  acc = rotl(acc, 31);
  return acc * P1;
}

inline std::uint64_t merge(std::uint64_t acc, std::uint64_t lane) {
  acc ^= round(0, lane);
  return acc * P1 + P4;
}

inline void stripe(std::uint64_t* lanes, const std::uint8_t* p) {
  lanes[0] = round(lanes[0], loadLe64Raw(p));
  lanes[1] = round(lanes[1], loadLe64Raw(p + 8));
  lanes[2] = round(lanes[2], loadLe64Raw(p + 16));
  lanes[3] = round(lanes[3], loadLe64Raw(p + 24));
}

// Everything after the stripes: merge (or seed + P5), length, the tail, avalanche.
std::uint64_t finish(const std::uint64_t* lanes, bool merged, std::uint64_t total, const std::uint8_t* p,
                     std::size_t rest) {
  std::uint64_t h;
  // Below 32 bytes no stripe has run and the lanes hold only their start values, so they are left
  // out of the hash.
  if (merged) {
    h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
    for (int i = 0; i < 4; ++i) h = merge(h, lanes[i]);
  } else {
    h = P5;  // seed 0
  }
  h += total;
  // The tail goes in words of eight bytes, then at most one of four, then single bytes. A rest of
  // 15 is taken as 8 + 4 + 1 + 1 + 1; another order would give another hash.
  while (rest >= 8) {
    h ^= round(0, loadLe64Raw(p));
    h = rotl(h, 27) * P1 + P4;
    p += 8;
    rest -= 8;
  }
  if (rest >= 4) {
    h ^= std::uint64_t{loadLe32Raw(p)} * P1;
    h = rotl(h, 23) * P2 + P3;
    p += 4;
    rest -= 4;
  }
  while (rest > 0) {
    h ^= *p * P5;
    h = rotl(h, 11) * P1;
    ++p;
    --rest;
  }
  // The final shifts and multiplications carry high bits down into the low ones, which matters
  // here because the frame checksum keeps only the low 32 bits.
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

void initLanes(std::uint64_t* lanes) {
  lanes[0] = P1 + P2;
  lanes[1] = P2;
  lanes[2] = 0;
  lanes[3] = 0 - P1;
}

}  // namespace

std::string Xxh64Digest::toHexString() const {
  // Sixteen digits and the terminating zero; the format keeps leading zeros.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value()));
  return text;
}

Xxh64::Xxh64() { initLanes(lanes_); }

void Xxh64::update(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  totalLength_ += length;
  // bufferedCount_ is below 32 between calls. With 20 bytes held and 15 arriving, 12 complete the
  // stripe and the last 3 start the buffer again.
  if (bufferedCount_ + length < 32) {
    std::memcpy(buffer_ + bufferedCount_, data, length);
    bufferedCount_ += length;
    return;
  }
  if (bufferedCount_ > 0) {
    std::size_t fill = 32 - bufferedCount_;
    std::memcpy(buffer_ + bufferedCount_, data, fill);
    stripe(lanes_, buffer_);
    data += fill;
    length -= fill;
    bufferedCount_ = 0;
  }
  // Lanes in locals: stores to the members could alias the input bytes and
  // would keep the loop in memory.
  std::uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
  while (length >= 32) {
    stripe(lanes, data);
    data += 32;
    length -= 32;
  }
  std::memcpy(lanes_, lanes, sizeof lanes);
  std::memcpy(buffer_, data, length);
  bufferedCount_ = length;
}

Xxh64Digest Xxh64::digest() const {
  // The state is only read, so updates may go on after a digest. A total of 32 or more means
  // exactly that a stripe has run.
  std::uint64_t h = finish(lanes_, totalLength_ >= 32, totalLength_, buffer_, bufferedCount_);
  return {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h)};
}

std::uint32_t xxh64Low32(const std::uint8_t* begin, const std::uint8_t* end) {
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (length == 0) return 0x51D8E999u;
  std::uint64_t lanes[4];
  initLanes(lanes);
  const std::uint8_t* p = begin;
  std::size_t rest = length;
  while (rest >= 32) {
    stripe(lanes, p);
    p += 32;
    rest -= 32;
  }
  return static_cast<std::uint32_t>(finish(lanes, length >= 32, length, p, rest));
}

}  // namespace zvk::zstd
