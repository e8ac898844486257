/*
 * Checks crc32 against a known value and against Boost's CRC-32, over lengths that reach the table
 * loop and, where the CPU supports it, the carry-less multiplication path.
 */
#include "core/util/crc32.h"

#include <string_view>
#include <vector>

#include <boost/crc.hpp>
#include <gtest/gtest.h>

namespace zvk::core::util {
namespace {

std::uint32_t reference(std::span<const std::uint8_t> bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  const std::string_view check = "123456789";
  EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
  // With no input the all-ones start value is just inverted, which gives 0.
  EXPECT_EQ(crc32({}), 0u);
}

// Every length around the eight-byte step and across several 16-byte folds,
// at every alignment, against the bytewise reference.
TEST(Crc32, AgreesWithBytewiseCrcAtEveryLengthAndAlignment) {
  std::vector<std::uint8_t> bytes(200);
  // 151 is odd, so no two of the 200 bytes are equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      const std::span<const std::uint8_t> piece(bytes.data() + start, length);
      ASSERT_EQ(crc32(piece), reference(piece)) << "start " << start << " length " << length;
    }
  }
}

}  // namespace
}  // namespace zvk::core::util
