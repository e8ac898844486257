// An action: a named event with a JSON payload. Records that holders share and
// change in place (a node map held by the node list, Global.nodeGroupList and the
// selected node) travel in `value` as std::shared_ptr<Json>, never as a copy.
#pragma once

#include <any>
#include <string>
#include <utility>

#include "core/util/json.h"

namespace zvk::ui {

struct Action {
  std::string type;
  Json payload;
  std::any value;

  Action() = default;
  explicit Action(std::string t, Json p = nullptr) : type(std::move(t)), payload(std::move(p)) {}

  template <class T>
  static Action with(std::string type, T value, Json payload = nullptr) {
    Action a(std::move(type), std::move(payload));
    a.value = std::move(value);
    return a;
  }
  // The typed value, or nullptr when the action carries another type.
  template <class T>
  const T* get() const {
    return std::any_cast<T>(&value);
  }
};

// Actions the framework sends to a page's effect (and to its components' and rows').
namespace lifecycle {
inline constexpr const char* init = "ui.init";              // the page was mounted (a row: first built)
inline constexpr const char* build = "ui.build";            // after every build of the page's view; effect only
inline constexpr const char* resume = "ui.resume";          // the page is on top again after a pop above it
inline constexpr const char* pause = "ui.pause";            // a route or dialog was pushed over the page
inline constexpr const char* dispose = "ui.dispose";        // the page was taken down
inline constexpr const char* reassemble = "ui.reassemble";  // a development reload
inline constexpr const char* willPop = "ui.willPop";        // a back press the page's pop guard refused
// The application went to another state: payload "resumed", "inactive", "hidden", "paused" or "detached".
inline constexpr const char* appLifecycle = "ui.appLifecycle";
// The window's size or text scale changed; Runtime::metrics() has the new values.
inline constexpr const char* metrics = "ui.metrics";
}  // namespace lifecycle

}  // namespace zvk::ui
