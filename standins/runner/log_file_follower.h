// The core's log file as the runner follows it: the core writes its log into
// the file its configuration names ("log.output"), not to its standard
// streams, so the runner reads what is appended there and hands on each whole
// line, as a native runner tails the core's output log for its log stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/async/async.h"
#include "core/async/one_shot_timer.h"

namespace zvk::standin {

class LogFileFollower {
 public:
  static constexpr core::Clock::Ms kPeriod{100};
  // Follows from where the file ends now (from its start once it appears).
  LogFileFollower(asio::any_io_executor executor, std::string path, std::function<void(const std::string& line)> onLine);
  LogFileFollower(const LogFileFollower&) = delete;
  LogFileFollower& operator=(const LogFileFollower&) = delete;

  // Reads what was appended since the last read and hands on its whole lines.
  // A file that shrank (trimmed, or written anew) is followed from its new end.
  void poll();

 private:
  void arm();

  asio::any_io_executor executor_;
  std::string path_;
  std::function<void(const std::string&)> onLine_;
  std::uint64_t offset_ = 0;
  std::string partial_;  // a line the core has not ended yet
  core::OneShotTimer timer_;
};

}  // namespace zvk::standin
