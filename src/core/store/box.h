// A box: every live key and value of one data file, held in memory, with the
// file appended to on every change. Also the in-memory box (no file) that the
// store falls back to. Open boxes are registered by lower-cased name.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/fs/file_system.h"
#include "core/store/append_file.h"
#include "core/store/box_format.h"

namespace zvk::core::box {

// The index's hash of a text key (see Box::TextHash).
inline std::size_t hashText(std::string_view key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t n = key.size();
  auto word = [](const unsigned char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  auto half = [](const unsigned char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return std::uint64_t{w};
  };
  auto fold = [](std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  };
  constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xD6E8FEB86659FD93ull;
  std::uint64_t seed = k0 ^ n;
  std::uint64_t a = 0, b = 0;
  std::size_t i = 0;
  // All loads stay inside [p, p + n).
  for (; n - i > 16; i += 16) seed = fold(word(p + i) ^ seed, word(p + i + 8) ^ k1);
  const std::size_t rest = n - i;
  if (rest >= 8) {
    a = word(p + i);
    b = word(p + n - 8);
  } else if (rest >= 4) {
    a = half(p + i);
    b = half(p + n - 4);
  } else if (rest > 0) {
    a = std::uint64_t{p[i]} << 16 | std::uint64_t{p[i + rest / 2]} << 8 | p[n - 1];
  }
  return static_cast<std::size_t>(fold(a ^ seed, b ^ k1));
}

// Box names are compared in lower case.
std::string lowerName(std::string_view name);

class Box {
 public:
  // Asked after every successful append; true compacts.
  using CompactionPolicy = std::function<bool(std::size_t entries, std::size_t deleted)>;
  using Contents = std::map<std::string, Json>;

  // Builds the index from the data file's bytes and opens the file for
  // appending. Throws BoxError on the first bad frame, leaving bytes as they
  // were; on success the box keeps them (text values stay views into them).
  static std::shared_ptr<Box> open(fs::FileSystem& fs, const std::string& name, const std::string& dataPath,
                                   fs::FileBytes&& bytes, CompactionPolicy policy);
  static std::shared_ptr<Box> openInMemory(const std::string& name, std::span<const std::uint8_t> bytes = {});
  // The open box of that name (any case), or null.
  static std::shared_ptr<Box> findOpen(std::string_view name);

  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box();

  const std::string& name() const { return name_; }
  const std::optional<std::string>& path() const { return path_; }
  bool isOpen() const { return open_; }
  bool inMemory() const { return !path_; }

  const Json* get(std::string_view key) const;
  // All pairs of one call go to the file in one write.
  void putAll(const std::vector<std::pair<std::string, std::string>>& pairs);
  void put(const std::string& key, const std::string& value) { putAll({{key, value}}); }
  // Appends a delete frame when the key is live.
  void remove(const std::string& key);
  void clear();
  // Rewrites the data file with the live frames only.
  void compact();
  void close();

  Contents contents() const;
  std::size_t entries() const { return text_.size() + integer_.size(); }
  std::size_t deleted() const { return deleted_; }

 private:
  struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    // A text value read at open stays in the bytes read until it is asked for.
    std::string_view text;
    mutable std::optional<Json> value;
    const Json& json() const {
      if (!value) value.emplace(std::string(text));
      return *value;
    }
  };
  // Keys are short (setting names, ids): their first and last eight bytes
  // (fewer when shorter) and the length, multiplied into 128 bits and the
  // two halves folded, which spreads every input bit over the result (the
  // map uses it as it is); longer keys fold in 16 bytes a step first.
  // std::hash's byte loop and the map's own mixing cost a quarter of an
  // open's index work.
  struct TextHash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(std::string_view key) const { return hashText(key); }
  };
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  // A text key of the index. Keys of up to 16 bytes (nearly all) are held
  // inside it, so a lookup compares bytes in the slot it has loaded anyway;
  // a longer one views bytes that outlive its entry (the bytes read at
  // open) or its own heap copy (a key first written in this run), which
  // stays where it is when the map moves its entries. Built without a call:
  // an open builds one a frame.
  class TextKey {
   public:
    static TextKey viewOf(std::string_view text) {
      TextKey key;
      key.size_ = text.size();
      if (text.size() <= kInline) key.copyInline(text);
      else key.data_ = text.data();
      return key;
    }
    static TextKey copyOf(std::string_view text) {
      if (text.size() <= kInline) return viewOf(text);
      TextKey key;
      key.size_ = text.size();
      key.own_ = std::make_unique_for_overwrite<char[]>(text.size());
      std::memcpy(key.own_.get(), text.data(), text.size());
      key.data_ = key.own_.get();
      return key;
    }
    operator std::string_view() const { return {size_ <= kInline ? inline_ : data_, size_}; }

   private:
    static constexpr std::size_t kInline = 16;
    // Two words (or halves, or bytes) that may overlap, every load inside text.
    void copyInline(std::string_view text) {
      const char* p = text.data();
      const std::size_t n = text.size();
      if (n >= 8) {
        std::memcpy(inline_, p, 8);
        std::memcpy(inline_ + n - 8, p + n - 8, 8);
      } else if (n >= 4) {
        std::memcpy(inline_, p, 4);
        std::memcpy(inline_ + n - 4, p + n - 4, 4);
      } else {
        for (std::size_t k = 0; k < n; ++k) inline_[k] = p[k];
      }
    }
    char inline_[kInline];
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<char[]> own_;
  };
  using TextIndex = boost::unordered_flat_map<TextKey, Entry, TextHash, TextEqual>;

  Box(std::string name, std::optional<std::string> path, CompactionPolicy policy);
  void load(fs::FileBytes&& bytes);
  [[gnu::noinline]] std::uint32_t loadFrame(std::span<const std::uint8_t> data, std::size_t offset);
  void checkOpen() const;
  void appendFrames(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
  void registerOpen(const std::shared_ptr<Box>& self);

  std::string name_;
  std::optional<std::string> path_;
  CompactionPolicy policy_;
  fs::FileSystem* fs_ = nullptr;
  std::unique_ptr<AppendFile> file_;
  fs::FileBytes loaded_;  // the data file as read at open: what text values view
  TextIndex text_;
  std::map<std::uint32_t, Entry> integer_;
  std::size_t deleted_ = 0;
  std::optional<std::uint32_t> largestIntegerKey_;
  bool open_ = true;
};

}  // namespace zvk::core::box
