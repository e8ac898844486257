// libzstd as the reference: frames made by the real encoder and the bytes its
// decoder gives. For tests, fuzzing and benchmarks only.
#pragma once

#include <zdict.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "zstd/testing/corpus.h"

namespace zvk::zstd::testing {

// The settings of one compress call. The dictionary is borrowed and must stay alive for the call;
// null means none. rawDictionary matters only when a dictionary is given.
struct CompressOptions {
  int level = 3;
  bool checksum = false;
  bool contentSize = true;
  int windowLog = 0;  // 0: the level's own
  const ByteVec* dictionary = nullptr;
  bool rawDictionary = false;
};

// libzstd returns sizes and error codes in the same size_t, so a result has to pass through here
// before it is used as a size.
inline void check(std::size_t code, const char* what) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(code));
}

inline ByteVec compress(const ByteVec& input, const CompressOptions& o = {}) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, o.level), "level");
  check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, o.checksum ? 1 : 0), "checksum");
  check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, o.contentSize ? 1 : 0), "content size");
  // Zero sets nothing, which leaves the choice of window to the level.
  if (o.windowLog) check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, o.windowLog), "window");
  if (o.dictionary) {
    // A prefix is raw content whatever its first bytes; it serves one frame.
    check(o.rawDictionary ? ZSTD_CCtx_refPrefix(cctx, o.dictionary->data(), o.dictionary->size())
                          : ZSTD_CCtx_loadDictionary(cctx, o.dictionary->data(), o.dictionary->size()),
          "dictionary");
  }
  // Room for the worst case, so that a single call can finish the frame even when the input does
  // not compress.
  ByteVec out(ZSTD_compressBound(input.size()));
  std::size_t n;
  if (o.contentSize) {
    n = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), input.size());
  } else {
    // Streaming with an unknown size leaves the content size out of the header.
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    n = ZSTD_compressStream2(cctx, &ob, &in, ZSTD_e_end);
    // On success the streaming call returns the bytes still to be flushed, not the frame's size;
    // that is the output position.
    if (!ZSTD_isError(n)) n = ob.pos;
  }
  ZSTD_freeCCtx(cctx);
  // Checked after the context is freed, so a failed compression releases it too, and before
  // resize, which would take an error code for a huge size.
  check(n, "compress");
  out.resize(n);
  return out;
}

// Decodes with libzstd; throws on any error.
inline ByteVec referenceDecode(const ByteVec& frame, const ByteVec* dictionary = nullptr, bool rawDictionary = false) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  // Accepts windows up to 2^27 bytes (128 MiB); the streaming decoder refuses a frame that asks
  // for more.
  check(ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 27), "window");
  if (dictionary) {
    // Must match the way the frame was compressed. A prefix serves only the next frame, whereas a
    // loaded dictionary stays in force for later ones.
    check(rawDictionary ? ZSTD_DCtx_refPrefix(dctx, dictionary->data(), dictionary->size())
                        : ZSTD_DCtx_loadDictionary(dctx, dictionary->data(), dictionary->size()),
          "dictionary");
  }
  ByteVec out;
  ByteVec chunk(1 << 16);
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::size_t ret = 0;
  for (;;) {
    ZSTD_outBuffer ob{chunk.data(), chunk.size(), 0};
    ret = ZSTD_decompressStream(dctx, &ob, &in);
    // Leaves the loop instead of throwing, so that the context is freed before the error is
    // raised.
    if (ZSTD_isError(ret)) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(ob.pos));
    // A full chunk can mean that decoded bytes still wait inside the decoder, so used-up input
    // alone does not end the loop.
    if (in.pos == in.size && ob.pos < ob.size) break;
  }
  ZSTD_freeDCtx(dctx);
  check(ret, "reference decode");
  // Zero means that a frame was completely decoded and flushed; another value that is no error
  // says the decoder still expects input.
  if (ret != 0) throw std::runtime_error("reference decode: truncated input");
  return out;
}

// A formatted dictionary trained on pieces of the samples.
inline ByteVec trainDictionary(const std::vector<ByteVec>& samples, std::size_t capacity = 8192) {
  ByteVec joined;
  std::vector<std::size_t> sizes;
  for (const auto& s : samples) {
    // The trainer takes one joined buffer and finds the samples by their sizes, so both must be
    // filled in the same order.
    joined.insert(joined.end(), s.begin(), s.end());
    sizes.push_back(s.size());
  }
  ByteVec dict(capacity);
  std::size_t n = ZDICT_trainFromBuffer(dict.data(), dict.size(), joined.data(), sizes.data(),
                                        static_cast<unsigned>(sizes.size()));
  // ZDICT results have their own error test and names, which is why check() is not used here. On
  // success n is the dictionary's real size, which may be below the capacity.
  if (ZDICT_isError(n)) throw std::runtime_error(std::string("train: ") + ZDICT_getErrorName(n));
  dict.resize(n);
  return dict;
}

// A skippable frame made by hand.
inline ByteVec skippableFrame(std::uint32_t magicLowNibble, const ByteVec& payload) {
  ByteVec out;
  // Sixteen magic numbers mark skippable frames, and only the low nibble of the argument chooses
  // among them: 3 gives 0x184D2A53, stored as 53 2A 4D 18.
  const std::uint32_t magic = 0x184D2A50u | (magicLowNibble & 0xF);
  const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(magic >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace zvk::zstd::testing
