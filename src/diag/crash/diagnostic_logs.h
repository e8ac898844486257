// The error events the pipeline does not send, as counted summaries: dropped
// ordinary errors, refused repeats and gateway errors, one bucket per
// fingerprint, sent at most once a minute as "client/diagnostic" logs. The
// categories' caps hold for the whole process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/one_shot_timer.h"
#include "core/util/json.h"
#include "diag/crash/release_health.h"
#include "diag/crash/release_identity.h"

namespace zvk::diag {

class DiagnosticLogs {
 public:
  static constexpr core::Clock::Ms kFlushDelay{60'000};
  // Hands one structured log (level, body, attributes) to the crash-report service.
  using LogSink = std::function<void(const std::string& level, const std::string& body, const Json& attributes)>;

  // Without a sink the logs go to the main hub.
  DiagnosticLogs(ReleaseIdentity identity, asio::any_io_executor executor, LogSink sink = {});

  void ordinary(const Json& event) noexcept;
  void repeated(const Json& event, const RepeatDigest& digest) noexcept;
  void gateway(int status, const std::optional<std::string>& url) noexcept;
  void flush() noexcept;

  // The before-send-log hook.
  static std::optional<Json> scrub(Json log);

  static std::string signature(const Json& event);
  static std::optional<std::string> safeSymbol(const std::string& text);
  static std::string pathTemplate(const std::optional<std::string>& url);

  std::size_t bucketCount() const { return buckets_.size(); }
  bool timerPending() const { return timer_.pending(); }

 private:
  struct Bucket {
    Json attributes;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::int64_t count = 1;
  };
  struct Extra {
    std::optional<std::string> path;
    std::optional<std::string> signature;
    std::optional<int> status;
  };
  void record(const std::string& category, const std::string& fingerprint, const Extra& extra);

  ReleaseIdentity identity_;
  asio::any_io_executor executor_;
  LogSink sink_;
  std::vector<std::pair<std::pair<std::string, std::string>, Bucket>> buckets_;
  std::map<std::string, int> created_;
  core::OneShotTimer timer_;
};

}  // namespace zvk::diag
