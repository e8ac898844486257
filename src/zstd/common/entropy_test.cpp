// Bit readers, FSE and Huffman table building, and XXH64.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zstd/common/bit_reader.h"
#include "zstd/common/fse_table.h"
#include "zstd/common/huffman_table.h"
#include "zstd/common/xxh64.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// Runs f and hands back the code of the ZstdException it throws, copying the text when a message
// pointer is given. Other exception types pass through. If nothing is thrown, the failure is
// recorded without stopping the test, and the returned code is only a filler.
ZstdErrorCode codeOf(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const ZstdException& e) {
    if (message) *message = e.message();
    return e.code();
  }
  ADD_FAILURE() << "no ZstdException";
  return ZstdErrorCode::invalidMagic;
}

TEST(BackwardBitReader, PaddingMarkerAndOverRead) {
  // The marker is bit 0, so no data bits lie below it. Reading 5 bits anyway yields zeros and
  // takes the position from 0 to -5.
  Bytes8 one = {0x01};
  BackwardBitReader empty(one, 0, 1);
  EXPECT_EQ(empty.bitPosition(), 0);
  EXPECT_EQ(empty.readBits(5), 0u);
  EXPECT_EQ(empty.bitPosition(), -5);

  Bytes8 top = {0x80};
  EXPECT_EQ(BackwardBitReader(top, 0, 1).bitPosition(), 7);
  // Binary 11000000: the top one is the marker, the next is the first data bit, and six zeros
  // remain.
  Bytes8 c0 = {0xC0};
  BackwardBitReader r(c0, 0, 1);
  EXPECT_EQ(r.readBits(1), 1u);
  EXPECT_EQ(r.bitPosition(), 6);

  Bytes8 zero = {0x12, 0x00};
  std::string message;
  EXPECT_EQ(codeOf([&] { BackwardBitReader(zero, 0, 2); }, &message), ZstdErrorCode::truncatedInput);
  EXPECT_EQ(message, "last back-reference bit stream byte is zero");
  // Start equals end here, and this must be reported before the last byte is looked at.
  EXPECT_EQ(codeOf([&] { BackwardBitReader(zero, 1, 1); }, &message), ZstdErrorCode::truncatedInput);
  EXPECT_EQ(message, "empty backward bit stream");
}

TEST(BackwardBitReader, ValuesSpanTheRefill) {
  // 12 bytes: the container starts on the last 8 and moves onto the first 4.
  std::mt19937 rng(3);
  // The generator has a fixed seed, so a failing trial repeats on the next run.
  for (int trial = 0; trial < 50; ++trial) {
    Bytes8 stream(12);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    stream.back() |= 0x80;  // padding marker at the top: 95 data bits
    BackwardBitReader reader(stream, 0, stream.size());
    // Read the same bits one at a time from a plain big-endian view.
    std::vector<int> bits;
    for (int k = 94; k >= 0; --k) bits.push_back((stream[k / 8] >> (k % 8)) & 1);
    std::size_t at = 0;
    while (at < bits.size()) {
      // Widths run from 1 to 17 bits, cut to what is left, so that the reads use up exactly 95
      // bits and the final position is 0. The first container holds 63 data bits below the marker,
      // so later reads need a refill.
      unsigned n = std::min<unsigned>(1 + rng() % 17, static_cast<unsigned>(bits.size() - at));
      std::uint64_t expected = 0;
      for (unsigned i = 0; i < n; ++i) expected = expected << 1 | static_cast<unsigned>(bits[at + i]);
      ASSERT_EQ(reader.readBits(n), expected) << "at bit " << at;
      at += n;
    }
    EXPECT_EQ(reader.bitPosition(), 0);
  }
}

TEST(ForwardBitReader, ZeroBitsAtTheEndAndTruncation) {
  Bytes8 data = {0xAB};
  ForwardBitReader reader(data, 0, 1);
  EXPECT_EQ(reader.readBits(8), 0xABu);
  // All 8 bits are used, yet a zero-width read passes: (8 + 0 + 7) / 8 is 1 byte, which is within
  // the span. One more bit gives 16 / 8 = 2 and fails.
  EXPECT_EQ(reader.readBits(0), 0u);
  std::string message;
  EXPECT_EQ(codeOf([&] { reader.readBits(1); }, &message), ZstdErrorCode::truncatedInput);
  EXPECT_EQ(message, "bit stream ended inside a field");
}

TEST(FseTable, DescriptionFaults) {
  std::string message;
  // The low four bits hold the accuracy log less 5, so 5 means 10, above the limit of 9 passed
  // below.
  Bytes8 log10 = {0x05, 0, 0, 0};
  ForwardBitReader tooDeep(log10, 0, log10.size());
  EXPECT_EQ(codeOf([&] { FseTable::readFrom(tooDeep, 35, 9); }, &message), ZstdErrorCode::invalidFseTable);
  EXPECT_EQ(message, "FSE accuracy log exceeds the format maximum");
  // Accuracy log 5, then a count of 31 for symbol 0 and nothing after: 1 short of 32.
  Bytes8 shortSum = {0x00, 0x04, 0x00};
  ForwardBitReader incomplete(shortSum, 0, shortSum.size());
  // Symbol 0 is the highest symbol allowed here, so no later count can fill the table.
  EXPECT_EQ(codeOf([&] { FseTable::readFrom(incomplete, 0, 9); }, &message), ZstdErrorCode::invalidFseTable);
  EXPECT_EQ(message, "FSE distribution is incomplete");

  // A run needs one cell that costs no bits: the state never changes and each lookup gives the
  // same symbol.
  FseTable rle = FseTable::rle(7);
  ASSERT_EQ(rle.entries().size(), 1u);
  EXPECT_EQ(FseTable::symbol(rle.entries()[0]), 7u);
  EXPECT_EQ(FseTable::nbBits(rle.entries()[0]), 0u);
}

TEST(FseTable, PredefinedTablesCoverEveryState) {
  for (const FseTable* t : {&FseTable::llPredefined(), &FseTable::offsetPredefined(), &FseTable::mlPredefined()}) {
    const std::uint32_t size = 1u << t->accuracyLog();
    ASSERT_EQ(t->entries().size(), size);
    // A next state is the baseline plus nbBits fresh bits. In a table of 64, baseline 48 with 4
    // bits reaches 63 at most, and 48 + 16 = 64 still passes.
    for (std::uint32_t cell : t->entries()) {
      // Every next state lies inside the table.
      EXPECT_LE(FseTable::baseline(cell) + (1u << FseTable::nbBits(cell)), size);
    }
  }
}

TEST(HuffmanTable, WeightsAndFaults) {
  // A first byte of 128 announces 128 - 127 = 1 weight, stored in the high nibble of the next
  // byte.
  Bytes8 direct = {128, 0x10};  // one weight 1, the implied one is 1 too
  ForwardBitReader reader(direct, 0, direct.size());
  HuffmanTable table = HuffmanTable::readFrom(reader);
  EXPECT_EQ(table.tableLog(), 1u);
  // Each entry holds the symbol in its high byte and the code length in its low byte: symbols 0
  // and 1, one bit each.
  EXPECT_EQ(table.entries(), (std::vector<std::uint16_t>{0x001, 0x101}));
  EXPECT_EQ(reader.position(), 2u);

  struct Case {
    std::vector<std::uint8_t> weights;
    const char* message;
  };
  // A weight w above zero adds 2^(w-1), and the implied last weight must lift the sum to the next
  // power of two. {2} implies another 2, leaving no symbol of weight 1. {11, 11} sums to 2048, so
  // the next power is 4096 and the depth 12. {3, 1} sums to 5 and lacks 3, which no single weight
  // can supply.
  const Case cases[] = {
      {{2}, "invalid Huffman rank statistics"},
      {{0, 0, 0}, "Huffman tree has no symbols"},
      {{12}, "Huffman weight out of range"},
      {{11, 11}, "Huffman tree is deeper than the format maximum"},
      {{3, 1}, "Huffman weights do not complete a power of two"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(codeOf([&] { HuffmanTable::fromWeights(c.weights.data(), static_cast<unsigned>(c.weights.size())); },
                     &message),
              ZstdErrorCode::invalidHuffmanTree);
    EXPECT_EQ(message, c.message);
  }
  // 255 announces 128 weights, two to a byte, so 64 bytes should follow but only one does.
  Bytes8 shortDirect = {255, 0x11};
  ForwardBitReader cut(shortDirect, 0, shortDirect.size());
  std::string message;
  EXPECT_EQ(codeOf([&] { HuffmanTable::readFrom(cut); }, &message), ZstdErrorCode::truncatedInput);
  EXPECT_EQ(message, "truncated direct Huffman weights");
  Bytes8 emptyFse = {0};
  ForwardBitReader none(emptyFse, 0, 1);
  EXPECT_EQ(codeOf([&] { HuffmanTable::readFrom(none); }, &message), ZstdErrorCode::invalidHuffmanTree);
  EXPECT_EQ(message, "empty FSE-compressed Huffman weights");
  // A weights table of one symbol reads no bits per weight, so its stream
  // never runs out: the count of weights must stop it.
  Bytes8 endless = {4, 0xF0, 0x03, 0x00, 0x80};
  ForwardBitReader loop(endless, 0, endless.size());
  EXPECT_EQ(codeOf([&] { HuffmanTable::readFrom(loop); }, &message), ZstdErrorCode::invalidHuffmanTree);
  EXPECT_EQ(message, "too many Huffman weights");
}

TEST(Xxh64, KnownValuesAndStreaming) {
  // The empty input has a defined hash, and null pointers are accepted for it. The value is the
  // low half of the full digest checked next.
  EXPECT_EQ(xxh64Low32(nullptr, nullptr), 0x51D8E999u);
  EXPECT_EQ(Xxh64().digest().toHexString(), "ef46db3751d8e999");
  EXPECT_EQ(Xxh64().digest().toString(), "Xxh64Digest(0xef46db3751d8e999)");
  const std::string abc = "abc";
  Xxh64 h;
  h.update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(h.digest().toHexString(), "44bc2cf5ad770999");

  std::mt19937 rng(5);
  Bytes8 data(1000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // The hash works in stripes of 32 bytes, so the lengths sit on both sides of that edge: 31 never
  // fills a stripe, 32 fills one exactly, and 100 leaves a tail of 4 after three.
  for (std::size_t length : {1u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
    Xxh64 pieces;
    for (std::size_t at = 0; at < length;) {
      // Pieces of 1 to 40 bytes can end inside a stripe or cross one, which exercises the
      // buffering between updates.
      std::size_t n = std::min<std::size_t>(length - at, 1 + rng() % 40);
      pieces.update(data.data() + at, n);
      at += n;
    }
    EXPECT_EQ(pieces.digest().low, xxh64Low32(data.data(), data.data() + length)) << length;
    // An unaligned start takes the same value.
    Bytes8 shifted(length + 3);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), shifted.begin() + 3);
    // Also asks for the digest a second time, so digest must leave the running state unchanged.
    EXPECT_EQ(xxh64Low32(shifted.data() + 3, shifted.data() + 3 + length), pieces.digest().low);
  }
}

}  // namespace
}  // namespace zvk::zstd
