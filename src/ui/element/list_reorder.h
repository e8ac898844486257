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
// from `first`. A drag reaches the rows built, the view and half a screen
// either side: the page does not move the window while a drag runs.
Element reorderItems(Element list, std::size_t first, std::size_t count, std::function<void(int from, int to)> onReorder);

}  // namespace zvk::ui
