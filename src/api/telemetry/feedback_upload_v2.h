// The feedback image ticket protocol as pure operations: shrinking an image
// under the upload limit, its digest, the ticket request, the upload URL and
// the parsing of the ticket, the upload acknowledgement and the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/bytes.h"
#include "core/util/json.h"

namespace zvk::api {

struct FeedbackImageDigest {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::int64_t length = 0;
};

struct FeedbackUploadResult {
  std::string status;              // never empty
  std::optional<std::string> url;  // absent when the answer has none
};

class FeedbackUploadV2 {
 public:
  static constexpr std::size_t kMaxBytes = 1048576;  // inclusive
  // Larger images are passed on as they are rather than decoded.
  static constexpr std::int64_t kMaxDecodedPixels = 40'000'000;

  // The bytes to upload: the input itself when it is within maxBytes or is no
  // image we can decode, else the first JPEG re-encoding that fits (lower
  // qualities, then smaller scales), else the smallest encoding tried.
  static core::crypto::Bytes compressUnderMaxBytes(core::crypto::ByteView bytes, std::size_t maxBytes = kMaxBytes);
  static FeedbackImageDigest digestBytes(core::crypto::ByteView bytes);
  static Json buildTicketParams(std::int64_t length, const std::string& sha256);
  static std::optional<std::string> parseTicket(const Json& answer);
  static std::string buildUploadUrl(std::string_view apiRoot);
  static bool isUploadAccepted(core::crypto::ByteView body);
  static std::optional<FeedbackUploadResult> parseUploadResult(const Json& answer);
};

}  // namespace zvk::api
