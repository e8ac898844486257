// What one open page has been sent, and what it is sent next: the first tree
// whole, then only the differences from the tree before, one message at a time
// (the next waits for the page to acknowledge the last, so a slow page gets
// one combined difference instead of a queue). The kept trees are JSON, with
// no handlers, and only the two an event can be aimed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "ui/element/element.h"

namespace zvk::ui {

// The changes that turn one tree (as Element::toJson gives it) into the next,
// in the order the page applies them:
//   {op:"node", node}          the element at node.id is replaced whole
//   {op:"props", id, set, del, on}  props set or removed, handled events
//   {op:"kids", id, c}         the children in order: an id names a child the
//                              page has (changed by later operations), an
//                              object is a new child
//   {op:"lines", id, at, del, add}  the prop "lines" (one entry per line: a
//                              highlighted field, a code view) with del lines
//                              from at replaced by add
// Keyed children keep their id wherever they move, so a row change is one
// small operation however long the list; a changed line of a long text is
// one small splice.
Json treeDiff(const Json& before, const Json& after);

// The element with that id in a tree in JSON form, or nullptr.
const Json* findJsonById(const Json& root, const std::string& id);
inline Json* findJsonById(Json& root, const std::string& id) {
  return const_cast<Json*>(findJsonById(static_cast<const Json&>(root), id));
}

class TreeSync {
 public:
  // The message that brings the page up to this tree: the whole tree first,
  // then a patch; nullopt when the page still owes an acknowledgement or
  // nothing changed.
  std::optional<std::string> update(const Element& tree);
  // The page has applied the message with that revision.
  void acknowledge(std::uint64_t rev);
  bool awaitingAck() const { return awaiting_; }
  std::uint64_t rev() const { return rev_; }
  // The element at id as the page showed it at rev, or nullptr when that tree
  // is not kept (or was never sent).
  const Json* shown(std::uint64_t rev, const std::string& id) const;

 private:
  Json current_;   // the last tree sent
  Json previous_;  // the one before it, which events may still be aimed at
  std::uint64_t rev_ = 0;
  bool awaiting_ = false;
};

}  // namespace zvk::ui
