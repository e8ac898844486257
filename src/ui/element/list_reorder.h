// Dragging items of a windowed list into a new order. A windowed list builds
// only the rows near the view, so the rows the user drags are the list's own
// items, not the children of a reorderable() of their own.
#pragma once

#include <cstddef>
#include <functional>

#include "ui/element/element.h"

namespace zvk::ui {

// Lets the user drag items [first, first + count) of a list made by lazyList
// (a drag starts at a child marked dragHandle()) to another place among them.
// onReorder gets the old index and the index where the item ends, both counted
// from `first`. Held at the list's top or bottom edge, a dragged row scrolls
// the list, which draws its next window as it goes, so a row can be carried
// to any place.
Element reorderItems(Element list, std::size_t first, std::size_t count, std::function<void(int from, int to)> onReorder);

}  // namespace zvk::ui
