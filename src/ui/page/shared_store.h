// A state shared by several pages (the home scaffold's store): pages connect to
// it with an update function that runs when the page is mounted and again on
// every change of the shared state.
#pragma once

#include <memory>

#include "ui/element/controllers.h"
#include "ui/page/action.h"
#include "ui/page/page.h"

namespace zvk::ui {

template <class T>
class SharedStore : public Listenable {
 public:
  SharedStore(T initial, Reducer<T> reducer) : state_(std::move(initial)), reducer_(std::move(reducer)) {}
  static std::shared_ptr<SharedStore<T>> make(T initial, Reducer<T> reducer = {}) {
    return std::make_shared<SharedStore<T>>(std::move(initial), std::move(reducer));
  }

  const T& state() const { return state_; }
  // Reduces the action; connected pages are told when it was handled.
  void dispatch(const Action& action) {
    if (auto next = reducer_.reduce(state_, action)) {
      state_ = std::move(*next);
      notify();
    }
  }

 private:
  T state_;
  Reducer<T> reducer_;
};

}  // namespace zvk::ui
