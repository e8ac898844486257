/*
 * Builds, compares, serialises and searches the element tree. The fluent setters fill an element's
 * props, children and handlers, and toJson turns the result into data that carries event names in
 * place of the handlers. toJson and findById both form ids through childId, so an id that comes
 * back with an event is matched by the same rule that wrote it. Once the element is found, fire
 * runs its handler on the caller's stack.
 */
#include "ui/element/element.h"

#include <array>

namespace zvk::ui {

namespace {
// Indexed by the value of Kind, so the names must stand in the enum's order. kindFromName reads
// the same table backwards, which makes a name written by toJson resolve to the kind it came from.
constexpr std::array kKindNames{
    "screen",   "layer",    "column",    "row",        "wrap",     "stack",   "positioned", "padding",
    "sizedBox", "expanded", "center",    "container",  "opacity",  "scroll",  "divider",    "text",
    "richText", "icon",     "image",     "button",     "textField", "switch", "checkbox",   "chip",
    "list",     "refresh",  "pageView",  "bottomBar",  "marquee",  "progress", "badge",     "qr",
    "codeView", "lineCanvas", "reorderable", "tabBar", "expansion", "animated",
};
// Catches a missing or surplus name as long as Animated stays the last enumerator; it compares
// counts and does not notice two swapped names.
static_assert(kKindNames.size() == static_cast<std::size_t>(Kind::Animated) + 1);
}  // namespace

std::string_view kindName(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<Kind> kindFromName(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

bool Element::fire(const std::string& eventName, const Json& value) const {
  auto it = handlers_.find(eventName);
  if (it == handlers_.end() || !it->second) return false;
  it->second(value);
  return true;
}

Element& Element::withKey(std::string key) & {
  key_ = std::move(key);
  return *this;
}
// Inside an rvalue overload *this is still an lvalue, so the inner call picks the & overload
// instead of recursing. The pairs below work the same way.
Element&& Element::withKey(std::string key) && { return std::move(withKey(std::move(key))); }

Element& Element::set(const char* name, Json value) & {
  // Null removes the prop, so an unset prop and one set to null compare, dump and serialise alike.
  if (value.is_null()) {
    props_.erase(name);
  } else {
    props_[name] = std::move(value);
  }
  return *this;
}
Element&& Element::set(const char* name, Json value) && { return std::move(set(name, std::move(value))); }

Element& Element::on(const std::string& eventName, Handler handler) & {
  if (handler) {
    handlers_[eventName] = std::move(handler);
  } else {
    // Erasing rather than storing an empty function keeps handles(), dump, toJson and equality
    // from reporting an event that nothing reacts to.
    handlers_.erase(eventName);
  }
  return *this;
}
Element&& Element::on(const std::string& eventName, Handler handler) && {
  return std::move(on(eventName, std::move(handler)));
}

Element& Element::add(Element child) & {
  children_.push_back(std::move(child));
  return *this;
}
Element&& Element::add(Element child) && { return std::move(add(std::move(child))); }

Element& Element::onTap(std::function<void()> f) & {
  // An empty f has to be caught before wrapping: the lambda around it would be a non-empty Handler
  // and throw when tapped. Unlike on() with an empty handler, this leaves an earlier tap handler
  // in place.
  if (!f) return *this;
  return on(event::tap, [f = std::move(f)](const Json&) { f(); });
}

Element&& Element::onTap(std::function<void()> f) && { return std::move(onTap(std::move(f))); }

Element& Element::onLongPress(std::function<void()> f) & {
  if (!f) return *this;
  return on(event::longPress, [f = std::move(f)](const Json&) { f(); });
}

Element&& Element::onLongPress(std::function<void()> f) && { return std::move(onLongPress(std::move(f))); }

bool Element::operator==(const Element& other) const {
  if (kind_ != other.kind_ || key_ != other.key_ || props_ != other.props_ || children_ != other.children_) {
    return false;
  }
  if (handlers_.size() != other.handlers_.size()) return false;
  // Both maps are sorted by name and, after the size check, equally long, so walking them in step
  // compares the sets of names without b running past its end.
  for (auto a = handlers_.begin(), b = other.handlers_.begin(); a != handlers_.end(); ++a, ++b) {
    if (a->first != b->first) return false;
  }
  return true;
}

void Element::dumpInto(std::string& out, int depth) const {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += kindName(kind_);
  if (!key_.empty()) out += " #" + key_;
  // The replace mode writes a substitute character for invalid UTF-8, where the default mode would
  // throw and lose the dump.
  if (!props_.empty()) out += " " + props_.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!handlers_.empty()) {
    out += " on:";
    bool first = true;
    for (const auto& [name, handler] : handlers_) {
      out += (first ? "" : ",") + name;
      first = false;
    }
  }
  out += '\n';
  for (const auto& child : children_) child.dumpInto(out, depth + 1);
}

std::string Element::dump() const {
  std::string out;
  dumpInto(out, 0);
  return out;
}

// An unkeyed child 2 of "r" gets "r/2"; a child with key "50%" gets "r/k:50%25" at whatever index.
// Escaping '%' as well keeps the key "a/b" apart from a key that literally reads "a%2Fb".
std::string childId(const std::string& parentId, const Element& child, std::size_t index) {
  if (child.key().empty()) return parentId + "/" + std::to_string(index);
  // Keys may hold '/' (paths, rule ids): escape it so that ids split cleanly.
  std::string id = parentId + "/k:";
  for (char c : child.key()) {
    if (c == '/') {
      id += "%2F";
    } else if (c == '%') {
      id += "%25";
    } else {
      id += c;
    }
  }
  return id;
}

Json Element::toJson(const std::string& id) const {
  Json j = Json::object();
  j["id"] = id;
  j["k"] = kindName(kind_);
  if (!key_.empty()) j["key"] = key_;
  if (!props_.empty()) j["p"] = props_;
  if (!handlers_.empty()) {
    Json on = Json::array();
    for (const auto& [name, handler] : handlers_) on.push_back(name);
    j["on"] = std::move(on);
  }
  if (!children_.empty()) {
    Json kids = Json::array();
    // The index counts keyed siblings too, so an unkeyed child after two keyed ones is "/2".
    for (std::size_t i = 0; i < children_.size(); ++i) kids.push_back(children_[i].toJson(childId(id, children_[i], i)));
    j["c"] = std::move(kids);
  }
  return j;
}

// Descends one level per path segment. The id "r" gives the root itself, and among siblings with
// equal keys the first one wins.
const Element* findById(const Element& root, const std::string& id) {
  if (id.rfind("r", 0) != 0) return nullptr;
  const Element* at = &root;
  std::string parentId = "r";
  std::size_t pos = 1;
  while (pos < id.size()) {
    if (id[pos] != '/') return nullptr;
    std::size_t next = id.find('/', pos + 1);
    // The whole prefix up to the next slash, not just the segment: for "r/k:50%25/0" it is first
    // "r/k:50%25", then the full id. It can be compared with childId's result directly, without
    // unescaping keys.
    std::string wanted = id.substr(0, next == std::string::npos ? id.size() : next);
    const Element* found = nullptr;
    const auto& kids = at->children();
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (childId(parentId, kids[i], i) == wanted) {
        found = &kids[i];
        break;
      }
    }
    if (!found) return nullptr;
    at = found;
    parentId = wanted;
    pos = wanted.size();
  }
  return at;
}

std::string shownText(const Element& e) { return shownText(e.kind(), e.props()); }

std::string shownText(Kind kind, const Json& props) {
  auto textOf = [&](const char* name) {
    // A missing or non-string prop reads as empty text, so malformed props do not throw here.
    auto it = props.find(name);
    return it != props.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  switch (kind) {
    case Kind::Text:
    case Kind::Marquee:
    case Kind::TextField: return textOf("text");
    case Kind::Chip: return textOf("label");
    case Kind::RichText: {
      std::string out;
      auto spans = props.find("spans");
      if (spans == props.end() || !spans->is_array()) return out;
      for (const auto& s : *spans) {
        if (s.is_object()) out += s.value("text", "");
      }
      return out;
    }
    // Other kinds have no text of their own; a button's label, for instance, is found on its
    // child.
    default: return {};
  }
}

}  // namespace zvk::ui
