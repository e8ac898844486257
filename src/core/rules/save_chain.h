// One save at a time per store: a save waits for the one before it, whatever
// its result. Keyed by the store's address; holds no reference to the store.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "core/async/async.h"

namespace zvk::core {

class SaveChain {
 public:
  // Holds the store's turn until destroyed.
  class Turn {
   public:
    explicit Turn(const void* store) : store_(store) {}
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    const void* store_;
  };

  // Waits until every save started earlier on the store has finished.
  static Task<std::unique_ptr<Turn>> wait(const void* store);

 private:
  struct Waiter {
    std::shared_ptr<asio::steady_timer> timer;
    bool granted = false;
  };
  struct Lane {
    std::deque<std::shared_ptr<Waiter>> waiters;
  };
  static std::map<const void*, Lane>& lanes();
};

}  // namespace zvk::core
