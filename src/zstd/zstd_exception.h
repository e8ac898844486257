// The decoder's one error type: a code, a fixed English message and, where it
// helps, the byte position in the caller's input.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zvk::zstd {

enum class ZstdErrorCode {
  invalidMagic,
  invalidFrameHeader,
  invalidBlockHeader,
  invalidLiterals,
  invalidHuffmanTree,
  invalidFseTable,
  invalidSequence,
  truncatedInput,
  outputTooLarge,
  windowTooLarge,
  reservedField,
  checksumMismatch,
  dictionaryRequired,
  dictionaryMismatch,
};

// "invalidMagic" and so on.
std::string_view codeName(ZstdErrorCode code);
// "ZstdErrorCode.invalidMagic" and so on.
std::string toString(ZstdErrorCode code);

class ZstdException : public std::runtime_error {
 public:
  ZstdException(ZstdErrorCode code, std::string message, std::optional<std::size_t> offset = std::nullopt);

  ZstdErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  std::optional<std::size_t> offset() const { return offset_; }

 private:
  ZstdErrorCode code_;
  std::string message_;
  std::optional<std::size_t> offset_;
};

// Raising helpers keep the hot paths free of string building.
[[noreturn]] void fail(ZstdErrorCode code, const char* message);
[[noreturn]] void failAt(ZstdErrorCode code, const char* message, std::size_t offset);

}  // namespace zvk::zstd
