// The application's store: open time of a box with 100,000 keys, and the
// throughput of setString and getString.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/async/spawn.h"
#include "core/store/box_format.h"
#include "core/store/core_box_storage.h"
#include "core/store/test_dir.h"

namespace {

using namespace zvk;

// The directory is captured by value because the function outlives this call's parameter. The
// coroutine reads it from the closure, so the closure has to live until the task has finished.
core::CoreBoxStorageConfig configFor(const std::string& dir) {
  return {.directory = [dir]() -> Task<std::string> { co_return dir; }, .boxName = "ZevkaroData"};
}

std::string valueOf(int i) { return R"({"node_id":)" + std::to_string(i) + R"(,"name":"节点 )" + std::to_string(i) + R"("})"; }

// Encodes the frames directly and writes them in one go, so filling the box needs no setString
// calls.
void writeBox(const std::string& dir, int keys) {
  core::box::Bytes bytes;
  for (int i = 0; i < keys; ++i) core::box::appendTextFrame(bytes, "key" + std::to_string(i), valueOf(i));
  // The stream is a temporary: it is flushed and closed at the end of this statement, before a
  // storage opens the file. The file name is the configured box name in lower case.
  std::ofstream(dir + "/zevkarodata.hive", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_Open100kKeys(benchmark::State& state) {
  core::testing::TestDir dir;
  writeBox(dir.path(), 100'000);
  asio::io_context io;
  for (auto _ : state) {
    // A new storage for each iteration makes every init start from the file; its destruction is
    // timed too.
    core::CoreBoxStorage storage(configFor(dir.path()));
    core::runToEnd(io, storage.init());
    // Without this check, a storage that is not backed by the disk would be timed as if it had
    // read the box.
    if (!storage.isPersistent()) state.SkipWithError("the box did not open on disk");
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(dir.path() + "/zevkarodata.hive")) / 1e6;
}
BENCHMARK(BM_Open100kKeys)->Unit(benchmark::kMillisecond);

// Writes cycle over 10,000 keys, so compactions are part of the cost.
void BM_SetString(benchmark::State& state) {
  core::testing::TestDir dir;
  asio::io_context io;
  core::CoreBoxStorage storage(configFor(dir.path()));
  core::runToEnd(io, storage.init());
  const int batch = 1000;
  int next = 0;
  for (auto _ : state) {
    // The closure is a temporary that lives until runToEnd returns, so its reference captures stay
    // valid across every co_await.
    core::runToEnd(io, [&]() -> Task<void> {
      // The key wraps but the value does not: at next = 12,345, key2345 gets the value for 12,345,
      // replacing the one for 2,345.
      for (int i = 0; i < batch; ++i, ++next) co_await storage.setString("key" + std::to_string(next % 10'000), valueOf(next));
    }());
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SetString)->Unit(benchmark::kMillisecond);

void BM_GetString(benchmark::State& state) {
  core::testing::TestDir dir;
  // Written before init, so the storage finds the keys on disk when it opens.
  writeBox(dir.path(), 100'000);
  asio::io_context io;
  core::CoreBoxStorage storage(configFor(dir.path()));
  core::runToEnd(io, storage.init());
  const int batch = 1000;
  int next = 0;
  for (auto _ : state) {
    core::runToEnd(io, [&]() -> Task<void> {
      for (int i = 0; i < batch; ++i, ++next) {
        auto value = co_await storage.getString("key" + std::to_string((next * 7919) % 100'000));
        benchmark::DoNotOptimize(value);
      }
    }());
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_GetString)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
