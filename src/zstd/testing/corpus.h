// Deterministic sample inputs for tests, fuzz seeds and benchmarks: text,
// structured binary, random bytes and long runs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zvk::zstd::testing {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec textSample(std::size_t size, std::uint32_t seed = 1) {
  static const char* const words[] = {
      "the",     "proxy",  "node",    "route",    "server", "client", "answer", "frame",  "block",  "window",
      "literal", "match",  "offset",  "sequence", "of",     "and",    "to",     "in",     "a",      "is",
      "that",    "for",    "with",    "as",       "on",     "by",     "this",   "from",   "at",     "dictionary",
      "Zevkaro", "tunnel", "latency", "connect",  "status", "group",  "policy", "health", "report", "\n"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  std::string text;
  // The loop may run past `size` by a word and its suffixes; the spare room is meant for that.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[pick(rng)];
    // About one word in eleven ends a sentence, and about one in 97 is followed by a number, which
    // breaks up the repeated phrases.
    text += (rng() % 11 == 0) ? ". " : " ";
    if (rng() % 97 == 0) text += std::to_string(rng() % 100000);
  }
  // Cuts to the exact size, possibly in the middle of a word.
  text.resize(size);
  return ByteVec(text.begin(), text.end());
}

// Records with the same keys and changing short values, so matches are frequent but broken by
// literals. The text is cut at `size` and the array is never closed, so it does not parse as
// complete JSON.
inline ByteVec jsonSample(std::size_t size, std::uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::string text = "{\"data\":{\"node_group_list\":[";
  for (int i = 0; text.size() < size; ++i) {
    text += "{\"node_id\":" + std::to_string(1000 + i) + ",\"name\":\"node-" + std::to_string(rng() % 500) +
            "\",\"server_ip\":\"10." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "." +
            std::to_string(rng() % 256) + "\",\"load_state\":" + std::to_string(rng() % 4) + ",\"ssl_sni\":\"s" +
            std::to_string(rng() % 40) + ".example.net\"},";
  }
  text.resize(size);
  return ByteVec(text.begin(), text.end());
}

// Records of 16 bytes: a rising counter, a number below 1000, a constant and a random word, which
// puts predictable and unpredictable bytes side by side.
inline ByteVec binarySample(std::size_t size, std::uint32_t seed = 3) {
  std::mt19937 rng(seed);
  ByteVec out;
  out.reserve(size + 32);
  std::uint32_t counter = 0;
  while (out.size() < size) {
    std::uint32_t fields[4] = {counter++, static_cast<std::uint32_t>(rng() % 1000), 0xDEADBEEFu,
                               static_cast<std::uint32_t>(rng())};
    for (std::uint32_t f : fields) {
      // Written low byte first by shifting, so the sample is the same on any host: 0xDEADBEEF
      // becomes EF BE AD DE.
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(f >> (8 * b)));
    }
  }
  out.resize(size);
  return out;
}

inline ByteVec randomSample(std::size_t size, std::uint32_t seed = 4) {
  std::mt19937 rng(seed);
  ByteVec out(size);
  // Keeps the low byte of each draw, which leaves a compressor next to nothing to find.
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline ByteVec runsSample(std::size_t size, std::uint32_t seed = 5) {
  std::mt19937 rng(seed);
  ByteVec out;
  out.reserve(size);
  while (out.size() < size) {
    // Roughly one run in four may reach 70000 bytes, the others at most 300.
    std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 70000 : 300);
    // With only seven values, neighbouring runs can share one and merge into a longer run.
    std::uint8_t value = static_cast<std::uint8_t>(rng() % 7);
    out.insert(out.end(), run, value);
  }
  out.resize(size);
  return out;
}

}  // namespace zvk::zstd::testing
