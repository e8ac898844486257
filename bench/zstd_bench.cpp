// Decoding throughput of the careful (v1) and fast (v2) paths beside
// libzstd's, on the same frames in the same run, as ratios to libzstd.
//
//   cmake --preset release && cmake --build --preset release --target zstd_bench
//   build/release/bench/zstd_bench [seconds per measurement, default 0.3] [case filter]
//
// A filter keeps only the cases whose name contains it (for profiling one).
// `zstd_bench --write-samples DIR BYTES` writes the text, JSON, binary and
// random samples to DIR instead, for bench/zstd_callgrind.
//
// Each row alternates the three decoders over several rounds and keeps the
// best round of each, which damps noise from other work on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "zstd/testing/reference.h"
#include "zstd/zstd_decoder.h"

namespace {

using zvk::zstd::DecodePath;
using zvk::zstd::ZstdDecoder;
using zvk::zstd::testing::ByteVec;

struct Case {
  std::string name;
  ByteVec input;
  ByteVec frame;
  ByteVec dictionary;
};

// Bytes of output per second of `decode`, timed for about `seconds`.
double throughput(const std::function<std::size_t()>& decode, double seconds) {
  using Clock = std::chrono::steady_clock;
  std::size_t bytes = 0;
  std::size_t runs = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds || runs < 3) {
    bytes += decode();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return static_cast<double>(bytes) / elapsed;
}

std::vector<Case> cases() {
  using namespace zvk::zstd::testing;
  std::vector<Case> all;
  const std::pair<const char*, ByteVec> inputs[] = {
      {"text", textSample(4000000)},     {"json", jsonSample(4000000)}, {"binary", binarySample(4000000)},
      {"runs", runsSample(4000000)},     {"random", randomSample(2000000)},
  };
  for (const auto& [name, input] : inputs) {
    for (int level : {1, 3, 19}) {
      if (std::string(name) == "random" && level != 3) continue;
      all.push_back({std::string(name) + " -" + std::to_string(level), input, compress(input, {.level = level}), {}});
    }
  }
  all.push_back({"json -3 checksum", inputs[1].second, compress(inputs[1].second, {.level = 3, .checksum = true}), {}});

  // Small answers against a trained dictionary, as the transport sees them.
  std::vector<ByteVec> pieces;
  for (std::uint32_t i = 0; i < 300; ++i) pieces.push_back(jsonSample(1500, 100 + i));
  ByteVec dict = trainDictionary(pieces, 16384);
  ByteVec answer = jsonSample(12000, 4242);
  all.push_back({"json 12 KB + dict -3", answer, compress(answer, {.level = 3, .dictionary = &dict}), dict});
  ByteVec big = jsonSample(600000, 4343);
  all.push_back({"json 600 KB + dict -3", big, compress(big, {.level = 3, .dictionary = &dict}), dict});
  return all;
}

int writeSamples(const std::string& dir, std::size_t size) {
  using namespace zvk::zstd::testing;
  const std::pair<const char*, ByteVec> samples[] = {{"text", textSample(size)},
                                                      {"json", jsonSample(size)},
                                                      {"binary", binarySample(size)},
                                                      {"random", randomSample(size)}};
  for (const auto& [name, bytes] : samples) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write-samples") {
    return writeSamples(argv[2], static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)));
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.3;
  const std::string filter = argc > 2 ? argv[2] : "";
  constexpr int kRounds = 3;
  std::printf("%-24s %7s %12s %9s %7s %9s %7s %11s\n", "case", "ratio", "libzstd MB/s", "v2 MB/s", "v2/lib",
              "v1 MB/s", "v1/lib", "fresh/lib");
  double sumV2 = 0, sumV1 = 0, sumFresh = 0;
  int count = 0;
  for (const Case& c : cases()) {
    if (c.name.find(filter) == std::string::npos) continue;
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ZSTD_DDict* ddict = c.dictionary.empty() ? nullptr : ZSTD_createDDict(c.dictionary.data(), c.dictionary.size());
    ByteVec out(c.input.size());
    auto lib = [&] {
      std::size_t n = ddict ? ZSTD_decompress_usingDDict(dctx, out.data(), out.size(), c.frame.data(), c.frame.size(), ddict)
                            : ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.frame.data(), c.frame.size());
      if (ZSTD_isError(n)) std::abort();
      benchmark::DoNotOptimize(out.data());
      return n;
    };
    ZstdDecoder decoder(c.dictionary);
    // Like libzstd, both paths write into storage kept from call to call.
    ByteVec result;
    auto ours = [&](DecodePath path) {
      return [&decoder, &c, &result, path] {
        decoder.decompressInto(c.frame, result, std::nullopt, path);
        if (result.size() != c.input.size()) std::abort();
        benchmark::DoNotOptimize(result.data());
        return result.size();
      };
    };
    // A fresh output array per call, as decompress() hands it back.
    auto fresh = [&decoder, &c] {
      ByteVec r = decoder.decompress(c.frame);
      benchmark::DoNotOptimize(r.data());
      return r.size();
    };
    if (decoder.decompress(c.frame) != c.input || decoder.decompress(c.frame, std::nullopt, DecodePath::careful) != c.input) {
      std::fprintf(stderr, "%s: wrong output\n", c.name.c_str());
      return 1;
    }
    double bestLib = 0, bestV2 = 0, bestV1 = 0, bestFresh = 0;
    for (int round = 0; round < kRounds; ++round) {
      bestLib = std::max(bestLib, throughput(lib, seconds));
      bestV2 = std::max(bestV2, throughput(ours(DecodePath::automatic), seconds));
      bestV1 = std::max(bestV1, throughput(ours(DecodePath::careful), seconds));
      bestFresh = std::max(bestFresh, throughput(fresh, seconds));
    }
    const double ratio = static_cast<double>(c.input.size()) / static_cast<double>(c.frame.size());
    std::printf("%-24s %7.2f %12.0f %9.0f %7.2f %9.0f %7.2f %11.2f\n", c.name.c_str(), ratio, bestLib / 1e6,
                bestV2 / 1e6, bestV2 / bestLib, bestV1 / 1e6, bestV1 / bestLib, bestFresh / bestLib);
    sumV2 += bestV2 / bestLib;
    sumV1 += bestV1 / bestLib;
    sumFresh += bestFresh / bestLib;
    ++count;
    ZSTD_freeDDict(ddict);
    ZSTD_freeDCtx(dctx);
  }
  std::printf("%-24s %7s %12s %9s %7.2f %9s %7.2f %11.2f\n", "mean ratio", "", "", "", sumV2 / count, "",
              sumV1 / count, sumFresh / count);
  return 0;
}
