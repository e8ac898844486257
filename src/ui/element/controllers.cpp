#include "ui/element/controllers.h"

#include <algorithm>

namespace zvk::ui {

Listenable::Subscription Listenable::listen(Listener listener) {
  auto alive = std::make_shared<int>(0);
  listeners_.push_back({alive, std::move(listener)});
  return Subscription(std::move(alive));
}

void Listenable::notify() {
  std::erase_if(listeners_, [](const Entry& e) { return e.alive.expired(); });
  // A listener may add or drop listeners: run over a snapshot.
  auto snapshot = listeners_;
  for (const auto& entry : snapshot) {
    if (!entry.alive.expired() && entry.listener) entry.listener();
  }
}

void TextController::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  notify();
}

void RefreshController::set(RefreshStatus status) {
  if (status == status_) return;
  status_ = status;
  notify();
}

void PageController::animateTo(int page, int durationMs) {
  durationMs_ = durationMs;
  if (page == page_) return;
  page_ = page;
  notify();
}

void PageController::settle(int page) {
  durationMs_ = 0;
  if (page == page_) return;
  page_ = page;
  notify();
}

void ScrollController::scrollTo(double offset) {
  offset_ = std::max(0.0, offset);
  scrollRequest_++;
  notify();
}

void ScrollController::settle(double offset) {
  if (offset == offset_) return;
  offset_ = offset;
  notify();
}

}  // namespace zvk::ui
