// Shared cancellation: one party cancels, every holder sees it and every
// registered callback runs once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zvk::core {

namespace detail {
// The counter holds the last id handed out and ids start at 1, so a default Registration, whose id
// is 0, matches no entry.
struct CancelState {
  bool cancelled = false;
  std::uint64_t next = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};
}  // namespace detail

class CancelToken {
 public:
  // Deregisters its callback when it goes out of scope.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    // Drops the callback held so far before taking over the other one; the self check keeps a
    // self-move from deregistering its own callback.
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
      }
      return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    // The weak pointer means a registration does not keep the state alive. A second call, or one
    // after the tokens are gone, does nothing.
    void reset() {
      if (auto state = state_.lock()) {
        std::erase_if(state->callbacks, [id = id_](const auto& entry) { return entry.first == id; });
      }
      state_.reset();
    }

   private:
    friend class CancelToken;
    Registration(std::weak_ptr<detail::CancelState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<detail::CancelState> state_;
    std::uint64_t id_ = 0;
  };

  CancelToken() : state_(std::make_shared<detail::CancelState>()) {}

  // The flag is set before the callbacks run, so a callback that calls cancel() again returns at
  // once, and one that calls onCancel() has its function run immediately. The list is moved to a
  // local first, so callbacks can change the shared list without disturbing this loop.
  void cancel() const {
    if (state_->cancelled) return;
    state_->cancelled = true;
    auto callbacks = std::move(state_->callbacks);
    state_->callbacks.clear();
    for (auto& entry : callbacks) entry.second();
  }

  bool cancelled() const { return state_->cancelled; }

  // Runs fn at once when already cancelled.
  [[nodiscard]] Registration onCancel(std::function<void()> fn) const {
    if (state_->cancelled) {
      fn();
      return {};
    }
    const auto id = ++state_->next;
    state_->callbacks.emplace_back(id, std::move(fn));
    return Registration(state_, id);
  }

  // Compares identity: copies of one token are equal, two separately made tokens are not.
  bool operator==(const CancelToken& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace zvk::core
