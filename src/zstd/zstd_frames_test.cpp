// Hand-made frames: the frame layer, blocks, literals and sequences with
// their error codes, messages and offsets, on both paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zstd/common/xxh64.h"
#include "zstd/fast_scan.h"
#include "zstd/zstd_decoder.h"

namespace zvk::zstd {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

void append(Bytes8& to, const Bytes8& from) { to.insert(to.end(), from.begin(), from.end()); }

// Writes the low n bytes of v, least significant first, and drops higher bits: 0x0102 with n = 2
// becomes 02 01. n may be at most 8, the width of v.
void appendLe(Bytes8& to, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes8 magic() { return {0x28, 0xB5, 0x2F, 0xFD}; }

// Single-segment header: the window is the content size.
Bytes8 singleSegment(std::uint64_t contentSize, bool checksum = false, std::uint32_t dictId = 0) {
  Bytes8 h = magic();
  // Descriptor bits: 0x20 marks a single segment, so no window byte follows, 0x04 announces a
  // checksum and 0x01 a one-byte dictionary id. The checksum itself has to be appended by the
  // test.
  std::uint8_t descriptor = 0x20 | (checksum ? 0x04 : 0) | (dictId ? 0x01 : 0);
  // The content size takes the smallest of three field widths. The two-byte form stores the size
  // minus 256, so it reaches 65791; a size of 300 is stored as 44, in bytes 2C 00.
  int fcsBytes = contentSize < 256 ? 1 : contentSize < 65792 ? 2 : 4;
  descriptor |= fcsBytes == 1 ? 0 : fcsBytes == 2 ? 0x40 : 0x80;
  h.push_back(descriptor);
  // The id is written as one byte, so it must be 1 to 255; 0 stands for no id. It has to come
  // before the content size. With a one-byte size the header is 6 bytes long, or 7 with an id,
  // which the expected offsets below build on.
  if (dictId) h.push_back(static_cast<std::uint8_t>(dictId));
  appendLe(h, fcsBytes == 2 ? contentSize - 256 : contentSize, fcsBytes);
  return h;
}

// Header with a 1 KiB window and a 4-byte content size.
Bytes8 sized(std::uint64_t contentSize) {
  // This header is 10 bytes long, so the first block header sits at offset 10 and that block's
  // content at 13.
  Bytes8 h = magic();
  append(h, {0x80, 0x00});
  appendLe(h, contentSize, 4);
  return h;
}

// Header with a window descriptor and no content size.
Bytes8 windowed(std::uint8_t windowDescriptor, bool checksum = false) {
  // This header is 6 bytes long: the first block header is at offset 6 and its content at 9.
  Bytes8 h = magic();
  h.push_back(checksum ? 0x04 : 0x00);
  h.push_back(windowDescriptor);
  return h;
}

// The three-byte block header holds the last flag in bit 0, the type in bits 1 and 2 and the size
// from bit 3. A last raw block of 5 bytes gives 1 + 40 = 41, bytes 29 00 00. The size is passed
// apart from the content because an RLE block states its output length but holds a single byte,
// and because some tests need a size that does not match.
Bytes8 block(bool last, int type, std::size_t size, const Bytes8& content) {
  Bytes8 b;
  appendLe(b, (last ? 1u : 0u) | static_cast<std::uint32_t>(type) << 1 | static_cast<std::uint32_t>(size) << 3, 3);
  append(b, content);
  return b;
}

Bytes8 rawBlock(bool last, const Bytes8& content) { return block(last, 0, content.size(), content); }
Bytes8 compressedBlock(bool last, const Bytes8& content) { return block(last, 2, content.size(), content); }

// Raw literals with a 1-byte header (fewer than 32 of them).
Bytes8 rawLiterals(const std::string& text) {
  // The low three bits stay 0, which selects raw literals with a one-byte header. Five characters
  // give 0x28; 32 would shift out of the byte, hence the limit.
  Bytes8 b{static_cast<std::uint8_t>(text.size() << 3)};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// A backward bit stream whose fields come out in the order given.
Bytes8 backwardStream(const std::vector<std::pair<std::uint64_t, int>>& fields) {
  // bits holds the stream in reading order. A backward reader starts at the highest set bit of the
  // last byte, so the marker must come first.
  std::vector<bool> bits{true};  // the padding marker
  for (auto [value, n] : fields) {
    // Each field is read from its highest bit down, so its bits are queued in that order.
    for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  }
  Bytes8 out((bits.size() + 7) / 8, 0);
  for (std::size_t k = 0; k < bits.size(); ++k) {
    // With the single field {1, 1} the queue is 1, 1 and the result is the byte 0x03. No fields at
    // all give 0x01, the marker alone; {0, 7} gives 0x80. Unused high bits of the last byte stay 0
    // and the reader skips them to find the marker.
    std::size_t bit = bits.size() - 1 - k;  // the first bit is the highest
    if (bits[k]) out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return out;
}

// One sequence section with RLE tables (no state bits): literal-length,
// offset and match-length codes, then the stream.
Bytes8 rleSequences(std::size_t count, int llCode, int ofCode, int mlCode, const Bytes8& stream) {
  // 0x54 sets mode 1, RLE, for all three code tables and leaves the two reserved low bits 0. Each
  // table then has one symbol, so every sequence in the section uses the same three codes and the
  // stream carries extra bits only. The count must stay below 128 to fit its one-byte form.
  Bytes8 b{static_cast<std::uint8_t>(count), 0x54, static_cast<std::uint8_t>(llCode), static_cast<std::uint8_t>(ofCode),
           static_cast<std::uint8_t>(mlCode)};
  append(b, stream);
  return b;
}

// code, message and offset mean something only when ok is false. An untouched code equals the
// first enumerator, invalidMagic, so it can't be used to tell success from failure.
struct Outcome {
  bool ok = false;
  Bytes8 bytes;
  ZstdErrorCode code{};
  std::string message;
  std::optional<std::size_t> offset;
};

Outcome run(const Bytes8& input, DecodePath path, const Bytes8& dictionary = {}) {
  Outcome o;
  try {
    // A fresh decoder for each run keeps one path's state out of the other's. With no limit given,
    // the decoder's own output cap applies.
    o.bytes = ZstdDecoder(dictionary).decompress(input, std::nullopt, path);
    o.ok = true;
  } catch (const ZstdException& e) {
    o.code = e.code();
    o.message = e.message();
    o.offset = e.offset();
  }
  return o;
}

void expectBytes(const Bytes8& input, const std::string& expected, const Bytes8& dictionary = {}) {
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    Outcome o = run(input, path, dictionary);
    // ASSERT leaves this helper at the first failing path, as the bytes of a failed run mean
    // nothing. The calling test goes on.
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), expected);
  }
}

void expectError(const Bytes8& input, ZstdErrorCode code, const std::string& message,
                 std::optional<std::size_t> offset = std::nullopt, const Bytes8& dictionary = {}) {
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    Outcome o = run(input, path, dictionary);
    ASSERT_FALSE(o.ok) << "decoded: " << std::string(o.bytes.begin(), o.bytes.end());
    EXPECT_EQ(o.code, code) << o.message;
    EXPECT_EQ(o.message, message);
    // The offset is compared as an optional: leaving the argument out demands an error without an
    // offset, it does not skip the check.
    EXPECT_EQ(o.offset, offset) << message;
  }
}

// The header is taken by value and grows into the whole frame. Block order and the last flag are
// up to the caller, which lets tests build frames that stop too early.
Bytes8 frame(Bytes8 header, const std::vector<Bytes8>& blocks) {
  for (const auto& b : blocks) append(header, b);
  return header;
}

TEST(ZstdException, TextForm) {
  // what() carries the prefix and the offset, while message() would return only the middle part.
  ZstdException with(ZstdErrorCode::checksumMismatch, "frame content checksum mismatch", 120);
  EXPECT_STREQ(with.what(), "ZstdException(checksumMismatch): frame content checksum mismatch at offset 120");
  ZstdException without(ZstdErrorCode::checksumMismatch, "frame content checksum mismatch");
  EXPECT_STREQ(without.what(), "ZstdException(checksumMismatch): frame content checksum mismatch");
  EXPECT_EQ(toString(ZstdErrorCode::invalidMagic), "ZstdErrorCode.invalidMagic");
}

TEST(ZstdFrames, InputLevelFaults) {
  const Bytes8 hello = frame(singleSegment(5), {rawBlock(true, {'h', 'e', 'l', 'l', 'o'})});
  expectBytes(hello, "hello");
  expectError({}, ZstdErrorCode::truncatedInput, "empty zstd input");
  // One to three bytes are too few for a magic number, so the input counts as truncated whatever
  // they hold. The offset is where the leftover starts: hello is 6 + 3 + 5 = 14 bytes.
  for (std::size_t extra = 1; extra <= 3; ++extra) {
    Bytes8 input = hello;
    input.insert(input.end(), extra, 0x28);
    expectError(input, ZstdErrorCode::truncatedInput, "truncated frame magic", hello.size());
  }
  Bytes8 junk = hello;
  // Four bytes are enough for a magic number, so the same place now reports a wrong one instead of
  // truncation.
  append(junk, {1, 2, 3, 4});
  expectError(junk, ZstdErrorCode::invalidMagic, "not a zstd frame magic", hello.size());
  // A skippable frame needs 8 header bytes, magic and length, and this one has 6. The error points
  // at the frame's start.
  expectError({0x50, 0x2A, 0x4D, 0x18, 1, 0}, ZstdErrorCode::truncatedInput, "truncated skippable frame header", 0);
  // The length field promises 3 payload bytes and 2 follow. The offset 8 is the first payload
  // byte, not the end of input.
  expectError({0x5F, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 1, 2}, ZstdErrorCode::truncatedInput,
              "truncated skippable frame payload", 8);
  // A negative limit is a caller's mistake and raises std::out_of_range. run does not catch that
  // type, so expectError can't be used here.
  EXPECT_THROW(ZstdDecoder().decompress(hello, -1), std::out_of_range);
  expectError(magic(), ZstdErrorCode::truncatedInput, "missing frame header descriptor");
}

TEST(ZstdFrames, HeaderFields) {
  Bytes8 header = magic();
  append(header, {0x00, 0x80});  // window 2^26: the largest accepted
  expectBytes(frame(header, {rawBlock(true, {'x'})}), "x");
  // Empty raw and RLE blocks, first in the frame: nothing written yet.
  expectBytes(frame(header, {rawBlock(false, {}), block(false, 1, 0, {'z'}), rawBlock(true, {'x'})}), "x");
  header = magic();
  // The top five bits give the exponent and the low three add eighths: 0x81 is 2^26 plus one
  // eighth of it, 67108864 + 8388608 = 75497472. That is the next step above the accepted 0x80.
  append(header, {0x00, 0x81});
  expectError(frame(header, {rawBlock(true, {'x'})}), ZstdErrorCode::windowTooLarge,
              "frame window 75497472 exceeds maxWindowSize 67108864", 4);
  header = magic();
  append(header, {0x08, 0x00});
  expectError(frame(header, {rawBlock(true, {'x'})}), ZstdErrorCode::reservedField, "frame header reserved bit is set", 4);
  header = magic();
  // 0x60 asks for a single segment with a two-byte content size, but one byte follows. The offset
  // names the descriptor, not the place where bytes run out.
  append(header, {0x60, 0x01});
  expectError(header, ZstdErrorCode::truncatedInput, "truncated frame header", 4);
  header = magic();
  append(header, {0xC0, 0x00});
  // 0x200000 shifted by 32 is 2^53, written in the eight-byte size field. The header alone is
  // enough to refuse it, so no block follows.
  appendLe(header, 0x0000000000200000ULL << 32, 8);
  expectError(header, ZstdErrorCode::outputTooLarge, "frame content size is not representable on all platforms", 4);
}

TEST(ZstdFrames, ContentSizeAndChecksum) {
  // The offset is the end of the frame: 6 header bytes, 3 of block header and 3 of content make
  // 12.
  expectError(frame(singleSegment(6), {rawBlock(true, {'a', 'b', 'c'})}), ZstdErrorCode::truncatedInput,
              "frame ended before its declared content size", 12);
  // The declared size 4 is passed inside the second block. The error names that block's end: 6 +
  // (3 + 3) + (3 + 2) = 17.
  expectError(frame(singleSegment(4), {rawBlock(false, {'a', 'b', 'c'}), rawBlock(true, {'d', 'e'})}),
              ZstdErrorCode::invalidFrameHeader, "frame produces more than its declared content size", 17);

  Bytes8 good = frame(singleSegment(5, true), {rawBlock(true, {'h', 'e', 'l', 'l', 'o'})});
  const std::uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
  // The checksum is the low 32 bits of the XXH64 of the decompressed content, stored little-endian
  // after the last block.
  appendLe(good, xxh64Low32(text, text + 5), 4);
  expectBytes(good, "hello");
  Bytes8 bad = good;
  // The last byte belongs to the stored checksum, so the content still decodes and only the
  // comparison fails. This error and the truncated one below both point at the first checksum
  // byte, 14.
  bad.back() ^= 1;
  expectError(bad, ZstdErrorCode::checksumMismatch, "frame content checksum mismatch", good.size() - 4);
  Bytes8 cut(good.begin(), good.end() - 2);
  expectError(cut, ZstdErrorCode::truncatedInput, "truncated frame checksum", good.size() - 4);
}

// A last block running far past the declared size ends in the same error
// and offset on both paths: the careful path finishes the block first, so a
// later fault in the block comes before the size check.
TEST(ZstdFrames, LastBlocksFarPastTheDeclaredSize) {
  Bytes8 rleLiterals;  // 200 copies of 'z', no sequences
  // Type 1 is RLE, the 1 at bit 2 selects the two-byte header, and the length starts at bit 4: 1 +
  // 4 + 3200 = 3205, bytes 85 0C.
  appendLe(rleLiterals, 1u | 1u << 2 | 200u << 4, 2);
  // The byte to repeat, then a sequence count of 0.
  append(rleLiterals, {'z', 0x00});
  Bytes8 longMatch = rawLiterals("a");  // then a match of 131 at distance 1
  // Match-length code 43 starts at 131 and reads 7 extra bits, here all 0. With the one literal
  // the block yields 132 bytes.
  append(longMatch, rleSequences(1, 1, 0, 43, backwardStream({{0, 7}})));
  // The same twice: the second sequence finds no literal left.
  Bytes8 thenNoLiterals = rawLiterals("a");
  append(thenNoLiterals, rleSequences(2, 1, 0, 43, backwardStream({{0, 7}, {0, 7}})));
  const struct {
    const char* name;
    Bytes8 block;
    ZstdErrorCode code;
    const char* message;
    bool atEnd;
  } cases[] = {
      {"raw", rawBlock(true, Bytes8(100, 'r')), ZstdErrorCode::invalidFrameHeader,
       "frame produces more than its declared content size", true},
      {"rle", block(true, 1, 100, {'q'}), ZstdErrorCode::invalidFrameHeader,
       "frame produces more than its declared content size", true},
      {"literals only", compressedBlock(true, rleLiterals), ZstdErrorCode::invalidFrameHeader,
       "frame produces more than its declared content size", true},
      {"long match", compressedBlock(true, longMatch), ZstdErrorCode::invalidFrameHeader,
       "frame produces more than its declared content size", true},
      {"a later fault in the block", compressedBlock(true, thenNoLiterals), ZstdErrorCode::invalidSequence,
       "sequence consumes more literals than available", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window of 1 KiB is larger than any of these outputs (100, 200 and 132 bytes), so the
    // block maximum does not interfere and the declared size of 4 is what they break.
    const Bytes8 input = frame(sized(4), {c.block});
    // The size error is placed at the end of the block, which is the end of the input here. The
    // sequence fault carries no offset.
    expectError(input, c.code, c.message, c.atEnd ? std::optional<std::size_t>(input.size()) : std::nullopt);
  }
}

TEST(ZstdFrames, OutputCap) {
  // 64 RLE blocks of 131072 bytes: exactly the 8 MiB cap.
  auto rleFrame = [](std::uint64_t declared, int blocks, bool sized) {
    Bytes8 f = magic();
    if (sized) {
      f.push_back(0x80);  // 4-byte content size, window descriptor follows
      f.push_back(0x58);  // window 2^21
      appendLe(f, declared, 4);
    } else {
      append(f, {0x00, 0x58});
    }
    // Each block costs 4 bytes of input and yields 131072 of output, so 64 blocks give 8388608.
    for (int i = 0; i < blocks; ++i) append(f, block(i + 1 == blocks, 1, 131072, {0x61}));
    return f;
  };
  Bytes8 full = rleFrame(8388608, 64, true);
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    Bytes8 out = ZstdDecoder().decompress(full, std::nullopt, path);
    ASSERT_EQ(out.size(), 8388608u);
    EXPECT_EQ(out.back(), 0x61);
  }
  Bytes8 over = full;
  // One more byte, declared by a second frame, takes the sum to 8388609. Both frames state their
  // sizes, so fastOutputSize can refuse the input from the sum.
  append(over, frame(singleSegment(1), {rawBlock(true, {'z'})}));
  EXPECT_THROW(fastOutputSize(over), ZstdException);
  try {
    ZstdDecoder().decompress(over);
    FAIL();
  } catch (const ZstdException& e) {
    EXPECT_EQ(e.code(), ZstdErrorCode::outputTooLarge);
    EXPECT_EQ(e.message(), "decompressed size 8388609 exceeds maxOutputSize 8388608");
    EXPECT_FALSE(e.offset());
  }
  // Without declared sizes the careful path's budget stops it, and a second
  // frame is quoted what the first one left.
  expectError(rleFrame(0, 65, false), ZstdErrorCode::outputTooLarge,
              "decompressed output exceeds maxOutputSize (8388608 bytes)");
  // The first frame uses 1000 bytes of the cap, so the second is quoted 8388608 - 1000 = 8387608.
  Bytes8 two = frame(windowed(0x00), {rawBlock(true, Bytes8(1000, 'q'))});
  append(two, rleFrame(0, 64, false));
  expectError(two, ZstdErrorCode::outputTooLarge, "decompressed output exceeds maxOutputSize (8387608 bytes)");
  // A smaller limit lowers the cap.
  EXPECT_THROW(ZstdDecoder().decompress(frame(singleSegment(5), {rawBlock(true, {'h', 'e', 'l', 'l', 'o'})}), 4),
               ZstdException);
}

TEST(ZstdFrames, BlockLimitsFollowTheWindow) {
  // The raw block is far larger than the 1 KiB window and is still accepted; the maximum tested
  // next applies to compressed blocks.
  Bytes8 big(100000, 'r');
  expectBytes(frame(windowed(0x00), {rawBlock(true, big)}), std::string(big.begin(), big.end()));
  // One byte over the 1 KiB maximum. The zeros are not a meaningful block, but the size is checked
  // before the content is parsed.
  Bytes8 content(1025, 0);
  expectError(frame(windowed(0x00), {compressedBlock(true, content)}), ZstdErrorCode::invalidBlockHeader,
              "compressed block is larger than the block maximum size", 6);
  expectError(frame(windowed(0x00), {block(true, 3, 4, {1, 2, 3, 4})}), ZstdErrorCode::invalidBlockHeader,
              "reserved block type", 6);
  expectError(frame(windowed(0x00), {compressedBlock(true, {0x00})}), ZstdErrorCode::invalidBlockHeader,
              "compressed block is too small");
  expectError(frame(windowed(0x00), {block(true, 0, 10, {1, 2})}), ZstdErrorCode::truncatedInput,
              "truncated raw block", 9);
  expectError(frame(windowed(0x00), {rawBlock(false, {1})}), ZstdErrorCode::truncatedInput, "truncated block header", 10);
}

TEST(ZstdFrames, DictionaryMatching) {
  // The header is 7 bytes long because of the id byte: magic, descriptor, id and a one-byte size.
  const Bytes8 named = frame(singleSegment(1, false, 7), {rawBlock(true, {'x'})});
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    // The two paths give different offsets here, so the test calls run itself instead of
    // expectError.
    Outcome o = run(named, path);
    EXPECT_EQ(o.code, ZstdErrorCode::dictionaryRequired);
    EXPECT_EQ(o.message, "frame requires dictionary 7");
    // The careful path names the header's end, the fast path its first byte.
    EXPECT_EQ(o.offset, path == DecodePath::careful ? 7u : 4u);
    // Bytes without the dictionary magic are raw content and have id 0, which can't match the 7 in
    // the frame.
    o = run(named, path, {1, 2, 3});
    EXPECT_EQ(o.code, ZstdErrorCode::dictionaryMismatch);
    EXPECT_EQ(o.message, "frame dictionary 7 does not match the provided dictionary 0");
  }
  // The first four bytes mark a formatted dictionary, so these 8 bytes are held to that format and
  // not used as raw content.
  Bytes8 formattedTooSmall = {0x37, 0xA4, 0x30, 0xEC, 1, 0, 0, 0};
  // This frame names no dictionary, yet decoding it still reports the bad one.
  const Bytes8 plain = frame(singleSegment(1), {rawBlock(true, {'x'})});
  expectError(plain, ZstdErrorCode::invalidFrameHeader, "formatted dictionary is too small", std::nullopt,
              formattedTooSmall);
  // Skippable frames alone never reach the dictionary on the fast path.
  Bytes8 skip = {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0};
  EXPECT_TRUE(ZstdDecoder(formattedTooSmall).decompress(skip).empty());
}

TEST(ZstdBlocks, LiteralsAndEmptySequenceSections) {
  Bytes8 lits = rawLiterals("hello");
  // A sequence count of 0 ends the section, and the block's output is its literals.
  lits.push_back(0x00);
  expectBytes(frame(sized(5), {compressedBlock(true, lits)}), "hello");
  Bytes8 extra = lits;
  extra.push_back(0x00);
  expectError(frame(sized(5), {compressedBlock(true, extra)}), ZstdErrorCode::invalidSequence,
              "extraneous data present in the sequences section");
  // Without the count byte the block ends right after its literals. Even a block with no sequences
  // needs that byte.
  expectError(frame(sized(5), {compressedBlock(true, rawLiterals("hello"))}), ZstdErrorCode::invalidSequence,
              "compressed block has no sequences section");
  // RLE literals: 4 copies of 'z'.
  expectBytes(frame(sized(4), {compressedBlock(true, {0x21, 'z', 0x00})}), "zzzz");
  // Treeless literals with no earlier table.
  expectError(frame(sized(4), {compressedBlock(true, {0x43, 0x80, 0x00, 0xAA, 0xBB, 0x00})}),
              ZstdErrorCode::invalidLiterals, "treeless literals block without a previous Huffman table");
}

// Four Huffman streams over a two-symbol tree (symbols 0 and 1, one bit each).
Bytes8 fourStreamLiterals(int type, const Bytes8& jump, const std::vector<Bytes8>& streams) {
  // The jump table holds the byte lengths of the first three streams, two bytes each. The fourth
  // length is whatever remains of the payload.
  Bytes8 payload = jump;
  for (const auto& s : streams) append(payload, s);
  // Type 2 brings its own tree; type 3, treeless, relies on the table of an earlier block.
  Bytes8 tree = type == 2 ? Bytes8{0x80, 0x10} : Bytes8{};
  std::uint32_t compressed = static_cast<std::uint32_t>(tree.size() + payload.size());
  Bytes8 b;
  // The three-byte header has the type in bits 0 and 1, the format for four streams at bit 2, the
  // output length 6 from bit 4 and the compressed length from bit 14. The compressed length counts
  // tree and jump table too: 2 + 6 + 4 = 12 for the first case below.
  appendLe(b, static_cast<std::uint32_t>(type) | 1u << 2 | 6u << 4 | compressed << 14, 3);
  append(b, tree);
  append(b, payload);
  return b;
}

TEST(ZstdBlocks, HuffmanLiterals) {
  const Bytes8 jump = {1, 0, 1, 0, 1, 0};
  // Six literals are split 2, 2, 2, 0. Below the marker bit, 0x06 holds 1 0, 0x05 holds 0 1 and
  // 0x07 holds 1 1; 0x01 is a marker with nothing after it, as the fourth stream has no symbols to
  // give.
  Bytes8 lits = fourStreamLiterals(2, jump, {{0x06}, {0x05}, {0x07}, {0x01}});
  lits.push_back(0x00);
  const std::string expected = {1, 0, 0, 1, 1, 1};
  // The second block reuses the first block's table.
  Bytes8 treeless = fourStreamLiterals(3, jump, {{0x06}, {0x05}, {0x07}, {0x01}});
  treeless.push_back(0x00);
  expectBytes(frame(sized(12), {compressedBlock(false, lits), compressedBlock(true, treeless)}),
              expected + expected);

  // 0x02 has one bit below its marker, although the fourth stream has nothing to decode.
  Bytes8 spare = fourStreamLiterals(2, jump, {{0x06}, {0x05}, {0x07}, {0x02}});
  spare.push_back(0x00);
  expectError(frame(sized(6), {compressedBlock(true, spare)}), ZstdErrorCode::invalidHuffmanTree,
              "non-empty Huffman stream for an empty literal run");
  // 0x0D carries three bits below the marker, but the first stream yields two one-bit symbols, so
  // a bit is left over.
  Bytes8 loose = fourStreamLiterals(2, jump, {{0x0D}, {0x05}, {0x07}, {0x01}});
  loose.push_back(0x00);
  expectError(frame(sized(6), {compressedBlock(true, loose)}), ZstdErrorCode::invalidHuffmanTree,
              "Huffman stream was not consumed exactly");
  // The third length is 2, so that stream takes the last byte as well and the fourth is left with
  // none, not even a marker.
  Bytes8 noFourth = fourStreamLiterals(2, {1, 0, 1, 0, 2, 0}, {{0x06}, {0x05}, {0x07, 0x01}});
  noFourth.push_back(0x00);
  expectError(frame(sized(6), {compressedBlock(true, noFourth)}), ZstdErrorCode::invalidLiterals,
              "invalid Huffman jump table");
}

TEST(ZstdSequences, RepeatOffsetsAndMatches) {
  // Literal 'a', then offset value 1 with literals: rep1 = 1, a run.
  Bytes8 run = rawLiterals("a");
  // Match-length code 0 means 3 bytes. Distance 1 repeats the literal just written, so the match
  // reads bytes it has itself produced.
  append(run, rleSequences(1, 1, 0, 0, backwardStream({})));
  expectBytes(frame(sized(4), {compressedBlock(true, run)}), "aaaa");

  // No literals before the match: offset value 1 means rep2 = 4, which here
  // reaches into a raw-content dictionary; the literal comes after.
  Bytes8 intoDict = rawLiterals("a");
  append(intoDict, rleSequences(1, 0, 0, 0, backwardStream({})));
  const Bytes8 dictionary = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  expectBytes(frame(sized(4), {compressedBlock(true, intoDict)}), "678a", dictionary);
  // The same frame without the dictionary has no byte before the match to copy from.
  expectError(frame(sized(4), {compressedBlock(true, intoDict)}), ZstdErrorCode::invalidSequence,
              "match offset exceeds the available history and dictionary");

  // Offset value 3 without literals: rep1 - 1 = 0.
  Bytes8 zero = rawLiterals("a");
  // Offset code 1 has base 2 and one extra bit; the bit 1 makes the value 3.
  append(zero, rleSequences(1, 0, 1, 0, backwardStream({{1, 1}})));
  expectError(frame(sized(4), {compressedBlock(true, zero)}), ZstdErrorCode::invalidSequence,
              "repeat offset resolved to a non-positive distance");

  Bytes8 spareBit = rawLiterals("a");
  // The byte 0x03 is a marker and one more bit, and these codes read no extra bits, so that bit
  // stays unread.
  append(spareBit, rleSequences(1, 1, 0, 0, {0x03}));
  expectError(frame(sized(4), {compressedBlock(true, spareBit)}), ZstdErrorCode::invalidSequence,
              "sequence bit stream was not consumed exactly");

  Bytes8 greedy = rawLiterals("a");
  // Literal-length code 5 asks for 5 literals and the block holds 1.
  append(greedy, rleSequences(1, 5, 0, 0, backwardStream({})));
  expectError(frame(sized(8), {compressedBlock(true, greedy)}), ZstdErrorCode::invalidSequence,
              "sequence consumes more literals than available");

  Bytes8 tooLong = rawLiterals("a");
  // Match-length code 20 means 23 bytes, so with the literal the block would yield 24, over the
  // maximum of 10.
  append(tooLong, rleSequences(1, 1, 0, 20, backwardStream({})));
  // A single-segment frame's window, and so its block maximum, is its size.
  expectError(frame(singleSegment(10), {compressedBlock(true, tooLong)}), ZstdErrorCode::invalidSequence,
              "block output exceeds the block maximum size");
}

TEST(ZstdSequences, WindowLimitsMatches) {
  Bytes8 history(2000);
  // Multiplying by 7 modulo 256 gives 256 different bytes before the pattern repeats, so a copy
  // from a slightly wrong distance shows in the output.
  for (std::size_t i = 0; i < history.size(); ++i) history[i] = static_cast<std::uint8_t>(i * 7);
  // Offset code 10 with extra bits e: distance 1024 + e - 3 + ... = 1021 + e.
  auto matchBack = [&](std::uint64_t extra) {
    Bytes8 seq = rawLiterals("");
    append(seq, rleSequences(1, 0, 10, 0, backwardStream({{extra, 10}})));
    // The raw block lays down 2000 bytes of history first, so a refused match is refused for the 1
    // KiB window and not for lack of data.
    return frame(windowed(0x00), {rawBlock(false, history), compressedBlock(true, seq)});
  };
  std::string expected(history.begin(), history.end());
  // Match-length code 0 copies 3 bytes, starting 1024 back from the end of the history.
  for (int i = 0; i < 3; ++i) expected.push_back(static_cast<char>(history[history.size() - 1024 + i]));
  // 1021 + 3 = 1024 is exactly the window and allowed; one more is refused.
  expectBytes(matchBack(3), expected);
  expectError(matchBack(4), ZstdErrorCode::invalidSequence, "match offset exceeds the frame window");
}

TEST(ZstdSequences, SectionHeaderFaults) {
  const Bytes8 lits = rawLiterals("a");
  auto withSection = [&](const Bytes8& section, std::uint64_t size = 100) {
    Bytes8 content = lits;
    append(content, section);
    return frame(sized(size), {compressedBlock(true, content)});
  };
  // 342 sequences need more than the 1 KiB block maximum.
  expectError(withSection({129, 86, 0x00, 0x01}), ZstdErrorCode::invalidSequence, "too many sequences for the block size");
  expectError(withSection({1}), ZstdErrorCode::truncatedInput, "missing sequence compression modes");
  // The offset is the modes byte: 10 of frame header, 3 of block header, 2 of literals and the
  // count byte.
  expectError(withSection({1, 0x01, 0x01}), ZstdErrorCode::reservedField,
              "sequence compression modes reserved bits are set", 16);
  // 0xFC sets all three tables to repeat mode, and this first block has no tables to repeat.
  expectError(withSection({1, 0xFC, 0x01}), ZstdErrorCode::invalidFseTable,
              "repeat mode without a previous sequence table");
  // 0x40 puts only the literal-length table in RLE mode. Its codes end at 35, so 36 is the first
  // bad one.
  expectError(withSection({1, 0x40, 36, 0x01}), ZstdErrorCode::invalidFseTable, "RLE sequence symbol out of range");
  // Mode 0 uses the predefined tables, which take no bytes, so the section ends where the bit
  // stream should begin.
  expectError(withSection({1, 0x00}), ZstdErrorCode::truncatedInput, "missing sequence bit stream");
  // A first byte of 0x80 or more announces a longer count, whose next byte is not there.
  expectError(withSection({0x80}), ZstdErrorCode::truncatedInput, "truncated sequences count");
  // A last byte of 0 has no marker bit, so a backward reader can't tell where the stream starts.
  expectError(withSection({1, 0x00, 0x00}), ZstdErrorCode::truncatedInput, "last back-reference bit stream byte is zero");
}

}  // namespace
}  // namespace zvk::zstd
