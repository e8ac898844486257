// The element tree that view functions return: plain data (kind, key, props,
// children) plus the event handlers of the elements that react to input.
// Trees are built, compared and searched in tests without any window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace zvk::ui {

enum class Kind {
  Screen,       // the root: one layer per navigator entry
  Layer,        // a page, dialog, sheet, menu or toast on the navigator stack
  Column,
  Row,
  Wrap,
  Stack,
  Positioned,
  Padding,
  SizedBox,
  Expanded,
  Center,
  Container,
  Opacity,
  Scroll,
  Divider,
  Text,
  RichText,
  Icon,
  Image,
  Button,
  TextField,
  Switch,
  Checkbox,
  Chip,
  List,
  Refresh,
  PageView,
  BottomBar,
  Marquee,
  Progress,
  Badge,
  Qr,
  CodeView,
  LineCanvas,
  Reorderable,
  TabBar,
  Expansion,
  Animated,
};

std::string_view kindName(Kind kind);
// The kind with that name (as toJson writes it), or nullopt.
std::optional<Kind> kindFromName(std::string_view name);

// An event's value: text for "change" (or, from the page, {text, edit, sel,
// composing}), a bool for switches and "focus", {from,to} for "reorder", an
// index for "page" and "select", {offset, viewport} for "scroll", null for "tap".
using Handler = std::function<void(const Json& value)>;

// Event names the renderer and the headless driver send.
namespace event {
inline constexpr const char* tap = "tap";
inline constexpr const char* longPress = "longPress";
inline constexpr const char* change = "change";
inline constexpr const char* submit = "submit";
inline constexpr const char* clear = "clear";
inline constexpr const char* focus = "focus";
inline constexpr const char* scroll = "scroll";
inline constexpr const char* refresh = "refresh";
inline constexpr const char* page = "page";
inline constexpr const char* reorder = "reorder";
inline constexpr const char* dismiss = "dismiss";
inline constexpr const char* select = "select";
inline constexpr const char* selection = "selection";
inline constexpr const char* lineLongPress = "lineLongPress";
}  // namespace event

class Element {
 public:
  Element() = default;
  explicit Element(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  const std::string& key() const { return key_; }
  const Json& props() const { return props_; }
  Json& props() { return props_; }
  const std::vector<Element>& children() const { return children_; }
  std::vector<Element>& children() { return children_; }
  const std::map<std::string, Handler>& handlers() const { return handlers_; }

  // A prop, or def when absent.
  template <class T>
  T prop(const char* name, T def) const {
    auto it = props_.find(name);
    if (it == props_.end() || it->is_null()) return def;
    try {
      return it->get<T>();
    } catch (...) {
      return def;
    }
  }
  bool has(const char* name) const { return props_.contains(name); }
  bool handles(const std::string& eventName) const { return handlers_.count(eventName) > 0; }
  // Runs the handler of the event; false when the element has none.
  bool fire(const std::string& eventName, const Json& value = nullptr) const;

  // Fluent setters, usable on temporaries: text("a").withKey("k").on(event::tap, f).
  Element& withKey(std::string key) &;
  Element&& withKey(std::string key) &&;
  Element& set(const char* name, Json value) &;
  Element&& set(const char* name, Json value) &&;
  Element& on(const std::string& eventName, Handler handler) &;
  Element&& on(const std::string& eventName, Handler handler) &&;
  Element& add(Element child) &;
  Element&& add(Element child) &&;
  // Common props of every element.
  Element&& tooltip(std::string text) && { return std::move(*this).set("tooltip", std::move(text)); }
  Element& onTap(std::function<void()> f) &;
  Element&& onTap(std::function<void()> f) &&;
  Element& onLongPress(std::function<void()> f) &;
  Element&& onLongPress(std::function<void()> f) &&;
  // Marks the element as the handle that starts a drag in a reorderable list.
  Element&& dragHandle() && { return std::move(*this).set("dragHandle", true); }

  // Compares kind, key, props, children and the set of handled events (the
  // handlers themselves are functions and cannot be compared).
  bool operator==(const Element& other) const;

  // Indented text: one line per element with its key, props and events.
  std::string dump() const;

  // The tree as the renderer receives it; element ids are the paths from the
  // root (index, or "k:" + key for keyed elements), so they stay stable when
  // siblings before a keyed element change.
  Json toJson(const std::string& id = "r") const;

 private:
  void dumpInto(std::string& out, int depth) const;

  Kind kind_ = Kind::SizedBox;
  std::string key_;
  Json props_ = Json::object();
  std::vector<Element> children_;
  std::map<std::string, Handler> handlers_;
};

using Elements = std::vector<Element>;

// The id of child i of the element with parentId (see Element::toJson).
std::string childId(const std::string& parentId, const Element& child, std::size_t index);
// The element with that id under root (whose id is "r"), or nullptr.
const Element* findById(const Element& root, const std::string& id);
// The shown text of an element: text, rich-text spans, marquee, chip label or field text.
std::string shownText(const Element& e);
std::string shownText(Kind kind, const Json& props);

}  // namespace zvk::ui
