// Backward bit reading on the fast path, over the padded input copy only.
//
// Padding proof, used by every load below: a stream [start, end) lies inside
// the copied data, which begins at index 8 of the copy and is followed by 16
// zero bytes. The container is loaded from containerStart >= start >= 8, and
// containerStart + 8 <= max(end, start + 8) <= end + 8, which is inside the
// 16 tail bytes. Bytes loaded past `end` sit above the stream's padding bit,
// so they count as consumed and are never returned.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "zstd/common/byte_io.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd::v2 {

struct FastBits {
  const std::uint8_t* base = nullptr;  // the padded input copy
  std::size_t start = 0;
  std::size_t containerStart = 0;
  std::uint64_t container = 0;
  std::int64_t bitsConsumed = 0;

  // The checks of a backward stream's start, with the careful path's messages.
  static bool valid(const std::uint8_t* base, std::size_t start, std::size_t end) {
    return start < end && base[end - 1] != 0;
  }

  FastBits(const std::uint8_t* input, std::size_t streamStart, std::size_t end) : base(input), start(streamStart) {
    if (streamStart >= end) fail(ZstdErrorCode::truncatedInput, "empty backward bit stream");
    const std::uint8_t last = base[end - 1];
    if (last == 0) fail(ZstdErrorCode::truncatedInput, "last back-reference bit stream byte is zero");
    containerStart = end - streamStart >= 8 ? end - 8 : streamStart;
    container = loadLe64Raw(base + containerStart);  // inside the copy: see the proof above
    const int h = 31 - std::countl_zero(std::uint32_t{last});
    bitsConsumed = 8 * static_cast<std::int64_t>(containerStart) - h - 8 * static_cast<std::int64_t>(end) + 72;
  }

  std::int64_t bitPosition() const { return 8 * static_cast<std::int64_t>(containerStart - start) + 64 - bitsConsumed; }
  std::int64_t available() const { return 64 - bitsConsumed; }

  // Moves the container back by whole consumed bytes (never before `start`).
  void reload() {
    if (containerStart > start && bitsConsumed >= 8) {
      const std::size_t d = std::min(static_cast<std::size_t>(bitsConsumed >> 3), containerStart - start);
      containerStart -= d;
      bitsConsumed -= 8 * static_cast<std::int64_t>(d);
      container = loadLe64Raw(base + containerStart);  // containerStart >= start: inside the copy
    }
  }

  // reload() for a container at least 8 bytes past `start`, where the
  // whole consumed part can always be moved: no test needed.
  void reloadFar() {
    const std::size_t d = static_cast<std::size_t>(bitsConsumed >> 3);
    containerStart -= d;
    bitsConsumed &= 7;
    container = loadLe64Raw(base + containerStart);  // containerStart >= start: inside the copy
  }

  // n from 0 to 63; gives zeros past the stream's start like the careful reader.
  std::uint64_t read(unsigned n) {
    if (bitsConsumed + n < 64) {
      const std::uint64_t v = ((container << bitsConsumed) >> 1) >> (63 - n);
      bitsConsumed += n;
      return v;
    }
    return slowRead(n);
  }

  std::uint64_t slowRead(unsigned n) {
    if (n == 0) return 0;
    if (available() < static_cast<std::int64_t>(n)) reload();
    std::uint64_t v;
    if (available() >= static_cast<std::int64_t>(n)) {
      v = (container >> (64 - bitsConsumed - n)) & lowMask(n);
    } else {
      const unsigned avail = bitsConsumed >= 64 ? 0 : static_cast<unsigned>(64 - bitsConsumed);
      v = (container & lowMask(avail)) << (n - avail);
    }
    bitsConsumed += n;
    return v;
  }

  // The next `bits` bits (1 to 11) without consuming them, zeros past the start.
  std::uint32_t peek(unsigned bits) const {
    if (bitsConsumed >= 64) return 0;
    return static_cast<std::uint32_t>((container << bitsConsumed) >> (64 - bits));
  }
};

}  // namespace zvk::zstd::v2
