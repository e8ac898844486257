/*
 * Gathers log lines until 64 wait or 50 ms have passed since the first of them, then emits them as
 * one joined event.
 */
#include "log_batcher.h"

#include "core/util/text.h"

namespace zvk::standin {

LogBatcher::LogBatcher(asio::any_io_executor executor, std::function<void(const std::string& event)> emit)
    : executor_(std::move(executor)), emit_(std::move(emit)) {}

void LogBatcher::add(const std::string& line) {
  pending_.push_back(line);
  if (pending_.size() >= kMaxLines) {
    flush();
  } else if (!timer_.pending()) {
    timer_.arm(executor_, kDelay, [this] { flush(); });
  }
}

void LogBatcher::flush() {
  // A full batch flushes ahead of the timer, which would otherwise cut the next batch's wait
  // short.
  timer_.cancel();
  if (pending_.empty()) return;
  const auto text = core::text::join(pending_, "\n");
  pending_.clear();
  emit_(text);
}

void LogBatcher::clear() {
  timer_.cancel();
  pending_.clear();
  emit_(kClear);
}

}  // namespace zvk::standin
