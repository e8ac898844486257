/*
 * Decodes Zstandard data by one of two routes. A scan of the input yields the declared output
 * size, and with it decompressInto goes to decodeFast; without it, or on the careful path, the
 * general decoder runs. Both decoders are built on first use and kept with their state, so calls
 * on one ZstdDecoder must not overlap. ZstdCodec holds just a dictionary and makes a decoder per
 * call.
 */
#include "zstd/zstd_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "zstd/fast_scan.h"
#include "zstd/v1/v1_decoder.h"
#include "zstd/v2/v2_decoder.h"

namespace zvk::zstd {

namespace {

// Outputs up to this size go through the fast decoder's kept buffer.
constexpr std::uint64_t kCopyOutLimit = 262144;

// An empty dictionary becomes a null pointer, so "none" has one form however the decoder was
// constructed.
SharedBytes share(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

ZstdDecoder::ZstdDecoder() = default;
ZstdDecoder::ZstdDecoder(std::shared_ptr<const std::vector<std::uint8_t>> dictionary)
    : dictionary_(dictionary && !dictionary->empty() ? std::move(dictionary) : nullptr) {}
ZstdDecoder::ZstdDecoder(std::vector<std::uint8_t> dictionary) : dictionary_(share(std::move(dictionary))) {}
ZstdDecoder::ZstdDecoder(ZstdDecoder&&) noexcept = default;
ZstdDecoder& ZstdDecoder::operator=(ZstdDecoder&&) noexcept = default;
ZstdDecoder::~ZstdDecoder() = default;

std::vector<std::uint8_t> ZstdDecoder::decompress(std::span<const std::uint8_t> data,
                                                  std::optional<std::int64_t> outputLimit, DecodePath path) {
  std::vector<std::uint8_t> out;
  decompressInto(data, out, outputLimit, path);
  return out;
}

void ZstdDecoder::decompressInto(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                                 std::optional<std::int64_t> outputLimit, DecodePath path) {
  if (outputLimit && *outputLimit < 0) throw std::out_of_range("Value not in range");
  // The sign check has to come first: -1 cast to unsigned would be huge, and the minimum would
  // turn it into the full 8388608 cap.
  const std::uint64_t limit =
      outputLimit ? std::min<std::uint64_t>(static_cast<std::uint64_t>(*outputLimit), kMaxOutputSize) : kMaxOutputSize;
  // Input inside out's own storage would be overwritten, or freed by a
  // resize, while it is still read: it is decoded from a copy.
  std::vector<std::uint8_t> own;
  const auto at = reinterpret_cast<std::uintptr_t>(data.data());
  const auto storage = reinterpret_cast<std::uintptr_t>(out.data());
  // The overlap test spans out's capacity, not its size, because growing within the capacity
  // writes there too.
  if (!data.empty() && at + data.size() > storage && at < storage + out.capacity()) {
    own.assign(data.begin(), data.end());
    data = own;
  }
  std::optional<std::uint64_t> total;
  try {
    // The scan also fills rawPayloads_, which decodeFast passes on, so both must see the same
    // data.
    if (path == DecodePath::automatic) total = fastOutputSize(data, limit, &rawPayloads_);
    if (!total) {
      if (!general_) general_ = std::make_unique<v1::GeneralDecoder>(dictionary_);
      general_->decompressAll(data, limit, out);
      return;
    }
    decodeFast(data, *total, out);
  } catch (const ZstdException&) {
    out.clear();
    throw;
  } catch (const std::exception& e) {
    // Other standard exceptions, a failed allocation included, reach the caller as
    // invalidFrameHeader with the original text appended.
    out.clear();
    throw ZstdException(ZstdErrorCode::invalidFrameHeader, std::string("corrupt zstd data: ") + e.what());
  }
}

void ZstdDecoder::decodeFast(std::span<const std::uint8_t> data, std::uint64_t total, std::vector<std::uint8_t>& out) {
  if (!fast_) fast_ = std::make_unique<v2::V2ZstdDecoder>(dictionary_);
  const std::size_t size = static_cast<std::size_t>(total) + v2::V2ZstdDecoder::kOutputSlack;
  auto check = [&](std::size_t written) {
    // With 1000 bytes declared, a decode that wrote 990 throws here instead of returning a short
    // result.
    if (written != total) {
      fail(ZstdErrorCode::invalidFrameHeader, "decoded size does not match the declared frame content size");
    }
  };
  if (total <= kCopyOutLimit) {
    // Small outputs: decode into the decoder's kept buffer and copy out,
    // which costs less than zeroing the slack of a fresh array each call.
    std::uint8_t* buffer = fast_->keptOutput(size);
    const std::size_t written = fast_->decodeInto(data, buffer, size, rawPayloads_);
    check(written);
    // Only the written bytes are copied, so the slack never reaches the caller.
    out.assign(buffer, buffer + written);
    return;
  }
  // Kept storage is not cleared first, so only the newly grown part is zeroed.
  out.resize(size);
  const std::size_t written = fast_->decodeInto(data, out.data(), out.size(), rawPayloads_);
  check(written);
  // Cuts off the slack; the capacity stays with the vector for the next call.
  out.resize(written);
}

std::vector<std::uint8_t> ZstdDecoder::convert(std::span<const int> values) {
  std::vector<std::uint8_t> bytes(values.size());
  // Going through unsigned makes negatives wrap: -1 becomes 255, and 256 becomes 0.
  std::transform(values.begin(), values.end(), bytes.begin(),
                 [](int v) { return static_cast<std::uint8_t>(static_cast<unsigned>(v) & 0xFF); });
  return decompress(bytes);
}

ZstdCodec::ZstdCodec(std::vector<std::uint8_t> dictionary) : dictionary_(share(std::move(dictionary))) {}
ZstdCodec::ZstdCodec(std::shared_ptr<const std::vector<std::uint8_t>> dictionary)
    : dictionary_(dictionary && !dictionary->empty() ? std::move(dictionary) : nullptr) {}

std::vector<std::uint8_t> ZstdCodec::decode(std::span<const std::uint8_t> input, std::int64_t maxOutputLength) const {
  // The temporary decoder keeps this method const with no scratch shared between calls, at the
  // price of setting up its state each time.
  return decoder().decompress(input, maxOutputLength);
}

}  // namespace zvk::zstd
