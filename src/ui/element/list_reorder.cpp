/*
 * Marks a built list with the range of items that may be dragged, and turns the page's reorder
 * event into a call with two checked indexes.
 */
#include "ui/element/list_reorder.h"

#include <cstdint>

namespace zvk::ui {

namespace {
// An index the page sent, or -1 when it is none.
std::int64_t indexIn(const Json& v, const char* name) {
  const auto it = v.find(name);
  return it != v.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}
}  // namespace

Element reorderItems(Element list, std::size_t first, std::size_t count, std::function<void(int, int)> onReorder) {
  list.props()["reorder"] = Json{{"first", first}, {"count", count}};
  if (!onReorder) return list;
  const auto n = static_cast<std::int64_t>(count);
  return std::move(list).on(event::reorder, [onReorder, n](const Json& v) {
    if (!v.is_object()) return;
    // A missing or non-integer field comes back as -1 and fails the range test below; with count
    // 3, indexes 0 to 2 pass.
    const std::int64_t from = indexIn(v, "from");
    const std::int64_t to = indexIn(v, "to");
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    onReorder(static_cast<int>(from), static_cast<int>(to));
  });
}

}  // namespace zvk::ui
