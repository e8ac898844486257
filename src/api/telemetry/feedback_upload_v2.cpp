/*
 * The stateless steps of the ticket upload: fit an image under the byte limit, describe it for the
 * ticket request, and read the answers that come back. Shrinking has to come before digesting,
 * because the ticket is bound to the digest and length of the bytes actually sent. The parsers
 * give nothing for a JSON shape they cannot use, so a caller has a single failure case to handle.
 */
#include "api/telemetry/feedback_upload_v2.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "api/image/image_codec.h"
#include "api/request/url.h"
#include "core/crypto/digest.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

using core::crypto::Bytes;

// Ordered from best to worst, since the search stops at the first fit; sorting them otherwise
// would cost quality.
constexpr std::array kFullSizeQualities = {85, 75, 65, 55, 45, 35, 25};
constexpr std::array kScaledQualities = {75, 65, 55, 45, 35, 25};
constexpr double kScaleStep = 0.85;
// Eleven scales are tried, as 0.85^11 is about 0.167 and 0.85^12 about 0.142. With 7 full-size and
// 11 * 6 scaled tries, an image is encoded at most 73 times.
constexpr double kSmallestScale = 0.15;

// Keeps the smallest encoding so far; true when the new one fits.
bool tryEncoding(const RgbImage& image, int quality, std::size_t maxBytes, Bytes& best) {
  Bytes encoded = encodeJpeg(image, quality);
  if (encoded.empty()) return false;
  // Must be read before the move below empties encoded. When it is true, best ends up as this very
  // encoding: the earlier tries were all above maxBytes, so this one is smaller.
  const bool fitsLimit = encoded.size() <= maxBytes;
  if (best.empty() || encoded.size() < best.size()) best = std::move(encoded);
  return fitsLimit;
}

int scaled(int size, double factor) {
  const auto value = static_cast<int>(std::lround(size * factor));
  // Keeps a side from vanishing: 2 * 0.167 rounds to 0 and becomes 1. The size must be at least 1,
  // or the clamp's bounds would cross.
  return std::clamp(value, 1, size);
}

// The entry's value as text, nullopt when it is absent or null.
std::optional<std::string> textAt(const Json& map, const char* key) {
  if (!map.is_object()) return std::nullopt;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  return core::field::textOf(*it);
}

}  // namespace

Bytes FeedbackUploadV2::compressUnderMaxBytes(core::crypto::ByteView bytes, std::size_t maxBytes) {
  const auto unchanged = [&] { return Bytes(bytes.begin(), bytes.end()); };
  if (bytes.size() <= maxBytes) return unchanged();
  const auto decoded = decodeImage(bytes, kMaxDecodedPixels);
  if (!decoded) return unchanged();

  Bytes best;
  for (const int quality : kFullSizeQualities) {
    if (tryEncoding(*decoded, quality, maxBytes, best)) return best;
  }
  for (double factor = kScaleStep; factor >= kSmallestScale; factor *= kScaleStep) {
    // Each scale starts from the full-size image, not from the previous smaller one, so resampling
    // losses do not add up.
    const RgbImage smaller = resizeImage(*decoded, scaled(decoded->width, factor), scaled(decoded->height, factor));
    if (smaller.pixels.empty()) continue;
    for (const int quality : kScaledQualities) {
      if (tryEncoding(smaller, quality, maxBytes, best)) return best;
    }
  }
  // Nothing fits: the smallest try, or the input when no encoding succeeded.
  return best.empty() ? unchanged() : best;
}

FeedbackImageDigest FeedbackUploadV2::digestBytes(core::crypto::ByteView bytes) {
  return {core::crypto::toHex(core::crypto::sha256(bytes)), static_cast<std::int64_t>(bytes.size())};
}

Json FeedbackUploadV2::buildTicketParams(std::int64_t length, const std::string& sha256) {
  return Json{{"sha256", sha256}, {"length", length}};
}

std::optional<std::string> FeedbackUploadV2::parseTicket(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  if (const auto data = answer.find("data"); data != answer.end() && data->is_object()) {
    if (auto ticket = textAt(*data, "ticket")) {
      // An empty ticket under "data" is final; only a missing or null one falls back to the
      // top-level "ticket".
      if (ticket->empty()) return std::nullopt;
      return ticket;
    }
  }
  auto ticket = textAt(answer, "ticket");
  if (!ticket || ticket->empty()) return std::nullopt;
  return ticket;
}

std::string FeedbackUploadV2::buildUploadUrl(std::string_view apiRoot) { return joinUrl(apiRoot, "/e/v2u"); }

bool FeedbackUploadV2::isUploadAccepted(core::crypto::ByteView body) { return !body.empty() && body[0] == 0x10; }

std::optional<FeedbackUploadResult> FeedbackUploadV2::parseUploadResult(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto data = answer.find("data");
  if (data == answer.end() || !data->is_object()) return std::nullopt;
  auto status = textAt(*data, "status");
  if (!status || status->empty()) return std::nullopt;
  auto url = textAt(*data, "url");
  // An empty URL becomes an absent one, so callers need only one test.
  if (url && url->empty()) url.reset();
  return FeedbackUploadResult{std::move(*status), std::move(url)};
}

}  // namespace zvk::api
