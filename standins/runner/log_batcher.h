// The core's log lines as the runner's log stream sends them: gathered for a
// moment and sent as one event of lines joined by line feeds, at most
// kMaxLines a batch; "__clear__" tells the app to clear its page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/async/one_shot_timer.h"

namespace zvk::standin {

class LogBatcher {
 public:
  static constexpr std::size_t kMaxLines = 64;
  static constexpr core::Clock::Ms kDelay{50};
  static constexpr char kClear[] = "__clear__";

  LogBatcher(asio::any_io_executor executor, std::function<void(const std::string& event)> emit);

  void add(const std::string& line);
  // Drops what waits and sends the clear command.
  void clear();
  void flush();

 private:
  asio::any_io_executor executor_;
  std::function<void(const std::string&)> emit_;
  std::vector<std::string> pending_;
  core::OneShotTimer timer_;
};

}  // namespace zvk::standin
