// Controllers that a page state owns (through shared_ptr, so that copies of the
// state share them) and that elements read and write: the text of a field, the
// header state of a pull-to-refresh, the page of a page view, a list's scroll.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvk::ui {

// Listeners get a token; dropping the token removes the listener.
class Listenable {
 public:
  using Listener = std::function<void()>;
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::shared_ptr<int> alive) : alive_(std::move(alive)) {}

   private:
    std::shared_ptr<int> alive_;
  };

  Subscription listen(Listener listener);

 protected:
  void notify();

 private:
  struct Entry {
    std::weak_ptr<int> alive;
    Listener listener;
  };
  std::vector<Entry> listeners_;
};

class TextController : public Listenable {
 public:
  explicit TextController(std::string text = {}) : text_(std::move(text)) {}
  static std::shared_ptr<TextController> make(std::string text = {}) {
    return std::make_shared<TextController>(std::move(text));
  }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  void clear() { setText({}); }
  bool focused() const { return focused_; }
  // Asks the field to take the keyboard focus on the next render.
  void requestFocus() { focusRequest_++; }
  std::uint32_t focusRequest() const { return focusRequest_; }
  void setFocused(bool focused) { focused_ = focused; }

 private:
  std::string text_;
  bool focused_ = false;
  std::uint32_t focusRequest_ = 0;
};

// Header states of a pull-to-refresh list.
enum class RefreshStatus { idle, refreshing, completed, failed };

class RefreshController : public Listenable {
 public:
  static std::shared_ptr<RefreshController> make() { return std::make_shared<RefreshController>(); }
  RefreshStatus status() const { return status_; }
  void begin() { set(RefreshStatus::refreshing); }
  void refreshCompleted() { set(RefreshStatus::completed); }
  void refreshFailed() { set(RefreshStatus::failed); }
  void reset() { set(RefreshStatus::idle); }
  // The paged-list footer side: the list asked for more rows and got them.
  void loadComplete() { loading_ = false; }
  bool loading() const { return loading_; }

 private:
  void set(RefreshStatus status);
  RefreshStatus status_ = RefreshStatus::idle;
  bool loading_ = false;
};

class PageController : public Listenable {
 public:
  explicit PageController(int page = 0) : page_(page) {}
  static std::shared_ptr<PageController> make(int page = 0) { return std::make_shared<PageController>(page); }
  int page() const { return page_; }
  // Moves to a page; the renderer animates to it over durationMs.
  void animateTo(int page, int durationMs = 200);
  void jumpTo(int page) { animateTo(page, 0); }
  int durationMs() const { return durationMs_; }
  // Called when the user swiped to a page.
  void settle(int page);

 private:
  int page_ = 0;
  int durationMs_ = 0;
};

class ScrollController : public Listenable {
 public:
  static std::shared_ptr<ScrollController> make() { return std::make_shared<ScrollController>(); }
  double offset() const { return offset_; }
  // Asks the list to scroll; the renderer applies it on the next render.
  void scrollTo(double offset);
  std::uint32_t scrollRequest() const { return scrollRequest_; }
  // Called when the user scrolled.
  void settle(double offset);

 private:
  double offset_ = 0;
  std::uint32_t scrollRequest_ = 0;
};

}  // namespace zvk::ui
