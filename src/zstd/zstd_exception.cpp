/*
 * Builds the decoder's exceptions and the text they show. fail and failAt go through the
 * ZstdException constructor, which has textForm join code name, message and optional offset for
 * what().
 */
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

namespace {

std::string textForm(ZstdErrorCode code, const std::string& message, std::optional<std::size_t> offset) {
  std::string text = "ZstdException(" + std::string(codeName(code)) + "): " + message;
  // The test is on presence, not value, so an offset of 0 is still printed.
  if (offset) text += " at offset " + std::to_string(*offset);
  return text;
}

}  // namespace

std::string_view codeName(ZstdErrorCode code) {
  switch (code) {
    case ZstdErrorCode::invalidMagic: return "invalidMagic";
    case ZstdErrorCode::invalidFrameHeader: return "invalidFrameHeader";
    case ZstdErrorCode::invalidBlockHeader: return "invalidBlockHeader";
    case ZstdErrorCode::invalidLiterals: return "invalidLiterals";
    case ZstdErrorCode::invalidHuffmanTree: return "invalidHuffmanTree";
    case ZstdErrorCode::invalidFseTable: return "invalidFseTable";
    case ZstdErrorCode::invalidSequence: return "invalidSequence";
    case ZstdErrorCode::truncatedInput: return "truncatedInput";
    case ZstdErrorCode::outputTooLarge: return "outputTooLarge";
    case ZstdErrorCode::windowTooLarge: return "windowTooLarge";
    case ZstdErrorCode::reservedField: return "reservedField";
    case ZstdErrorCode::checksumMismatch: return "checksumMismatch";
    case ZstdErrorCode::dictionaryRequired: return "dictionaryRequired";
    case ZstdErrorCode::dictionaryMismatch: return "dictionaryMismatch";
  }
  // Without a default label compilers can warn about an unhandled enumerator; a value outside the
  // enum ends here.
  return "unknown";
}

std::string toString(ZstdErrorCode code) { return "ZstdErrorCode." + std::string(codeName(code)); }

// The base class is initialised before the members, so textForm reads message before it is moved
// into message_. The parts are kept beside the text so that callers need not parse what().
ZstdException::ZstdException(ZstdErrorCode code, std::string message, std::optional<std::size_t> offset)
    : std::runtime_error(textForm(code, message, offset)), code_(code), message_(std::move(message)), offset_(offset) {}

void fail(ZstdErrorCode code, const char* message) { throw ZstdException(code, message); }

void failAt(ZstdErrorCode code, const char* message, std::size_t offset) { throw ZstdException(code, message, offset); }

}  // namespace zvk::zstd
