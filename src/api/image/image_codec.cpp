#include "api/image/image_codec.h"

#include <limits>
#include <memory>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

namespace zvk::api {

namespace {

constexpr int kChannels = 3;

void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<core::crypto::Bytes*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool fits(const RgbImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * kChannels;
}

}  // namespace

std::optional<RgbImage> decodeImage(core::crypto::ByteView bytes, std::int64_t maxPixels) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const auto length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The header alone tells the size: a hostile image must not make us
  // allocate for pixels it merely claims to have.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return std::nullopt;
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > maxPixels) return std::nullopt;
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, kChannels), stbi_image_free);
  if (!pixels || static_cast<std::int64_t>(width) * height > maxPixels) return std::nullopt;
  RgbImage image{width, height, {}};
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels;
  image.pixels.assign(pixels.get(), pixels.get() + size);
  return image;
}

core::crypto::Bytes encodeJpeg(const RgbImage& image, int quality) {
  core::crypto::Bytes out;
  if (!fits(image)) return out;
  if (!stbi_write_jpg_to_func(appendTo, &out, image.width, image.height, kChannels, image.pixels.data(), quality)) {
    out.clear();
  }
  return out;
}

core::crypto::Bytes encodePng(const RgbImage& image) {
  core::crypto::Bytes out;
  if (!fits(image)) return out;
  if (!stbi_write_png_to_func(appendTo, &out, image.width, image.height, kChannels, image.pixels.data(),
                              image.width * kChannels)) {
    out.clear();
  }
  return out;
}

RgbImage resizeImage(const RgbImage& image, int width, int height) {
  RgbImage out{width, height, {}};
  if (!fits(image) || width < 1 || height < 1) return RgbImage{};
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels);
  if (!stbir_resize_uint8(image.pixels.data(), image.width, image.height, 0, out.pixels.data(), width, height, 0,
                          kChannels)) {
    return RgbImage{};
  }
  return out;
}

}  // namespace zvk::api
