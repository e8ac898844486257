// The ticket upload of one feedback image, as the feedback screen runs it:
// shrink, ask for a ticket, send the bytes to the root's "/e/v2u", poll for
// the stored image's URL.
#pragma once

#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/crypto/bytes.h"

namespace zvk::api {

class FeedbackImageUpload {
 public:
  static constexpr int kMaxPolls = 5;
  static constexpr std::int64_t kPollIntervalMs = 1000;

  // The image's URL, or nothing when any step fails (each failure is logged
  // under the feedback screen's tag). Never throws.
  static Task<std::optional<std::string>> upload(core::crypto::Bytes bytes, std::optional<std::string> fileName);

  // The plain road, where no sealed transport runs: a multipart POST of the
  // file ("image_file") to the root's "/upload/image", https roots only (the
  // screenshot travels outside the sealed channels). The stored image's URL
  // ("origin"), or nothing; the service's message is toasted. Never throws.
  static Task<std::optional<std::string>> uploadPlain(core::crypto::Bytes bytes, std::string fileName);

  // "image.jpg" for a missing or empty name; else the name without its last
  // extension (a leading dot does not start one) followed by ".jpg".
  static std::string jpgFileName(const std::optional<std::string>& name);
};

}  // namespace zvk::api
