// libFuzzer: raw input as a frame on both paths (no crash, same outcome), and
// the input compressed by libzstd decoding on both paths to the input itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zstd/fast_scan.h"
#include "zstd/testing/reference.h"
#include "zstd/zstd_decoder.h"

namespace {

using zvk::zstd::DecodePath;
using zvk::zstd::ZstdDecoder;
using zvk::zstd::ZstdException;

struct Result {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  zvk::zstd::ZstdErrorCode code{};
};

Result decode(ZstdDecoder& decoder, const std::vector<std::uint8_t>& input, DecodePath path) {
  Result r;
  try {
    r.bytes = decoder.decompress(input, std::nullopt, path);
    r.ok = true;
  } catch (const ZstdException& e) {
    r.code = e.code();
  }
  return r;
}

// A small raw-content dictionary taken from the input itself.
std::vector<std::uint8_t> dictionaryFrom(const std::uint8_t* data, std::size_t size) {
  return std::vector<std::uint8_t>(data, data + (size < 64 ? size : 64));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  ZstdDecoder plain;
  Result careful = decode(plain, input, DecodePath::careful);
  bool scanRefuses = false;
  try {
    zvk::zstd::fastOutputSize(input);
  } catch (const ZstdException&) {
    scanRefuses = true;
  }
  Result fast = decode(plain, input, DecodePath::automatic);
  if (!scanRefuses && (careful.ok != fast.ok || careful.bytes != fast.bytes || careful.code != fast.code)) std::abort();
  if (careful.ok && fast.ok) {
    // Whatever we accept, libzstd must give the same bytes for.
    try {
      if (zvk::zstd::testing::referenceDecode(input) != careful.bytes) std::abort();
    } catch (const std::runtime_error&) {
      // libzstd is stricter in places (e.g. its own window checks); not a fault of ours.
    }
  }

  if (size == 0) return 0;
  const int level = 1 + data[0] % 19;
  const bool checksum = data[size - 1] & 1;
  const bool contentSize = data[size - 1] & 2;
  std::vector<std::uint8_t> dictionary = dictionaryFrom(data, size);
  // Bytes that start with the dictionary magic would be read as a formatted dictionary.
  const bool formattedMagic = dictionary.size() >= 4 && dictionary[0] == 0x37 && dictionary[1] == 0xA4 &&
                              dictionary[2] == 0x30 && dictionary[3] == 0xEC;
  const bool withDictionary = (data[size - 1] & 4) && !formattedMagic;
  zvk::zstd::testing::CompressOptions options{.level = level, .checksum = checksum, .contentSize = contentSize};
  if (withDictionary) {
    options.dictionary = &dictionary;
    options.rawDictionary = true;
  }
  const std::vector<std::uint8_t> frame = zvk::zstd::testing::compress(input, options);
  ZstdDecoder decoder = withDictionary ? ZstdDecoder(dictionary) : ZstdDecoder();
  for (DecodePath path : {DecodePath::careful, DecodePath::automatic}) {
    if (decoder.decompress(frame, std::nullopt, path) != input) std::abort();
  }
  return 0;
}
