// Differential tests: frames made by libzstd decode on both paths to exactly
// the bytes libzstd gives, and damaged frames fail alike on both paths.
#include "zstd/zstd_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "zstd/fast_scan.h"
#include "zstd/testing/reference.h"

namespace zvk::zstd {
namespace {

using testing::ByteVec;
using testing::CompressOptions;

struct Sample {
  const char* name;
  ByteVec bytes;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = {
      {"text", testing::textSample(150000)},     {"json", testing::jsonSample(90000)},
      {"binary", testing::binarySample(120000)}, {"random", testing::randomSample(70000)},
      {"runs", testing::runsSample(200000)},     {"tiny", testing::textSample(37)},
  };
  return all;
}

void expectSameFailure(ZstdDecoder& decoder, const ByteVec& input, bool mustFail);

// Decodes on both paths and checks each against the reference bytes.
void expectBothPaths(const ByteVec& frame, const ByteVec& expected, const ByteVec* dictionary = nullptr,
                     bool expectFast = true) {
  ZstdDecoder decoder = dictionary ? ZstdDecoder(*dictionary) : ZstdDecoder();
  EXPECT_EQ(decoder.decompress(frame, std::nullopt, DecodePath::careful), expected) << "careful path";
  EXPECT_EQ(fastOutputSize(frame).has_value(), expectFast);
  EXPECT_EQ(decoder.decompress(frame), expected) << "automatic path";
  // Again on the same decoder: the kept input copy and dictionary are reused.
  EXPECT_EQ(decoder.decompress(frame), expected) << "automatic path, second call";
}

TEST(ZstdDifferential, EveryLevelAndSampleDecodesLikeLibzstd) {
  for (const auto& sample : samples()) {
    for (int level : {1, 2, 3, 5, 7, 9, 12, 15, 17, 19, 22}) {
      // The slowest levels on the largest samples add little but time.
      if (level >= 17 && sample.bytes.size() > 100000) continue;
      SCOPED_TRACE(std::string(sample.name) + " level " + std::to_string(level));
      ByteVec frame = testing::compress(sample.bytes, {.level = level});
      ASSERT_EQ(testing::referenceDecode(frame), sample.bytes);
      expectBothPaths(frame, sample.bytes);
    }
  }
}

// Repeats of every period under 16, short and long, between random bytes:
// matches at those distances, copied word by word or as a stored pattern.
TEST(ZstdDifferential, ShortPeriodsOfEveryLength) {
  std::mt19937 rng(61);
  ByteVec input;
  for (std::size_t period = 1; period < 16; ++period) {
    for (std::size_t length : {9, 17, 31, 32, 33, 34, 47, 64, 65, 200, 4099}) {
      for (int i = 0; i < 24; ++i) input.push_back(static_cast<std::uint8_t>(rng()));
      const std::size_t start = input.size();
      for (std::size_t k = 0; k < length; ++k) input.push_back(input[start - period + k % period]);
    }
  }
  for (int level : {1, 19}) {
    SCOPED_TRACE("level " + std::to_string(level));
    expectBothPaths(testing::compress(input, {.level = level}), input);
  }
}

TEST(ZstdDifferential, ChecksumAndContentSizeFlags) {
  for (const auto& sample : samples()) {
    for (bool checksum : {false, true}) {
      for (bool contentSize : {false, true}) {
        SCOPED_TRACE(std::string(sample.name) + (checksum ? " checksum" : "") + (contentSize ? " size" : ""));
        ByteVec frame = testing::compress(sample.bytes, {.level = 4, .checksum = checksum, .contentSize = contentSize});
        expectBothPaths(frame, sample.bytes, nullptr, contentSize);
      }
    }
  }
}

TEST(ZstdDifferential, SmallWindowsAndLongInputs) {
  ByteVec big = testing::textSample(1500000, 9);
  ByteVec runs = testing::runsSample(600000, 11);
  for (int windowLog : {10, 11, 14, 17}) {
    SCOPED_TRACE("window log " + std::to_string(windowLog));
    for (bool contentSize : {false, true}) {
      ByteVec frame = testing::compress(big, {.level = 3, .contentSize = contentSize, .windowLog = windowLog});
      expectBothPaths(frame, big, nullptr, contentSize);
    }
    ByteVec frame = testing::compress(runs, {.level = 6, .checksum = true, .contentSize = false, .windowLog = windowLog});
    expectBothPaths(frame, runs, nullptr, false);
  }
  // Ultra level with its long window over a multi-megabyte input.
  ByteVec mixed = testing::jsonSample(2500000, 21);
  expectBothPaths(testing::compress(mixed, {.level = 22, .checksum = true}), mixed);
}

TEST(ZstdDifferential, SeveralFramesAndSkippableFrames) {
  const auto& s = samples();
  ByteVec input, expected;
  auto append = [](ByteVec& to, const ByteVec& from) { to.insert(to.end(), from.begin(), from.end()); };
  append(input, testing::skippableFrame(0, {1, 2, 3}));
  for (std::size_t i = 0; i < s.size(); ++i) {
    append(input, testing::compress(s[i].bytes, {.level = static_cast<int>(1 + 3 * i), .checksum = i % 2 == 0}));
    append(expected, s[i].bytes);
    append(input, testing::skippableFrame(static_cast<std::uint32_t>(i), ByteVec(i * 5, 0xAA)));
  }
  append(input, testing::skippableFrame(15, {}));
  ASSERT_EQ(testing::referenceDecode(input), expected);
  expectBothPaths(input, expected);

  // One frame without a content size sends the whole input down the careful path.
  append(input, testing::compress(s[0].bytes, {.contentSize = false}));
  append(expected, s[0].bytes);
  expectBothPaths(input, expected, nullptr, false);

  // Only skippable frames: empty output.
  ByteVec skips = testing::skippableFrame(3, {9, 9});
  append(skips, testing::skippableFrame(4, {}));
  expectBothPaths(skips, {});
}

// Incompressible stretches become raw blocks between compressed and RLE
// ones; the fast path copies raw payloads straight from the caller's bytes.
TEST(ZstdDifferential, RawBlocksAmongCompressedOnes) {
  ByteVec mixed;
  auto append = [](ByteVec& to, const ByteVec& from) { to.insert(to.end(), from.begin(), from.end()); };
  append(mixed, testing::textSample(40000, 31));
  append(mixed, testing::randomSample(300000, 32));
  append(mixed, testing::runsSample(60000, 33));
  append(mixed, testing::randomSample(300, 34));
  append(mixed, testing::textSample(1000, 35));
  ZstdDecoder decoder;
  std::mt19937 rng(5);
  for (int level : {1, 3, 19}) {
    SCOPED_TRACE("level " + std::to_string(level));
    ByteVec frame = testing::compress(mixed, {.level = level, .checksum = level == 3});
    ByteVec two = frame;
    append(two, testing::skippableFrame(2, ByteVec(40, 7)));
    append(two, frame);
    ByteVec twice = mixed;
    append(twice, mixed);
    expectBothPaths(frame, mixed);
    expectBothPaths(two, twice);
    for (int trial = 0; trial < 60; ++trial) {
      ByteVec bad = two;
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      expectSameFailure(decoder, bad, false);
    }
  }
}

// An answer decoded into the very vector that holds it, whether its storage
// has room for the output or must grow (which frees the input's storage).
TEST(ZstdDifferential, InputInsideTheOutputStorage) {
  ByteVec mixed = testing::randomSample(300000, 41);
  const ByteVec text = testing::textSample(100000, 42);
  mixed.insert(mixed.end(), text.begin(), text.end());
  // Unsized, the frame takes the general path, which writes straight into the vector too.
  for (bool sized : {true, false}) {
    const ByteVec frame = testing::compress(mixed, {.level = 3, .checksum = true, .contentSize = sized});
    for (bool roomy : {true, false}) {
      SCOPED_TRACE(std::string(sized ? "sized, " : "unsized, ") + (roomy ? "room for the output" : "storage must grow"));
      ByteVec buffer = frame;
      if (roomy) buffer.reserve(mixed.size() + 262144);
      ZstdDecoder decoder;
      decoder.decompressInto(buffer, buffer);
      EXPECT_EQ(buffer, mixed);
    }
  }
}

TEST(ZstdDifferential, TrainedAndRawDictionaries) {
  std::vector<ByteVec> pieces;
  for (std::uint32_t i = 0; i < 200; ++i) pieces.push_back(testing::jsonSample(600 + i % 400, 100 + i));
  ByteVec trained = testing::trainDictionary(pieces);
  ByteVec raw = testing::jsonSample(20000, 77);
  std::vector<ByteVec> inputs = {testing::jsonSample(700, 5000), testing::jsonSample(50000, 5001),
                                 testing::jsonSample(300000, 5002), ByteVec(raw.end() - 5000, raw.end())};
  for (const auto& input : inputs) {
    for (int level : {1, 3, 9, 19}) {
      SCOPED_TRACE("size " + std::to_string(input.size()) + " level " + std::to_string(level));
      ByteVec frame = testing::compress(input, {.level = level, .checksum = true, .dictionary = &trained});
      ASSERT_EQ(testing::referenceDecode(frame, &trained), input);
      expectBothPaths(frame, input, &trained);
      // The second frame's dictionary matches must not read the first
      // frame's output, which lies where the dictionary content would.
      ByteVec twice = frame, both = input;
      twice.insert(twice.end(), frame.begin(), frame.end());
      both.insert(both.end(), input.begin(), input.end());
      expectBothPaths(twice, both, &trained);
      ByteVec rawFrame = testing::compress(input, {.level = level, .dictionary = &raw, .rawDictionary = true});
      ASSERT_EQ(testing::referenceDecode(rawFrame, &raw, true), input);
      expectBothPaths(rawFrame, input, &raw);
      ByteVec unsized = testing::compress(input, {.level = level, .contentSize = false, .dictionary = &trained});
      expectBothPaths(unsized, input, &trained, false);
    }
  }
}

TEST(ZstdDifferential, OneDecoderAcrossManyCalls) {
  // Kept state (input copy, resolved tables, literal scratch, output buffer)
  // must never leak from one call into the next.
  std::vector<ByteVec> pieces;
  for (std::uint32_t i = 0; i < 120; ++i) pieces.push_back(testing::jsonSample(700, 600 + i));
  ByteVec trained = testing::trainDictionary(pieces, 6000);
  std::vector<std::pair<ByteVec, ByteVec>> cases;  // frame, expected
  for (std::uint32_t i = 0; i < 12; ++i) {
    ByteVec input = i % 3 == 0 ? testing::jsonSample(3000 + 5000 * i, 700 + i)
                    : i % 3 == 1 ? testing::textSample(400000 - 30000 * i, 800 + i)
                                 : testing::binarySample(20000 * i, 900 + i);
    // Every fourth without a content size, for the general path's reuse of the vector.
    cases.emplace_back(testing::compress(input, {.level = static_cast<int>(1 + i * 3 % 19), .contentSize = i % 4 != 3,
                                                 .dictionary = &trained}),
                       input);
  }
  ZstdDecoder decoder(trained);
  ByteVec reused;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& [frame, expected] = cases[round == 0 ? i : cases.size() - 1 - i];
      ASSERT_EQ(decoder.decompress(frame), expected);
      decoder.decompressInto(frame, reused);
      ASSERT_EQ(reused, expected);
    }
  }
}

TEST(ZstdDifferential, DictionaryIdIsChecked) {
  std::vector<ByteVec> pieces;
  for (std::uint32_t i = 0; i < 100; ++i) pieces.push_back(testing::textSample(800, 300 + i));
  ByteVec trained = testing::trainDictionary(pieces, 4096);
  ByteVec frame = testing::compress(testing::textSample(3000, 9), {.dictionary = &trained});
  const std::uint32_t id = trained[4] | trained[5] << 8 | trained[6] << 16 | static_cast<std::uint32_t>(trained[7]) << 24;
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    try {
      ZstdDecoder().decompress(frame, std::nullopt, path);
      FAIL() << "decoded without its dictionary";
    } catch (const ZstdException& e) {
      EXPECT_EQ(e.code(), ZstdErrorCode::dictionaryRequired);
      EXPECT_EQ(e.message(), "frame requires dictionary " + std::to_string(id));
    }
    try {
      ZstdDecoder(ByteVec{1, 2, 3, 4, 5}).decompress(frame, std::nullopt, path);
      FAIL() << "decoded with a raw-content dictionary";
    } catch (const ZstdException& e) {
      EXPECT_EQ(e.code(), ZstdErrorCode::dictionaryMismatch);
      EXPECT_EQ(e.message(), "frame dictionary " + std::to_string(id) + " does not match the provided dictionary 0");
    }
  }
}

// Both paths on damaged input: each raises a ZstdException (never crashes,
// never reads out of bounds under the sanitizers), and the two agree.
void expectSameFailure(ZstdDecoder& decoder, const ByteVec& input, bool mustFail) {
  // The header scan refuses an oversized declared total before any frame is
  // decoded, so there the two paths may name different faults.
  bool scanRefuses = false;
  try {
    fastOutputSize(input);
  } catch (const ZstdException& e) {
    EXPECT_EQ(e.code(), ZstdErrorCode::outputTooLarge);
    scanRefuses = true;
  }
  std::optional<ZstdException> careful, fast;
  ByteVec carefulOut, fastOut;
  try {
    carefulOut = decoder.decompress(input, std::nullopt, DecodePath::careful);
  } catch (const ZstdException& e) {
    careful = e;
  }
  try {
    fastOut = decoder.decompress(input);
  } catch (const ZstdException& e) {
    fast = e;
  }
  if (mustFail) {
    ASSERT_TRUE(careful.has_value());
  }
  ASSERT_EQ(careful.has_value(), fast.has_value()) << (careful ? careful->what() : fast->what());
  if (careful && !scanRefuses) {
    EXPECT_EQ(careful->code(), fast->code()) << careful->what() << " | " << fast->what();
    EXPECT_EQ(careful->message(), fast->message());
  } else if (!careful) {
    EXPECT_EQ(carefulOut, fastOut);
  }
}

TEST(ZstdDamagedInput, TruncatedFramesFailOnBothPaths) {
  ZstdDecoder decoder;
  for (const auto& sample : samples()) {
    for (bool checksum : {false, true}) {
      ByteVec frame = testing::compress(ByteVec(sample.bytes.begin(), sample.bytes.begin() + std::min<std::size_t>(sample.bytes.size(), 20000)),
                                        {.level = 5, .checksum = checksum});
      const std::size_t step = std::max<std::size_t>(1, frame.size() / 150);
      for (std::size_t cut = 1; cut < frame.size(); cut += step) {
        SCOPED_TRACE(std::string(sample.name) + " cut at " + std::to_string(cut));
        expectSameFailure(decoder, ByteVec(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)), true);
      }
    }
  }
}

TEST(ZstdDamagedInput, CorruptedFramesFailOnBothPaths) {
  std::mt19937 rng(42);
  ZstdDecoder decoder;
  std::vector<std::uint8_t> pieces;
  for (const auto& sample : samples()) {
    ByteVec input(sample.bytes.begin(), sample.bytes.begin() + std::min<std::size_t>(sample.bytes.size(), 30000));
    for (int level : {1, 7, 19}) {
      ByteVec frame = testing::compress(input, {.level = level, .checksum = true});
      for (int trial = 0; trial < 120; ++trial) {
        ByteVec bad = frame;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        SCOPED_TRACE(std::string(sample.name) + " level " + std::to_string(level) + " trial " + std::to_string(trial));
        // A flip may land in an unused bit and still give the same bytes; otherwise the checksum catches it.
        expectSameFailure(decoder, bad, false);
      }
    }
  }
}

TEST(ZstdDamagedInput, CorruptedFramesWithDictionary) {
  std::vector<ByteVec> pieces;
  for (std::uint32_t i = 0; i < 150; ++i) pieces.push_back(testing::jsonSample(700, 900 + i));
  ByteVec trained = testing::trainDictionary(pieces, 6000);
  ByteVec frame = testing::compress(testing::jsonSample(9000, 17), {.level = 6, .dictionary = &trained});
  std::mt19937 rng(7);
  ZstdDecoder decoder(trained);
  for (int trial = 0; trial < 300; ++trial) {
    ByteVec bad = frame;
    bad[6 + rng() % (bad.size() - 6)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    expectSameFailure(decoder, bad, false);
  }
  // A damaged dictionary fails too, on both paths.
  for (int trial = 0; trial < 100; ++trial) {
    ByteVec badDict = trained;
    badDict[8 + rng() % 200] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    ZstdDecoder damaged(badDict);
    expectSameFailure(damaged, frame, false);
  }
}

}  // namespace
}  // namespace zvk::zstd
