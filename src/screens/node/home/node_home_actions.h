// The node list page's own actions. NodeAction::updateMainUI and
// reloadNodeData, which others broadcast, live with the scaffold's actions.
#pragma once

#include <memory>
#include <string>

#include "screens/node/home/node_state.h"
#include "ui/page/action.h"

namespace zvk::screens::node {

// A list the effects built, and the node groups it was built from.
struct BuiltList {
  std::shared_ptr<const NodeState> list;
  std::shared_ptr<const Json> from;
};

namespace NodeHomeAction {
// A freshly built list replaces the page's (effects build it: it reads the settings).
inline constexpr ui::ActionType<BuiltList> stateBuilt{"node.home.stateBuilt"};
// Every keystroke of the search box: saved at once, filtered after a pause.
inline constexpr ui::ActionType<std::string> updateSearchKeyword{"node.home.updateSearchKeyword"};
inline constexpr ui::ActionType<std::string> applyDebouncedSearch{"node.home.applyDebouncedSearch"};
// A filter choice: saved with the option snapshots, then applied.
inline constexpr ui::ActionType<FilterSelections> applyFilterSettings{"node.home.applyFilterSettings"};
// A row's shared node map changed in place (latency, favourite, selection mark).
inline constexpr ui::ActionType<> rowsChanged{"node.home.rowsChanged"};
// [node_id, true while its favourite request runs].
inline constexpr ui::ActionType<Json> netCollectingItem{"node.home.netCollectingItem"};
}  // namespace NodeHomeAction

}  // namespace zvk::screens::node
