// Drives pages without a window: its own loop on a virtual clock, a runtime
// with a navigator, and the gestures a person makes, addressed by text, key or
// tooltip. Failures throw with the dumped tree in the message.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "ui/element/element.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"

namespace zvk::ui {

struct Finder {
  enum class By { text, textContains, key, tooltip, kind } by = By::text;
  std::string value;
  Kind kind = Kind::SizedBox;
  std::size_t index = 0;  // the index-th match in tree order

  static Finder text(std::string t, std::size_t index = 0) { return {By::text, std::move(t), {}, index}; }
  static Finder textContains(std::string t, std::size_t index = 0) {
    return {By::textContains, std::move(t), {}, index};
  }
  static Finder key(std::string k, std::size_t index = 0) { return {By::key, std::move(k), {}, index}; }
  static Finder tooltip(std::string t, std::size_t index = 0) { return {By::tooltip, std::move(t), {}, index}; }
  static Finder ofKind(Kind k, std::size_t index = 0) { return {By::kind, {}, k, index}; }
  std::string describe() const;
};

// A toast layer on screen: where it sits and the texts it shows, in order.
struct ShownToasts {
  std::string placement;
  std::vector<std::string> texts;
  bool operator==(const ShownToasts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownToasts& shown);

class HeadlessDriver {
 public:
  HeadlessDriver();
  ~HeadlessDriver();

  asio::io_context& io() { return io_; }
  core::VirtualClock& clock() { return clock_; }
  Runtime& runtime() { return *runtime_; }
  RouteNavigator& nav() { return runtime_->navigator(); }

  // Pushes a route (or a page) and pumps.
  RouteResult mount(const std::string& pathWithQuery);
  RouteResult mount(PagePtr page);

  // Runs whatever is ready on the loop without moving time, then rebuilds.
  // An error the runtime reported since the last pump (an effect, a reducer or
  // a handler that threw) is rethrown here, so the test fails on it.
  void pump();
  // Moves virtual time forward, waking timers in order, then pumps.
  void advance(std::chrono::milliseconds ms);
  // Runs a coroutine to its end, moving time as needed.
  template <class T>
  T run(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
      clock_.run(io_, std::move(task));
      pump();
    } else {
      T result = clock_.run(io_, std::move(task));
      pump();
      return result;
    }
  }

  const Element& tree();
  std::string dump();
  // The toast layers, bottom first. Two layers at one placement draw over each other.
  std::vector<ShownToasts> shownToasts();

  bool exists(const Finder& f);
  std::size_t count(const Finder& f);
  // The element, and its id in the rendered tree.
  const Element& find(const Finder& f);
  std::string idOf(const Finder& f);

  // Each gesture goes to the found element or, when it does not handle the
  // event, to its nearest ancestor that does (a tap on a button's label).
  void tap(const Finder& f);
  void longPress(const Finder& f);
  // A long press on the line with that index of a line canvas.
  void longPressLine(const Finder& f, std::size_t index);
  // Replaces the text of the found field (or of the field inside the found element).
  void type(const Finder& f, const std::string& text);
  void submit(const Finder& f);
  void clearField(const Finder& f);
  // The field takes (true) or loses (false) the keyboard focus.
  void focus(const Finder& f, bool focused);
  void toggle(const Finder& f);
  void scroll(const Finder& f, double offset);
  void pullToRefresh(const Finder& f);
  void swipeToPage(const Finder& f, int page);
  void reorder(const Finder& f, int from, int to);
  // A tap on the barrier of the top dialog or sheet.
  void dismiss();
  // The system back action.
  bool back();

 private:
  struct Match {
    std::string id;
    const Element* element = nullptr;
    std::vector<std::pair<std::string, const Element*>> ancestors;  // root first
  };
  std::vector<Match> matches(const Finder& f);
  Match locate(const Finder& f);
  // Gestures reach only the top layer (and toasts), as a barrier would have it.
  void checkReachable(const Match& m, const Finder& f);
  void rethrowReported();
  // Fires the event on the element or the nearest ancestor handling it.
  void fireUp(const Finder& f, const std::string& eventName, const Json& value);
  // Fires on the element or its first descendant of that kind.
  void fireOn(const Finder& f, Kind kind, const std::string& eventName, const Json& value);
  bool fireAndRebuild(const std::string& id, const std::string& eventName, const Json& value);
  [[noreturn]] void fail(const std::string& what);

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  std::unique_ptr<Runtime> runtime_;
  std::exception_ptr reported_;
};

}  // namespace zvk::ui
