// Little-endian loads. The checked forms refuse to read outside the span; the
// raw forms are for buffers whose padding the caller has proved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstring>
#include <span>
#include <stdexcept>

namespace zvk::zstd {

using Bytes = std::span<const std::uint8_t>;

inline std::uint64_t lowMask(unsigned bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

inline std::uint64_t loadLe64Raw(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint32_t loadLe32Raw(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void storeLe64Raw(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Internal-consistency guard: callers check sizes first, so this firing is a
// decoder fault, reported as corrupt data by the decoder's entry point.
inline void requireRange(std::size_t size, std::size_t pos, std::size_t count) {
  if (pos > size || count > size - pos) throw std::out_of_range("read past the end of a buffer");
}

inline std::uint32_t readLe(Bytes data, std::size_t pos, unsigned count) {
  requireRange(data.size(), pos, count);
  std::uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) v |= std::uint32_t{data[pos + i]} << (8 * i);
  return v;
}

inline std::uint32_t readLe32(Bytes data, std::size_t pos) { return readLe(data, pos, 4); }
inline std::uint32_t readLe24(Bytes data, std::size_t pos) { return readLe(data, pos, 3); }
inline std::uint32_t readLe16(Bytes data, std::size_t pos) { return readLe(data, pos, 2); }

}  // namespace zvk::zstd
