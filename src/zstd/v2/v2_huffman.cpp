#include "zstd/v2/v2_huffman.h"

#include <algorithm>
#include <bit>

#include "zstd/v2/cpu_features.h"
#include "zstd/v2/fast_bits.h"

namespace zvk::zstd::v2 {

namespace {

// Every peek is tableLog bits, so cells[peek] stays inside the 2^tableLog cells.
inline void decodeOne(FastBits& bits, const std::uint16_t* cells, unsigned tableLog, std::uint8_t*& dst) {
  const std::uint16_t cell = cells[bits.peek(tableLog)];
  *dst++ = HuffmanTable::symbol(cell);
  bits.bitsConsumed += HuffmanTable::length(cell);
}

// Four symbols from one container value when it holds 4 x tableLog unread bits.
inline bool decodeFour(FastBits& bits, const std::uint16_t* cells, unsigned tableLog, std::uint8_t*& dst) {
  bits.reload();
  if (bits.available() < 4 * static_cast<std::int64_t>(tableLog)) return false;
  decodeOne(bits, cells, tableLog, dst);
  decodeOne(bits, cells, tableLog, dst);
  decodeOne(bits, cells, tableLog, dst);
  decodeOne(bits, cells, tableLog, dst);
  return true;
}

// Pairs while 10 symbols are left (five lookups of at most two), in the
// marker form of the four-stream loop: at most 7 + 5 x 11 bits consumed
// between reloads, each reload at most 7 bytes back, from at least 7 bytes
// past the stream's start (8 for the first move).
void decodePairs(FastBits& bits, const std::uint32_t* pairs, unsigned log, std::uint8_t*& dst, std::uint8_t* end) {
  if (bits.bitsConsumed > 64 || bits.containerStart < bits.start + 8) return;
  const std::uint8_t* const floor = bits.base + bits.start + 7;
  const unsigned used = static_cast<unsigned>(bits.bitsConsumed);
  const std::uint8_t* ip = bits.base + bits.containerStart - (used >> 3);
  std::uint64_t container = (loadLe64Raw(ip) | 1) << (used & 7);
  const unsigned shift = 64 - log;
  while (end - dst >= 10 && ip >= floor) {
    for (int k = 0; k < 5; ++k) {
      // Both symbols stored, the second overwritten next when it is not one.
      const std::uint32_t cell = pairs[container >> shift];
      dst[0] = static_cast<std::uint8_t>(cell >> 8);
      dst[1] = static_cast<std::uint8_t>(cell >> 16);
      dst += cell >> 24;
      container <<= cell & 63;
    }
    const unsigned consumed = static_cast<unsigned>(std::countr_zero(container));
    ip -= consumed >> 3;
    container = (loadLe64Raw(ip) | 1) << (consumed & 7);  // at or after the stream's start: see above
  }
  bits.containerStart = static_cast<std::size_t>(ip - bits.base);
  bits.container = loadLe64Raw(ip);
  bits.bitsConsumed = std::countr_zero(container);
}

void finishStream(FastBits& bits, const HuffmanTable& table, const std::uint32_t* pairs, std::uint8_t* dst,
                  std::uint8_t* end) {
  const std::uint16_t* cells = table.entries().data();
  const unsigned log = table.tableLog();
  if (pairs && end - dst >= 10) decodePairs(bits, pairs, log, dst, end);
  {
    // From locals while the container is at least 8 bytes past the stream's
    // start, as in the four-stream loop below (same bounds): four symbols a
    // reload, no test per symbol.
    const std::uint8_t* const floor = bits.base + bits.start + 8;
    const std::uint8_t* ip = bits.base + bits.containerStart;
    std::uint64_t container = bits.container;
    unsigned used = static_cast<unsigned>(bits.bitsConsumed);
    const unsigned shift = 64 - log;
    if (bits.bitsConsumed <= 64) {
      while (end - dst >= 4 && ip >= floor) {
        ip -= used >> 3;
        used &= 7;
        container = loadLe64Raw(ip);  // at or after the stream's start
        for (int k = 0; k < 4; ++k) {
          const std::uint16_t cell = cells[(container << used) >> shift];
          *dst++ = HuffmanTable::symbol(cell);
          used += HuffmanTable::length(cell);
        }
      }
      bits.containerStart = static_cast<std::size_t>(ip - bits.base);
      bits.container = container;
      bits.bitsConsumed = used;
    }
  }
  while (end - dst >= 4 && decodeFour(bits, cells, log, dst)) {
  }
  while (dst < end) {
    bits.reload();
    decodeOne(bits, cells, log, dst);
  }
  if (bits.bitPosition() != 0) fail(ZstdErrorCode::invalidHuffmanTree, "Huffman stream was not consumed exactly");
}

// One stream, with the careful path's checks in its order.
void decodeStream(const HuffmanTable& table, const std::uint32_t* pairs, const std::uint8_t* base, std::size_t start,
                  std::size_t end, std::uint8_t* dst, std::size_t count) {
  if (count == 0) {
    if (end - start != 1 || base[start] != 0x01) {
      fail(ZstdErrorCode::invalidHuffmanTree, "non-empty Huffman stream for an empty literal run");
    }
    return;
  }
  FastBits bits(base, start, end);
  if (bits.bitPosition() < static_cast<std::int64_t>(table.tableLog())) {
    fail(ZstdErrorCode::truncatedInput, "truncated initial Huffman state");
  }
  finishStream(bits, table, pairs, dst, dst + count);
}

}  // namespace

namespace {

__attribute__((always_inline)) inline void decodeStreamsFastBody(const HuffmanTable& table, HuffmanPairTable* pairTable, Bytes data, const HuffmanStreams& streams, std::uint8_t* dst) {
  const std::uint8_t* base = data.data();
  std::size_t symbols = 0;
  for (int i = 0; i < streams.count; ++i) symbols += streams.symbols[i];
  const std::uint32_t* const pairs = pairTable ? pairTable->cellsFor(symbols) : nullptr;
  const unsigned log = table.tableLog();
  bool together = streams.count == 4;
  for (int i = 0; together && i < 4; ++i) {
    together = streams.symbols[i] > 0 && streams.begin[i] < streams.end[i] && base[streams.end[i] - 1] != 0;
  }
  if (!together) {
    // Faults surface stream by stream, as on the careful path.
    for (int i = 0; i < streams.count; ++i) {
      decodeStream(table, pairs, base, streams.begin[i], streams.end[i], dst, streams.symbols[i]);
      dst += streams.symbols[i];
    }
    return;
  }
  FastBits bits[4] = {FastBits(base, streams.begin[0], streams.end[0]), FastBits(base, streams.begin[1], streams.end[1]),
                      FastBits(base, streams.begin[2], streams.end[2]), FastBits(base, streams.begin[3], streams.end[3])};
  std::uint8_t* out[4];
  std::uint8_t* ends[4];
  for (int i = 0, at = 0; i < 4; at += static_cast<int>(streams.symbols[i]), ++i) {
    out[i] = dst + at;
    ends[i] = out[i] + streams.symbols[i];
  }
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok = ok && bits[i].bitPosition() >= static_cast<std::int64_t>(log);
  if (!ok) {
    for (int i = 0; i < 4; ++i) decodeStream(table, pairs, base, streams.begin[i], streams.end[i], out[i], streams.symbols[i]);
    return;
  }
  const std::uint16_t* cells = table.entries().data();
  // Stream 4 is the shortest, so while it has five symbols left every stream
  // has. First the four in locals, each container holding its unread bits
  // at the top and a marker bit below them, whose position (trailing zeros)
  // counts the bits consumed since the load, so no count is kept: a symbol
  // is a shift, a lookup, a shift by the cell and a store. A round decodes
  // five symbols a stream: after a reload at most 7 bits are consumed, and
  // 5 x 11 more leave the marker (the load's lowest bit, never read before
  // the next reload) below every peek. A reload moves back at most 7 bytes,
  // so the rounds that fit are counted ahead from each container's distance
  // to its stream's start, and every load stays at or after it.
  if (ends[3] - out[3] >= 5) {
    const std::uint8_t* ip[4];
    std::uint64_t container[4];
    bool ready = true;
    for (int i = 0; i < 4; ++i) {
      // First move by the consumed whole bytes (at most 8) and set the marker.
      const unsigned used = static_cast<unsigned>(bits[i].bitsConsumed);
      ready = ready && used <= 64 && bits[i].containerStart >= bits[i].start + 8;
      ip[i] = base + bits[i].containerStart - (ready ? used >> 3 : 0);
      container[i] = ready ? (loadLe64Raw(ip[i]) | 1) << (used & 7) : 0;  // at or after the start when ready
    }
    const unsigned shift = 64 - log;  // tableLog is 1 to 11
    for (;;) {
      if (!ready) break;
      std::size_t rounds = static_cast<std::size_t>(ends[3] - out[3]) / 5;
      for (int i = 0; i < 4; ++i) rounds = std::min(rounds, static_cast<std::size_t>(ip[i] - (base + bits[i].start)) / 7);
      if (rounds == 0) break;
      do {
        for (int k = 0; k < 5; ++k) {
          for (int i = 0; i < 4; ++i) {
            // A peek of tableLog bits indexes inside the 2^tableLog cells.
            const std::uint16_t cell = cells[container[i] >> shift];
            container[i] <<= cell & 63;
            out[i][k] = HuffmanTable::symbol(cell);
          }
        }
        for (int i = 0; i < 4; ++i) {
          const unsigned used = static_cast<unsigned>(std::countr_zero(container[i]));
          out[i] += 5;
          ip[i] -= used >> 3;
          container[i] = (loadLe64Raw(ip[i]) | 1) << (used & 7);  // at or after the start: see above
        }
      } while (--rounds != 0);
    }
    if (ready) {
      for (int i = 0; i < 4; ++i) {
        bits[i].containerStart = static_cast<std::size_t>(ip[i] - base);
        bits[i].container = loadLe64Raw(ip[i]);
        bits[i].bitsConsumed = std::countr_zero(container[i]);
      }
    }
  }
  // Then with the checked reloads, while each has 4 x tableLog bits left.
  while (ends[3] - out[3] >= 4) {
    bool room = true;
    for (int i = 0; i < 4; ++i) {
      bits[i].reload();
      room = room && bits[i].available() >= 4 * static_cast<std::int64_t>(log);
    }
    if (!room) break;
    for (int k = 0; k < 4; ++k) {
      decodeOne(bits[0], cells, log, out[0]);
      decodeOne(bits[1], cells, log, out[1]);
      decodeOne(bits[2], cells, log, out[2]);
      decodeOne(bits[3], cells, log, out[3]);
    }
  }
  for (int i = 0; i < 4; ++i) finishStream(bits[i], table, pairs, out[i], ends[i]);
}

#ifdef ZVK_ZSTD_BMI2
ZVK_ZSTD_TARGET_BMI2 void decodeStreamsFastBmi2(const HuffmanTable& table, HuffmanPairTable* pairs, Bytes data, const HuffmanStreams& streams, std::uint8_t* dst) { decodeStreamsFastBody(table, pairs, data, streams, dst); }
#endif

void decodeStreamsFastPlain(const HuffmanTable& table, HuffmanPairTable* pairs, Bytes data, const HuffmanStreams& streams, std::uint8_t* dst) { decodeStreamsFastBody(table, pairs, data, streams, dst); }

}  // namespace

void decodeStreamsFast(const HuffmanTable& table, HuffmanPairTable* pairs, Bytes data, const HuffmanStreams& streams, std::uint8_t* dst) {
#ifdef ZVK_ZSTD_BMI2
  if (hasBmi2()) return decodeStreamsFastBmi2(table, pairs, data, streams, dst);
#endif
  decodeStreamsFastPlain(table, pairs, data, streams, dst);
}

}  // namespace zvk::zstd::v2
