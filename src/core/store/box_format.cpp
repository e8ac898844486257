#include "core/store/box_format.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::core::box {

namespace {

constexpr std::uint8_t kIntKey = 0;

void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

using frame_bytes::getU32;

[[noreturn]] void notEnough() { throw BoxError("Not enough bytes available.", true); }

// Bounds-checked reader over one frame's key and value bytes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t left() const { return size_ - pos_; }
  std::uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  std::uint8_t peek() const {
    need(1);
    return data_[pos_];
  }
  std::uint32_t u32() {
    need(4);
    const auto v = getU32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  double f64() {
    need(8);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    return std::bit_cast<double>(bits);
  }
  std::string text(std::size_t n) { return std::string(textView(n)); }
  std::string_view textView(std::size_t n) {
    need(n);
    const std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    if (!validUtf8(s)) throw BoxError("Invalid UTF-8 in box frame", true);
    return s;
  }
  void need(std::size_t n) const {
    if (n > left()) notEnough();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

std::int64_t integerOf(double d) {
  // Read back truncated; out-of-range doubles saturate instead of overflowing.
  if (!(d == d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

Json readValue(Reader& r, int depth = 0) {
  if (depth > 64) throw BoxError("Box value nested too deeply", true);
  const std::uint8_t type = r.u8();
  switch (type) {
    case 0: return nullptr;
    case 1: return integerOf(r.f64());
    case 2: return r.f64();
    case 3: return r.u8() != 0;
    case 4: return r.text(r.u32());
    case 5:
    case 8: {
      const auto n = r.u32();
      r.need(n);
      Json list = Json::array();
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto b = r.u8();
        if (type == 5) list.push_back(b); else list.push_back(b != 0);
      }
      return list;
    }
    case 6:
    case 7: {
      const auto n = r.u32();
      r.need(std::size_t{n} * 8);
      Json list = Json::array();
      for (std::uint32_t i = 0; i < n; ++i) {
        const double d = r.f64();
        if (type == 6) list.push_back(integerOf(d)); else list.push_back(d);
      }
      return list;
    }
    case 9: {
      const auto n = r.u32();
      r.need(std::size_t{n} * 4);
      Json list = Json::array();
      for (std::uint32_t i = 0; i < n; ++i) list.push_back(r.text(r.u32()));
      return list;
    }
    case 10: {
      const auto n = r.u32();
      r.need(n);
      Json list = Json::array();
      for (std::uint32_t i = 0; i < n; ++i) list.push_back(readValue(r, depth + 1));
      return list;
    }
    case 11: {
      const auto n = r.u32();
      r.need(std::size_t{n} * 2);
      Json map = Json::object();
      for (std::uint32_t i = 0; i < n; ++i) {
        Json key = readValue(r, depth + 1);
        Json value = readValue(r, depth + 1);
        map[field::textOf(key)] = std::move(value);
      }
      return map;
    }
    default:
      throw BoxError("Cannot read, unknown typeId: " + std::to_string(type) + ".", false);
  }
}

}  // namespace

void appendTextFrame(Bytes& out, std::string_view key, const std::optional<std::string_view>& value) {
  if (key.size() > 255) throw std::invalid_argument("Box keys are at most 255 bytes");
  // The reader refuses malformed UTF-8 as a damaged frame, so writing one
  // would cost every frame after it at the next open.
  if (!validUtf8(key) || (value && !validUtf8(*value))) {
    throw std::invalid_argument("Box keys and values must be UTF-8 text");
  }
  const std::size_t start = out.size();
  const std::size_t length = 4 + 2 + key.size() + (value ? 1 + 4 + value->size() : 0) + 4;
  if (length > UINT32_MAX) throw std::invalid_argument("Box frame too large");
  putU32(out, static_cast<std::uint32_t>(length));
  out.push_back(kTextKey);
  out.push_back(static_cast<std::uint8_t>(key.size()));
  out.insert(out.end(), key.begin(), key.end());
  if (value) {
    out.push_back(kTextValue);
    putU32(out, static_cast<std::uint32_t>(value->size()));
    out.insert(out.end(), value->begin(), value->end());
  }
  putU32(out, crc32(std::span(out).subspan(start)));
}

std::optional<FrameView> readFrameView(std::span<const std::uint8_t> data, std::size_t offset) {
  const std::size_t left = data.size() - offset;
  if (left < 4) return std::nullopt;
  const std::uint32_t length = getU32(data.data() + offset);
  if (length < kMinFrameLength || length - 4 > left - 4) return std::nullopt;
  const auto frame = data.subspan(offset, length);
  if (crc32(frame.first(length - 4)) != getU32(frame.data() + length - 4)) return std::nullopt;

  Reader r(frame.data() + 4, length - 8);
  FrameView result;
  result.length = length;
  const std::uint8_t kind = r.u8();
  if (kind == kIntKey) {
    result.key = r.u32();
  } else if (kind == kTextKey) {
    result.key = r.textView(r.u8());
  } else {
    throw BoxError("Unsupported key type. Frame might be corrupted.", true);
  }
  if (r.left() > 0) {
    if (r.peek() == kTextValue) {
      r.u8();
      result.value = r.textView(r.u32());
    } else {
      result.value = readValue(r);
    }
  }
  return result;
}

std::optional<Frame> readFrame(std::span<const std::uint8_t> data, std::size_t offset) {
  auto view = readFrameView(data, offset);
  if (!view) return std::nullopt;
  Frame result;
  result.length = view->length;
  if (auto* n = std::get_if<std::uint32_t>(&view->key)) result.key = *n;
  else result.key = std::string(std::get<std::string_view>(view->key));
  if (auto* text = std::get_if<std::string_view>(&view->value)) result.value = std::string(*text);
  else if (auto* json = std::get_if<Json>(&view->value)) result.value = std::move(*json);
  return result;
}

namespace {

// The high bits of eight bytes, the first byte lowest: zero when all are ASCII.
std::uint64_t highBits(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word & 0x8080808080808080ull;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZVK_BOX_UTF8_WIDE 1
// Texts of 16 bytes and more, 16 at a time (Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte"): every byte is judged with
// the byte before it by three 16-entry tables, indexed by the high and low
// half of the byte before and the high half of the byte itself, whose AND
// keeps a bit for each fault the pair shows; a continuation after a
// continuation is a fault unless the byte two or three back is a lead of
// three or four bytes. The tail is read as the text's last 16 bytes moved
// down, with zeros behind it, which also catches a text that ends inside a
// character (a lead then a zero). Every load lies inside the text (size >=
// 16). Built for AVX, whose three-operand forms save the register copies
// that make the SSSE3 form no cheaper than the word loop, and chosen at run
// time.
namespace utf8_wide {
constexpr std::uint8_t kTooShort = 1 << 0;   // a lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0, then 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4, then 90-BF; F5-FF, then 90-BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED, then A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0 or C1, then a continuation
constexpr std::uint8_t kFourBad = 1 << 6;    // F0, then 80-8F (overlong); F5-FF, then 80-8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kAnyByte = kTooShort | kTooLong | kTwoContinuations;

// By the high half of the byte before.
alignas(16) constexpr std::uint8_t kBeforeHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kFourBad};
// By the low half of the byte before.
alignas(16) constexpr std::uint8_t kBeforeLow[16] = {
    kAnyByte | kOverlong2 | kOverlong3 | kFourBad, kAnyByte | kOverlong2, kAnyByte, kAnyByte,
    kAnyByte | kTooLarge, kAnyByte | kTooLarge | kFourBad, kAnyByte | kTooLarge | kFourBad,
    kAnyByte | kTooLarge | kFourBad, kAnyByte | kTooLarge | kFourBad, kAnyByte | kTooLarge | kFourBad,
    kAnyByte | kTooLarge | kFourBad, kAnyByte | kTooLarge | kFourBad, kAnyByte | kTooLarge | kFourBad,
    kAnyByte | kTooLarge | kFourBad | kSurrogate, kAnyByte | kTooLarge | kFourBad,
    kAnyByte | kTooLarge | kFourBad};
// By the high half of the byte itself.
constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoContinuations;
alignas(16) constexpr std::uint8_t kHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kContinuation | kOverlong3 | kFourBad, kContinuation | kOverlong3 | kTooLarge,
    kContinuation | kSurrogate | kTooLarge, kContinuation | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
// loadu(kDown + 16 - r) moves a vector's last r bytes to its front, zeros after.
alignas(16) constexpr std::uint8_t kDown[32] = {0,    1,    2,    3,    4,    5,    6,    7,
                                                8,    9,    10,   11,   12,   13,   14,   15,
                                                0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("avx"))) inline __m128i load(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// The faults of block `in` after block `before`: zero when there are none.
__attribute__((target("avx"))) inline __m128i faults(__m128i in, __m128i before) {
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i back1 = _mm_alignr_epi8(in, before, 15);
  const __m128i pair = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(load(kBeforeHigh), _mm_and_si128(_mm_srli_epi16(back1, 4), low)),
                    _mm_shuffle_epi8(load(kBeforeLow), _mm_and_si128(back1, low))),
      _mm_shuffle_epi8(load(kHigh), _mm_and_si128(_mm_srli_epi16(in, 4), low)));
  // 0x80 where the byte two back is E0 or more, or three back F0 or more.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(in, before, 14), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(in, before, 13), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i needed = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(needed, pair);
}

// size >= 16.
__attribute__((target("avx"))) bool valid(const char* text, std::size_t size) {
  __m128i before = _mm_setzero_si128();
  __m128i found = _mm_setzero_si128();
  std::size_t i = 0;
  for (; size - i >= 16; i += 16) {
    const __m128i in = load(text + i);
    // Two ASCII blocks in a row have nothing to judge.
    if (_mm_movemask_epi8(_mm_or_si128(in, before)) != 0) found = _mm_or_si128(found, faults(in, before));
    before = in;
  }
  // The rest (r bytes, maybe none) with zeros behind it.
  const std::size_t r = size - i;
  const __m128i tail = _mm_shuffle_epi8(load(text + size - 16), load(kDown + 16 - r));
  found = _mm_or_si128(found, faults(tail, before));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(found, _mm_setzero_si128())) == 0xFFFF;
}

bool available() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}
}  // namespace utf8_wide
#endif

}  // namespace

bool validUtf8(std::string_view text) {
#ifdef ZVK_BOX_UTF8_WIDE
  if (text.size() >= 16 && utf8_wide::available()) return utf8_wide::valid(text.data(), text.size());
#endif
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (;;) {
    // Eight bytes at a time: most keys and values are ASCII. A word with a
    // high bit skips its ASCII bytes to the first one that has it. Fewer than
    // eight left are read as the last eight bytes, less those before i.
    std::uint64_t high = 0;
    while (size - i >= 8 && (high = highBits(begin + i)) == 0) i += 8;
    if (size - i < 8) {
      if (i == size) return true;
      if (size >= 8) {
        high = highBits(begin + size - 8) >> (8 * (8 - (size - i)));
      } else {
        while (i < size && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        high = i < size ? 0x80 : 0;
      }
      if (high == 0) return true;
    }
    i += static_cast<std::size_t>(std::countr_zero(high)) >> 3;
    // Then characters one after another while they are not ASCII (text in
    // other scripts runs on), back to whole words at the next ASCII byte.
    do {
      const auto* const at = reinterpret_cast<const unsigned char*>(begin + i);
      const unsigned c = at[0];
      const std::size_t rest = size - i;
      auto continuation = [at](std::size_t k) { return (at[k] & 0xC0) == 0x80; };
      // c has its high bit here. With four bytes left, one load and a mask
      // tell a sequence's form; the code point's top bits then rule out
      // overlong forms, surrogates and points past U+10FFFF.
      if (rest >= 4) {
        std::uint32_t w;
        std::memcpy(&w, at, 4);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
        if ((w & 0xC0C0F0) == 0x8080E0) {
          const std::uint32_t top = (w & 0x0F) << 6 | (w >> 8 & 0x3F);  // the code point >> 6
          if (top < 0x20 || top >> 5 == 0x1B) return false;           // below U+0800, or D800-DFFF
          i += 3;
        } else if ((w & 0xC0E0) == 0x80C0) {
          if (c < 0xC2) return false;
          i += 2;
        } else if ((w & 0xC0C0C0F8) == 0x808080F0) {
          const std::uint32_t top = (w & 0x07) << 6 | (w >> 8 & 0x3F);  // the code point >> 12
          if (top < 0x10 || top > 0x10F) return false;
          i += 4;
        } else {
          return false;
        }
      } else if (c < 0xC2) {  // a continuation byte, or the lead of an overlong pair
        return false;
      } else if (c < 0xE0) {
        if (rest < 2 || !continuation(1)) return false;
        i += 2;
      } else if (c < 0xF0) {
        // E0 needs A0 or more (shorter forms are overlong), ED below A0 (surrogates).
        if (rest < 3 || !continuation(1) || !continuation(2) || (c == 0xE0 && at[1] < 0xA0) ||
            (c == 0xED && at[1] >= 0xA0)) {
          return false;
        }
        i += 3;
      } else if (c < 0xF5) {
        // F0 needs 90 or more (overlong below), F4 below 90 (past U+10FFFF).
        if (rest < 4 || !continuation(1) || !continuation(2) || !continuation(3) || (c == 0xF0 && at[1] < 0x90) ||
            (c == 0xF4 && at[1] >= 0x90)) {
          return false;
        }
        i += 4;
      } else {
        return false;
      }
    } while (i < size && static_cast<unsigned char>(text[i]) >= 0x80);
  }
}

}  // namespace zvk::core::box
