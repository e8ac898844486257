// A value handed over from another thread, waited for. In place of
// std::promise, whose set_value needs std::call_once, which clang's mingw
// target does not link.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace zvk::troubleshoot::testing {

template <class T>
class Handoff {
 public:
  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      value_.emplace(std::move(value));
    }
    ready_.notify_all();
  }
  T take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return value_.has_value(); });
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace zvk::troubleshoot::testing
