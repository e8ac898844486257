// The result of a pushed route or dialog: complete when the entry is popped.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::ui {

class ResultSlot {
 public:
  bool done() const { return done_; }
  const std::optional<Json>& value() const { return value_; }
  // Completes once; later calls are ignored.
  void complete(std::optional<Json> value);
  void addWaiter(std::shared_ptr<asio::steady_timer> timer) { waiters_.push_back(std::move(timer)); }

 private:
  bool done_ = false;
  std::optional<Json> value_;
  std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
};

// Navigation happens when the call is made; awaiting the result is optional.
class RouteResult {
 public:
  RouteResult() : slot_(std::make_shared<ResultSlot>()) {}
  explicit RouteResult(std::shared_ptr<ResultSlot> slot) : slot_(std::move(slot)) {}
  // A result that is already complete (navigation skipped).
  static RouteResult completed(std::optional<Json> value = std::nullopt);

  bool done() const { return slot_->done(); }
  // The popped entry's result; nullopt when it was popped without one.
  const std::optional<Json>& value() const { return slot_->value(); }
  // Waits until the entry is popped.
  Task<std::optional<Json>> wait() const;

 private:
  std::shared_ptr<ResultSlot> slot_;
};

}  // namespace zvk::ui
