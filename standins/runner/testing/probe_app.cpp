// A stand-in app library for the runner's process tests: its `main` makes the
// calls listed in "ZVK_PROBE_CALLS" ([{"channel", "method", "argument",
// "timeout_ms"}]) through the real C boundary and prints one line per answer:
// RESULT {"status", "value", "error"}.
#include <cstdio>
#include <cstdlib>

#include "core/async/spawn.h"
#include "runner/host_channels.h"

namespace {

zvk::Task<void> makeCalls(zvk::runner::Channels& channels, zvk::Json calls) {
  using namespace zvk;
  for (const auto& call : calls) {
    auto pending = channels.invoke(call.value("channel", std::string(runner::kProxyServiceChannel)),
                                   call.value("method", std::string()), call.value("argument", Json()),
                                   std::chrono::milliseconds(call.value("timeout_ms", 20000)));
    const auto result = co_await std::move(pending);
    const Json line = {{"status", result.describe()}, {"value", result.value()}, {"error", result.error().code}};
    std::printf("RESULT %s\n", line.dump().c_str());
    std::fflush(stdout);
  }
}

int probe(const ZvkRunnerHost* host) {
  using namespace zvk;
  const char* text = std::getenv("ZVK_PROBE_CALLS");
  const Json calls = Json::parse(text ? text : "[]", nullptr, false);
  if (!calls.is_array()) return 2;
  asio::io_context io;
  runner::HostChannels channels(io.get_executor(), host);
  core::runToEnd(io, makeCalls(channels, calls));
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zvkProbeMain(const ZvkRunnerHost* host) __asm__("main");
int zvkProbeMain(const ZvkRunnerHost* host) { return probe(host); }
