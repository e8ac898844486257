// An action: a named event with a JSON payload. Records that holders share and
// change in place (a node map held by the node list, Global.nodeGroupList and the
// selected node) travel in `value` as std::shared_ptr<Json>, never as a copy.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <type_traits>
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

// A typed action name: it makes the action and reads its value back, so the
// sender and the reducer agree on what travels. Texts, numbers, truth values
// and Json go in the payload (they show in logs and dumps); anything else
// (a shared record) goes in the value.
//   inline constexpr ActionType<bool> switchingProxy{"ScaffoldAction.switchingProxy"};
//   ctx.dispatch(switchingProxy(true));
//   def->reducer.on(switchingProxy, [](State s, bool busy) { s.busy = busy; return s; });
template <class T = void>
struct ActionType {
  const char* name;
  static constexpr bool inPayload =
      std::is_same_v<T, Json> || std::is_same_v<T, std::string> || std::is_arithmetic_v<T>;

  Action operator()(T value) const {
    if constexpr (inPayload) {
      return Action(name, Json(std::move(value)));
    } else {
      return Action::with(name, std::move(value));
    }
  }
  // The value of an action of this name, or nullopt (another name, another type).
  std::optional<T> read(const Action& action) const {
    if (action.type != name) return std::nullopt;
    if constexpr (std::is_same_v<T, Json>) {
      return action.payload;
    } else if constexpr (inPayload) {
      if constexpr (std::is_same_v<T, bool>) {
        if (!action.payload.is_boolean()) return std::nullopt;
      } else if constexpr (std::is_arithmetic_v<T>) {
        if (!action.payload.is_number()) return std::nullopt;
      } else {
        if (!action.payload.is_string()) return std::nullopt;
      }
      return action.payload.get<T>();
    } else {
      const T* value = action.get<T>();
      return value ? std::optional<T>(*value) : std::nullopt;
    }
  }
};

template <>
struct ActionType<void> {
  const char* name;
  Action operator()() const { return Action(name); }
  bool matches(const Action& action) const { return action.type == name; }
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
