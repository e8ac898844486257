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

namespace {
std::size_t characters(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}
}  // namespace

TextController::TextController(std::string text) : text_(std::move(text)) {
  const std::size_t n = characters(text_);
  selection_ = {n, n};
}

TextRange TextController::clamp(TextRange range) const {
  const std::size_t n = characters(text_);
  range.start = std::min(range.start, n);
  range.end = std::min(range.end, n);
  return range;
}

void TextController::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  const std::size_t n = characters(text_);
  selection_ = {n, n};
  composing_ = {};
  notify();
}

void TextController::setSelection(TextRange range) {
  selection_ = clamp(range);
  selectionRequest_++;
  notify();
}

void TextController::selectAll() { setSelection({0, characters(text_)}); }

void TextController::edit(std::string text, TextRange selection, TextRange composing, std::uint64_t revision) {
  editRevision_ = revision;
  const bool changed = text != text_;
  text_ = std::move(text);
  selection_ = clamp(selection);
  composing_ = clamp(composing);
  if (changed) notify();
}

void TextController::selectFromPage(TextRange selection, TextRange composing) {
  selection_ = clamp(selection);
  composing_ = clamp(composing);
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
  indexRequest_.reset();
  scrollRequest_++;
  notify();
}

void ScrollController::scrollToIndex(std::size_t index) {
  indexRequest_ = index;
  scrollRequest_++;
  notify();
}

void ScrollController::settle(double offset) {
  if (offset == offset_) return;
  offset_ = offset;
  notify();
}

void ScrollController::settle(double offset, double viewport) {
  if (viewport > 0) viewport_ = viewport;
  settle(offset);
}

void ScrollController::keepLinesInView(std::uint64_t firstLine, double extent) {
  if (firstLine_ && firstLine > *firstLine_ && !following_ && offset_ > 0) {
    offset_ = std::max(0.0, offset_ - static_cast<double>(firstLine - *firstLine_) * extent);
    indexRequest_.reset();
    scrollRequest_++;
  }
  firstLine_ = firstLine;
}

void ScrollController::resolveIndex(double offset) {
  indexRequest_.reset();
  offset_ = std::max(0.0, offset);
}

}  // namespace zvk::ui
