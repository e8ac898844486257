// Decoding, JPEG/PNG encoding and resizing of in-memory images (stb behind a
// small interface). Pixels are 8-bit RGB, rows packed.
#pragma once

#include <cstdint>
#include <optional>

#include "core/crypto/bytes.h"

namespace zvk::api {

struct RgbImage {
  int width = 0;
  int height = 0;
  core::crypto::Bytes pixels;  // width * height * 3
};

// nullopt when the bytes are no image stb can read, or when the image holds
// more than maxPixels pixels (checked from the header, before decoding).
std::optional<RgbImage> decodeImage(core::crypto::ByteView bytes, std::int64_t maxPixels);

// Empty on failure.
core::crypto::Bytes encodeJpeg(const RgbImage& image, int quality);
core::crypto::Bytes encodePng(const RgbImage& image);

// The image scaled to width x height; an empty image on failure.
RgbImage resizeImage(const RgbImage& image, int width, int height);

}  // namespace zvk::api
