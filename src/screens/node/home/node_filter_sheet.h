// The node list's filter sheet: chips by group, country, tag and rate and the
// only-favourites switch over a working copy of the selection; every change
// is applied at once (there is no apply button).
#pragma once

#include <functional>

#include "screens/node/home/node_state.h"
#include "screens/node/shared/filter_pieces.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::node {

// The selection the sheet starts from: the state's, with a dimension never
// chosen standing for all of its options.
FilterSelections workingSelection(const NodeState& state);

struct NodeFilterSheetState {
  FilterSelections selection;
  FilterOptions options;
};

// The sheet's reducer: a copy of the state with the change; other actions leave it.
NodeFilterSheetState reduceNodeFilterSheet(NodeFilterSheetState s, const ui::Action& action);

// Opens the sheet over the list; `apply` gets a fresh copy of the working
// selection after each change.
void showFilterBottomSheet(ui::RouteNavigator& nav, const NodeState& state,
                           std::function<void(FilterSelections)> apply);

}  // namespace zvk::screens::node
