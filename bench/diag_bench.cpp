// Crash reports: events per second through the before-send hook (sampled
// ordinary errors, repeats and failed requests), and envelopes per second
// through a hub with the whole hook chain and a transport that keeps nothing.
#include <benchmark/benchmark.h>

#include "diag/crash/crash_report_filter.h"
#include "diag/crash/diagnostic_logs.h"
#include "diag/crash/release_health.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"

namespace {

using namespace zvk;

// The remainder of i picks one of three shapes in turn: an exception, a failed request, a fatal
// message. The number is also written into the text or the address, so events of one shape differ
// from each other: 0 gives "state 0 at /tmp/x0" and 3 gives "state 3 at /tmp/x3".
Json sampleEvent(std::int64_t i) {
  switch (i % 3) {
    case 0:
      return diag::sentry_event::exceptionEvent("logic_error", "state " + std::to_string(i) + " at /tmp/x" + std::to_string(i),
                                                true, "generic", {{"a.cpp", "_Widget.build"}, {"b.cpp", "run"}});
    case 1: {
      auto e = diag::sentry_event::exceptionEvent("HttpError", "status code of 503", true, "http_client_error");
      e["request"] = {{"url", "https://api.example/user/node/on-connect?x=" + std::to_string(i)}};
      return e;
    }
    default:
      return diag::sentry_event::messageEvent("mail user" + std::to_string(i) + "@example.com failed", "fatal");
  }
}

void BM_BeforeSendHook(benchmark::State& state) {
  asio::io_context io;
  diag::ReleaseIdentity identity{"1.2.3", "zevkaro@1.2.3", "123", "0123456789ab"};
  // The callback accepts whatever arguments it is called with and does nothing.
  diag::DiagnosticLogs logs(identity, io.get_executor(), [](auto&&...) {});
  std::int64_t i = 0;
  // Building the sample event is inside the timed expression, so its cost is part of the rate.
  for (auto _ : state) benchmark::DoNotOptimize(diag::CrashReportFilter::beforeSend(sampleEvent(i++), identity, &logs));
  // Turns the iteration count into a rate of events per second.
  state.SetItemsProcessed(state.iterations());
  // Release health outlives this function, so it is reset to keep one run's state out of the next.
  diag::ReleaseHealth::resetForTests();
}
BENCHMARK(BM_BeforeSendHook);

void BM_CaptureThroughHub(benchmark::State& state) {
  asio::io_context io;
  diag::ReleaseIdentity identity{"1.2.3", "zevkaro@1.2.3", "123", "0123456789ab"};
  diag::DiagnosticLogs logs(identity, io.get_executor(), [](auto&&...) {});
  diag::SentryOptions options;
  options.dsn = "https://0123456789abcdef0123456789abcdef@sentry.invalid/1";
  std::size_t bytes = 0;
  // Adds up the body sizes and drops the bodies. The counter is captured by reference, so it is
  // declared ahead of the options and the hub.
  options.transport = std::make_shared<diag::SentryTransport>([&bytes](const diag::SentryDsn&, std::string body) {
    bytes += body.size();
  });
  // Holds references to identity and logs, which are declared before the hub and therefore
  // destroyed after it.
  options.beforeSend = [&](Json e, diag::SentryHint&) { return diag::CrashReportFilter::beforeSend(std::move(e), identity, &logs); };
  diag::SentryHub hub(std::move(options));
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(hub.captureEvent(sampleEvent(i++)));
  state.SetItemsProcessed(state.iterations());
  // A total over the whole run, not a size per event.
  state.counters["bytes_sent"] = static_cast<double>(bytes);
  diag::ReleaseHealth::resetForTests();
}
BENCHMARK(BM_CaptureThroughHub);

}  // namespace

BENCHMARK_MAIN();
