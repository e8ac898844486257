// Controllers that a page state owns (through shared_ptr, so that copies of the
// state share them) and that elements read and write: the text of a field, the
// header state of a pull-to-refresh, the page of a page view, a list's scroll.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/util/json.h"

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

// A range of characters (code points, not bytes) in a field's text; start ==
// end is a caret.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool collapsed() const { return start == end; }
  bool operator==(const TextRange&) const = default;
};

class TextController : public Listenable {
 public:
  explicit TextController(std::string text = {});
  static std::shared_ptr<TextController> make(std::string text = {}) {
    return std::make_shared<TextController>(std::move(text));
  }

  const std::string& text() const { return text_; }
  // Sets the text and puts the caret at its end.
  void setText(std::string text);
  void clear() { setText({}); }
  bool focused() const { return focused_; }
  // Asks the field to take the keyboard focus on the next render.
  void requestFocus() { focusRequest_++; }
  std::uint32_t focusRequest() const { return focusRequest_; }
  void setFocused(bool focused) { focused_ = focused; }

  // The caret or the selected range, clamped to the text.
  TextRange selection() const { return selection_; }
  // Selects the range; the field shows it on the next render.
  void setSelection(TextRange range);
  void selectAll();
  std::uint32_t selectionRequest() const { return selectionRequest_; }
  // The range an input method is composing (empty when none).
  TextRange composing() const { return composing_; }

  // An edit made in the page: its text, caret and composing range, and the
  // page's count of edits so far (the field keeps its own text until the tree
  // says it has seen that count).
  void edit(std::string text, TextRange selection, TextRange composing, std::uint64_t revision);
  // The caret moved in the page without a change of text.
  void selectFromPage(TextRange selection, TextRange composing);
  std::uint64_t editRevision() const { return editRevision_; }

  // A highlighted field's coloured lines of the last render, by line text: a
  // keystroke colours only the line it changed. `theme` names what the
  // highlighter reads beside the line; another theme starts afresh.
  struct LineSpans {
    // Looked up by the text's view, so finding a kept line copies nothing.
    struct Hash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::string theme;
    std::unordered_map<std::string, Json, Hash, std::equal_to<>> lines;
  };
  LineSpans& lineSpans() const { return lineSpans_; }

 private:
  TextRange clamp(TextRange range) const;

  std::string text_;
  bool focused_ = false;
  std::uint32_t focusRequest_ = 0;
  TextRange selection_;
  TextRange composing_;
  std::uint32_t selectionRequest_ = 0;
  std::uint64_t editRevision_ = 0;
  mutable LineSpans lineSpans_;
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
  // The height (width when horizontal) the list had in the page; 0 until it told.
  double viewport() const { return viewport_; }
  // Asks the list to scroll; the renderer applies it on the next render.
  void scrollTo(double offset);
  // Asks the list to bring the row with that index into view.
  void scrollToIndex(std::size_t index);
  std::optional<std::size_t> indexRequest() const { return indexRequest_; }
  std::uint32_t scrollRequest() const { return scrollRequest_; }
  // Called when the user scrolled.
  void settle(double offset);
  void settle(double offset, double viewport);
  // A windowed list resolves an index request to an offset when it is built.
  void resolveIndex(double offset);
  // A line canvas follows its tail until the user scrolls away from the end.
  bool following() const { return following_; }
  void setFollowing(bool following) { following_ = following; }
  // A line canvas that lost its oldest lines keeps the same lines in view:
  // unless it follows the end, the offset moves up by the lines gone since
  // the last build (firstLine counts every line ever dropped). Called while
  // the canvas is built, so it asks the page to scroll without a notify.
  void keepLinesInView(std::uint64_t firstLine, double extent);

 private:
  double offset_ = 0;
  double viewport_ = 0;
  std::optional<std::size_t> indexRequest_;
  std::uint32_t scrollRequest_ = 0;
  bool following_ = true;
  std::optional<std::uint64_t> firstLine_;
};

}  // namespace zvk::ui
