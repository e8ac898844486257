/*
 * Turns two JSON trees into patch operations and meters them out to one page. update() serialises
 * the new tree, has treeDiff() compare it with the last one sent, and then holds everything back
 * until acknowledge() names the current revision. diffInto() walks both trees together and appends
 * to one shared list, whose order matters because the page applies it step by step. shown() finds
 * an event's target in one of the two kept trees by walking the id with findJsonById().
 */
#include "ui/web/tree_sync.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvk::ui {

namespace {

const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}
const Json& emptyArray() {
  static const Json empty = Json::array();
  return empty;
}
const Json& field(const Json& node, const char* name, const Json& def) {
  auto it = node.find(name);
  return it == node.end() ? def : *it;
}

constexpr const char* kLinesProp = "lines";

// The lines between the unchanged start and the unchanged end, or nullopt when
// nothing changed: a keystroke in a long text is one line's worth.
std::optional<Json> linesSplice(const std::string& id, const Json& a, const Json& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t head = 0;
  while (head < shorter && a[head] == b[head]) ++head;
  if (head == a.size() && head == b.size()) return std::nullopt;
  // The tail may not reach into the head, or a repeated line would count twice. From a,a,a to a,a
  // the head takes 2 and leaves the tail 0, giving at 2, del 1 and nothing to add.
  std::size_t tail = 0;
  while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  Json add = Json::array();
  for (std::size_t i = head; i < b.size() - tail; ++i) add.push_back(b[i]);
  return Json{{"op", "lines"}, {"id", id}, {"at", head}, {"del", a.size() - head - tail}, {"add", std::move(add)}};
}

void diffInto(const Json& a, const Json& b, Json& ops) {
  // A member missing on both sides compares equal through the shared default. Any difference here
  // replaces the whole subtree, so nothing below it is compared.
  if (field(a, "k", emptyObject()) != field(b, "k", emptyObject()) ||
      field(a, "key", emptyObject()) != field(b, "key", emptyObject())) {
    ops.push_back(Json{{"op", "node"}, {"node", b}});
    return;
  }
  const std::string& id = b["id"].get_ref<const std::string&>();
  const Json& pa = field(a, "p", emptyObject());
  const Json& pb = field(b, "p", emptyObject());
  const Json& onA = field(a, "on", emptyArray());
  const Json& onB = field(b, "on", emptyArray());
  std::optional<Json> splice;
  // Prop by prop, not the whole props first: a long text's lines are compared once.
  {
    Json set = Json::object();
    Json del = Json::array();
    for (auto it = pb.begin(); it != pb.end(); ++it) {
      auto was = pa.find(it.key());
      if (was == pa.end()) {
        set[it.key()] = it.value();
      } else if (it.key() == kLinesProp && was->is_array() && it.value().is_array()) {
        // Both sides must be arrays, as a splice needs an old list to cut into; otherwise the prop
        // goes whole through set.
        splice = linesSplice(id, *was, it.value());
      } else if (*was != it.value()) {
        set[it.key()] = it.value();
      }
    }
    for (auto it = pa.begin(); it != pa.end(); ++it) {
      if (!pb.contains(it.key())) del.push_back(it.key());
    }
    if (!set.empty() || !del.empty() || onA != onB) {
      Json op{{"op", "props"}, {"id", id}};
      if (!set.empty()) op["set"] = std::move(set);
      if (!del.empty()) op["del"] = std::move(del);
      // Sent even when empty: that is how the page learns that the last handler is gone.
      if (onA != onB) op["on"] = onB;
      ops.push_back(std::move(op));
    }
  }
  if (splice) ops.push_back(std::move(*splice));

  const Json& ca = field(a, "c", emptyArray());
  const Json& cb = field(b, "c", emptyArray());
  bool sameIds = ca.size() == cb.size();
  // The same ids in the same order need no kids operation, only the changes inside each child.
  for (std::size_t i = 0; sameIds && i < ca.size(); ++i) sameIds = ca[i]["id"] == cb[i]["id"];
  if (sameIds) {
    for (std::size_t i = 0; i < ca.size(); ++i) diffInto(ca[i], cb[i], ops);
    return;
  }
  // Holds pointers into the old tree, which stays untouched until the recursion below is done.
  std::unordered_map<std::string, const Json*> old;
  for (const auto& child : ca) old.emplace(child["id"].get<std::string>(), &child);
  Json kids = Json::array();
  std::vector<std::pair<const Json*, const Json*>> kept;
  for (const auto& child : cb) {
    const std::string& childId = child["id"].get_ref<const std::string&>();
    auto it = old.find(childId);
    if (it == old.end()) {
      kids.push_back(child);
    } else {
      // A child the page already has goes by id alone. From a,b,c to c,a the list is just those
      // two ids, and b disappears by not being named.
      kids.push_back(childId);
      kept.emplace_back(it->second, &child);
    }
  }
  // Has to precede the changes inside kept children, so those find each child in its new place.
  ops.push_back(Json{{"op", "kids"}, {"id", id}, {"c", std::move(kids)}});
  for (const auto& [before, after] : kept) diffInto(*before, *after, ops);
}

}  // namespace

Json treeDiff(const Json& before, const Json& after) {
  Json ops = Json::array();
  if (before.is_null()) {
    ops.push_back(Json{{"op", "node"}, {"node", after}});
  } else {
    diffInto(before, after, ops);
  }
  return ops;
}

const Json* findJsonById(const Json& root, const std::string& id) {
  if (!root.is_object() || id.rfind("r", 0) != 0 || root.value("id", "") != "r") return nullptr;
  const Json* at = &root;
  std::size_t pos = 1;
  while (pos < id.size()) {
    if (id[pos] != '/') return nullptr;
    const std::size_t next = id.find('/', pos + 1);
    // Each child's id extends its parent's, so r/1/k:a/0 is reached through r/1 and then r/1/k:a.
    // At the last step next is npos and the whole id is wanted.
    const std::string_view wanted = std::string_view(id).substr(0, next);
    const Json* found = nullptr;
    for (const auto& child : field(*at, "c", emptyArray())) {
      if (child["id"].get_ref<const std::string&>() == wanted) {
        found = &child;
        break;
      }
    }
    if (!found) return nullptr;
    at = found;
    pos = wanted.size();
  }
  return at;
}

std::optional<std::string> TreeSync::update(const Element& tree) {
  // The refused tree is not remembered: the caller has to offer one again after the
  // acknowledgement, and it is then compared with what the page really has.
  if (awaiting_) return std::nullopt;
  Json next = tree.toJson();
  Json message;
  if (current_.is_null()) {
    message = Json{{"t", "tree"}, {"rev", rev_ + 1}, {"root", next}};
  } else {
    Json ops = treeDiff(current_, next);
    if (ops.empty()) return std::nullopt;
    message = Json{{"t", "patch"}, {"rev", rev_ + 1}, {"ops", std::move(ops)}};
  }
  ++rev_;
  awaiting_ = true;
  previous_ = std::move(current_);
  current_ = std::move(next);
  // By default dump() throws on invalid UTF-8; here the bad bytes become replacement characters
  // and the message still goes out.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void TreeSync::acknowledge(std::uint64_t rev) {
  // An acknowledgement of any other revision leaves the wait in place.
  if (rev == rev_) awaiting_ = false;
}

// The result points into a kept tree, so it must not be held across an update() that sends
// something.
const Json* TreeSync::shown(std::uint64_t rev, const std::string& id) const {
  if (rev == 0) return nullptr;
  if (rev == rev_) return findJsonById(current_, id);
  if (rev + 1 == rev_) return findJsonById(previous_, id);
  return nullptr;
}

}  // namespace zvk::ui
