// Core log files: trimming a 50 MB log, reading its head and tail (with the
// peak memory of the read), masking a configuration, and scrubbing what a
// report takes of a log.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/async/spawn.h"
#include "core/store/test_dir.h"
#include "diag/sentry_privacy_scrubber.h"
#include "proxy/core_logs/config_masker.h"
#include "proxy/core_logs/core_log_files.h"

namespace {

using namespace zvk;

// Decimal megabytes: about 47.7 MiB.
constexpr std::size_t kLogBytes = 50'000'000;

// Lines like the core's: time, level, connection id, text.
void writeLog(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::size_t written = 0;
  // The size is checked before a line is added, so the file ends on a whole line and passes the
  // target by less than one line. At 109 bytes a line, 50 MB takes roughly 459,000 of them, and
  // the connection id keeps its seven digits throughout.
  for (std::size_t i = 0; written < bytes; ++i) {
    const auto line = "+0800 2026-01-01 08:00:00 INFO [" + std::to_string(1000000 + i) +
                      " 12ms] outbound/trojan[proxy]: outbound connection to 203.0.113.7:443\n";
    out << line;
    written += line.size();
  }
}

void BM_TrimFiftyMegabyteLog(benchmark::State& state) {
  core::testing::TestDir dir;
  const auto path = dir.path() + "/psox_output.log";
  // Trimming changes the file, so a full log is written again before each pass, with the clock
  // paused.
  for (auto _ : state) {
    state.PauseTiming();
    writeLog(path, kLogBytes);
    state.ResumeTiming();
    asio::io_context io;
    // The lambda captures nothing and takes the path by value, so the string lives in the
    // coroutine's own frame and not in the temporary closure.
    core::runToEnd(io, [](std::string p) -> Task<bool> {
      co_await proxy::CoreLogFiles::trimOneLog(p);
      co_return true;
    }(path));
  }
}
BENCHMARK(BM_TrimFiftyMegabyteLog)->Unit(benchmark::kMillisecond)->Iterations(3);

// Linux gives ru_maxrss in kilobytes. It is the highest value the process has reached and does not
// fall when memory is released.
long maxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_HeadAndTailOfFiftyMegabyteLog(benchmark::State& state) {
  core::testing::TestDir dir;
  const auto path = dir.path() + "/sox_stderr.log";
  writeLog(path, kLogBytes);
  // Taken after the log is written, so that what the writing needed belongs to the baseline. Only
  // growth beyond the earlier peak shows up in the counter.
  const auto before = maxRssKb();
  std::size_t size = 0;
  for (auto _ : state) {
    const auto text = proxy::CoreLogFiles::readHeadAndTailLines(path);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["result_bytes"] = static_cast<double>(size);
  // Growth of the peak resident set over the reads (the file is never held whole).
  state.counters["peak_growth_MiB"] = static_cast<double>(maxRssKb() - before) / 1024.0;
}
BENCHMARK(BM_HeadAndTailOfFiftyMegabyteLog)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each node adds two outbounds, one vless and one trojan, so the arguments 64 and 1000 give 128
// and 2,000 outbounds.
Json sampleConfig(int nodes) {
  Json outbounds = Json::array();
  for (int i = 0; i < nodes; ++i) {
    outbounds.push_back({{"type", "vless"}, {"tag", "n" + std::to_string(i)}, {"server", "203.0.113.7"},
                         {"server_port", 443}, {"uuid", "6f3c2a1e-9b4d-5c7a-8e21-4d0b9f6a3c58"},
                         {"tls", {{"enabled", true}, {"reality", {{"public_key", "k"}, {"short_id", "0a1b"}}}}}});
    outbounds.push_back({{"type", "trojan"}, {"tag", "t" + std::to_string(i)}, {"password", "secret"},
                         {"tls", {{"enabled", true}, {"server_name", "n.example"}}}});
  }
  return {{"log", {{"level", "warn"}}}, {"outbounds", outbounds},
          {"experimental", {{"clash_api", {{"secret", "s"}, {"external_controller", "127.0.0.1:19190"}}}}}};
}

void BM_MaskConfiguration(benchmark::State& state) {
  const auto config = sampleConfig(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The masker works on the object it is handed, so each pass needs a fresh unmasked copy. The
    // copying is part of the measured time.
    auto copy = config;
    proxy::ConfigMasker::sanitizeConfig(copy);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MaskConfiguration)->Arg(64)->Arg(1000);

void BM_ScrubReportLogs(benchmark::State& state) {
  core::testing::TestDir dir;
  const auto path = dir.path() + "/sox_stderr.log";
  writeLog(path, kLogBytes);
  // Read once outside the loop, so only the scrubbing is timed; the bytes counter is the size of
  // this excerpt, not of the log.
  const auto text = proxy::CoreLogFiles::readHeadAndTailLines(path);
  for (auto _ : state) benchmark::DoNotOptimize(diag::SentryPrivacyScrubber::scrubText(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ScrubReportLogs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
