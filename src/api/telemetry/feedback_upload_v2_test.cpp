/*
 * Checks each protocol operation alone, with no service or network. Noise images go through the
 * shrinking under chosen limits, and literal JSON through the parsers. Sizes that depend on the
 * JPEG encoder are not written down but computed with the same encoder inside the test, so the
 * expectations follow it.
 */
#include "api/telemetry/feedback_upload_v2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "api/image/image_codec.h"
#include "api/global_data/quick_connect_account.h"
#include "core/crypto/digest.h"

namespace zvk::api {
namespace {

using core::crypto::Bytes;

// Noise keeps encoded sizes large and close to the pixel count; the seed makes them repeatable.
RgbImage noise(int width, int height, unsigned seed) {
  RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

// A PNG of noise (incompressible), padded after its end chunk to exactly size
// bytes; decoders stop at the end chunk.
Bytes pngOfSize(std::size_t size) {
  // 560 * 560 * 3 is 940,800 bytes, which leaves room below the 1,048,576 limit for padding. The
  // check that follows matters because resize() would otherwise cut the file short.
  Bytes png = encodePng(noise(560, 560, 7));
  EXPECT_LT(png.size(), size);
  png.resize(size, 0);
  return png;
}

TEST(FeedbackUploadV2Test, ShrinksOnlyImagesAboveTheLimit) {
  const Bytes atLimit = pngOfSize(FeedbackUploadV2::kMaxBytes);
  // Proves that the padded file still decodes, so it comes back unchanged because of its size and
  // not because decoding failed.
  ASSERT_TRUE(decodeImage(atLimit, FeedbackUploadV2::kMaxDecodedPixels));
  EXPECT_EQ(FeedbackUploadV2::compressUnderMaxBytes(atLimit), atLimit);

  // A single byte over the limit is enough to trigger re-encoding, which pins the limit as
  // inclusive.
  const Bytes above = pngOfSize(FeedbackUploadV2::kMaxBytes + 1);
  const Bytes shrunk = FeedbackUploadV2::compressUnderMaxBytes(above);
  EXPECT_LE(shrunk.size(), FeedbackUploadV2::kMaxBytes);
  // The first quality that fits wins: here the full-size image at 85.
  const auto decoded = decodeImage(above, FeedbackUploadV2::kMaxDecodedPixels);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(shrunk, encodeJpeg(*decoded, 85));

  // Bytes that are no image stay as they are, however large.
  const Bytes garbage(FeedbackUploadV2::kMaxBytes * 2, 0x5a);
  EXPECT_EQ(FeedbackUploadV2::compressUnderMaxBytes(garbage), garbage);
}

TEST(FeedbackUploadV2Test, ScalesDownWhenNoQualityFitsAndFallsBackToTheSmallestTry) {
  const Bytes png = encodePng(noise(200, 150, 3));
  // Too big at every full-size quality: a smaller scale must fit.
  const std::size_t lowest = encodeJpeg(*decodeImage(png, 1 << 20), 25).size();
  const Bytes scaled = FeedbackUploadV2::compressUnderMaxBytes(png, lowest - 1);
  EXPECT_LE(scaled.size(), lowest - 1);
  const auto smaller = decodeImage(scaled, 1 << 20);
  ASSERT_TRUE(smaller);
  bool oneOfTheScales = false;
  double factor = 1;
  // Which scale fits first depends on the encoder, so any of the eleven is accepted. The factor is
  // built by repeated multiplication and rounded with lround, as in the code under test, to give
  // the same sizes.
  for (int step = 1; step <= 11; ++step) {
    factor *= 0.85;
    oneOfTheScales |= smaller->width == std::lround(200 * factor) && smaller->height == std::lround(150 * factor);
  }
  EXPECT_TRUE(oneOfTheScales) << smaller->width << "x" << smaller->height;

  // Nothing can fit: the smallest encoding of all, from the smallest scale
  // (0.85^11 of the size, rounded) at the lowest quality.
  const Bytes best = FeedbackUploadV2::compressUnderMaxBytes(png, 10);
  // No JPEG fits in 10 bytes, so the result is larger than the limit: callers get a best effort,
  // not a guaranteed size.
  EXPECT_GT(best.size(), 10u);
  const auto tiny = decodeImage(best, 1 << 20);
  ASSERT_TRUE(tiny);
  // 0.85^11 is about 0.1673: 200 * 0.1673 = 33.5 falls just short of the half and gives 33, and
  // 150 * 0.1673 = 25.1 gives 25.
  EXPECT_EQ(tiny->width, 33);
  EXPECT_EQ(tiny->height, 25);
}

TEST(FeedbackUploadV2Test, LeavesImagesWithTooManyPixelsUndecoded) {
  const Bytes png = encodePng(noise(4, 4, 1));
  // 4 x 4 is 16 pixels, so a limit of 16 passes and 15 does not: the pixel limit is inclusive as
  // well.
  EXPECT_TRUE(decodeImage(png, 16));
  EXPECT_EQ(decodeImage(png, 15), std::nullopt);
  // A header claiming 20000 x 20000 pixels is passed on as it is.
  Bytes forged = png;
  // Width and height as PNG stores them, two big-endian 32-bit numbers from offset 16 on. 0x4e20
  // is 20000, and 20000 * 20000 is ten times kMaxDecodedPixels.
  const std::uint8_t huge[] = {0x00, 0x00, 0x4e, 0x20, 0x00, 0x00, 0x4e, 0x20};
  std::copy(std::begin(huge), std::end(huge), forged.begin() + 16);
  // Pads the tiny file above the byte limit; below it the input would be returned before its
  // header was looked at.
  forged.resize(FeedbackUploadV2::kMaxBytes + 100, 0);
  EXPECT_EQ(FeedbackUploadV2::compressUnderMaxBytes(forged), forged);
}

TEST(FeedbackUploadV2Test, DigestTicketAndUploadUrl) {
  const std::string text = "abc";
  const auto digest = FeedbackUploadV2::digestBytes(core::crypto::asBytes(text));
  EXPECT_EQ(digest.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest.length, 3);
  // Comparing the dumped text pins the order of the keys too: sha256 comes before length, as they
  // were inserted and not sorted.
  EXPECT_EQ(FeedbackUploadV2::buildTicketParams(3, digest.sha256).dump(),
            R"({"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","length":3})");

  // Trailing slashes of the root are folded into one, while a path in the root is kept, as the
  // next line shows.
  EXPECT_EQ(FeedbackUploadV2::buildUploadUrl("https://api.example.com//"), "https://api.example.com/e/v2u");
  EXPECT_EQ(FeedbackUploadV2::buildUploadUrl("https://api.example.com/x"), "https://api.example.com/x/e/v2u");
  EXPECT_FALSE(QuickConnectAccount::isRefreshing());
}

TEST(FeedbackUploadV2Test, ParsesTicketsAcknowledgementsAndResults) {
  const std::pair<const char*, std::optional<std::string>> tickets[] = {
      {R"({"data": {"ticket": "t1"}, "ticket": "old"})", "t1"},
      {R"({"data": {"ticket": ""}, "ticket": "old"})", std::nullopt},
      {R"({"data": {"ticket": null}, "ticket": "old"})", "old"},
      {R"({"data": [1], "ticket": 42})", "42"},
      {R"({"data": {}, "ticket": ""})", std::nullopt},
      {R"({"code": 0})", std::nullopt},
      {R"([1, 2])", std::nullopt},
  };
  // The text is printed on failure, since the loop would not show which row failed.
  for (const auto& [text, expected] : tickets) EXPECT_EQ(FeedbackUploadV2::parseTicket(Json::parse(text)), expected) << text;

  // Only the first byte decides; what follows 0x10 is ignored, and an empty body is a refusal.
  const std::pair<Bytes, bool> acks[] = {{{0x10, 0x00}, true}, {{0x10}, true}, {{0x11}, false}, {{}, false}};
  for (const auto& [body, accepted] : acks) EXPECT_EQ(FeedbackUploadV2::isUploadAccepted(body), accepted);

  struct Case {
    const char* answer;
    std::optional<std::string> status;
    std::optional<std::string> url;
  };
  // A missing status in a row means that the whole result is expected to be absent, even if a URL
  // was given. The last row shows that "status" is read under "data" only, unlike the ticket with
  // its top-level fallback.
  const Case results[] = {
      {R"({"data": {"status": "done", "url": "https://i/x.jpg"}})", "done", "https://i/x.jpg"},
      {R"({"data": {"status": "done", "url": ""}})", "done", std::nullopt},
      {R"({"data": {"status": "pending", "url": null}})", "pending", std::nullopt},
      {R"({"data": {"status": 7}})", "7", std::nullopt},
      {R"({"data": {"status": "", "url": "https://i/x.jpg"}})", std::nullopt, std::nullopt},
      {R"({"data": {"status": null}})", std::nullopt, std::nullopt},
      {R"({"data": ["done"]})", std::nullopt, std::nullopt},
      {R"({"status": "done"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : results) {
    const auto parsed = FeedbackUploadV2::parseUploadResult(Json::parse(c.answer));
    // Presence is compared first, and fatally, so that the lines below never dereference an empty
    // optional.
    ASSERT_EQ(parsed.has_value(), c.status.has_value()) << c.answer;
    if (!parsed) continue;
    EXPECT_EQ(parsed->status, *c.status) << c.answer;
    EXPECT_EQ(parsed->url, c.url) << c.answer;
  }
}

}  // namespace
}  // namespace zvk::api
