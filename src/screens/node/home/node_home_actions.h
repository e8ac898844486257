// The node list page's own actions. NodeAction::updateMainUI, reloadNodeData
// and pressAnnouncementMessage, which others send, live with the scaffold's.
#pragma once

#include <memory>
#include <string>

#include "screens/node/home/node_state.h"
#include "ui/page/action.h"

namespace zvk::screens::node {

// A list the effects built, the node groups it was built from, and what the
// shell's data said at the time (announcement, unread count, switches).
struct BuiltList {
  std::shared_ptr<const NodeState> list;
  std::shared_ptr<const Json> from;
  Json announcement;
  Json unreadCount;
  Json visible = Json::object();
};

namespace NodeHomeAction {
// A freshly built list replaces the page's (effects build it: it reads the settings).
inline constexpr ui::ActionType<BuiltList> stateBuilt{"NodeHomeAction.stateBuilt"};
// Every keystroke of the search box: saved at once, filtered after a pause.
inline constexpr ui::ActionType<std::string> updateSearchKeyword{"NodeHomeAction.updateSearchKeyword"};
inline constexpr ui::ActionType<std::string> applyDebouncedSearch{"NodeHomeAction.applyDebouncedSearch"};
// A filter choice: saved with the option snapshots, then applied.
inline constexpr ui::ActionType<FilterSelections> applyFilterSettings{"NodeHomeAction.applyFilterSettings"};
// A row's shared node map changed in place (latency, favourite, selection mark).
inline constexpr ui::ActionType<> rowsChanged{"NodeHomeAction.rowsChanged"};
// [node_id, true while its favourite request runs].
inline constexpr ui::ActionType<Json> netCollectingItem{"NodeHomeAction.netCollectingItem"};
// Latency tests of every node not tested in the last 30 s (true: of every node).
inline constexpr ui::ActionType<bool> batchPingNodes{"NodeHomeAction.batchPingNodes"};
// A reload's fetch is running (the list gives way to a spinner).
inline constexpr ui::ActionType<bool> netReloadingNodeData{"NodeHomeAction.netReloadingNodeData"};
// {"message": the newest unread message, "count": the unread count}.
inline constexpr ui::ActionType<Json> setAnnouncementMessage{"NodeHomeAction.setAnnouncementMessage"};
// The app bar and the list's buttons.
inline constexpr ui::ActionType<> openFilters{"NodeHomeAction.openFilters"};
inline constexpr ui::ActionType<> openProxyModes{"NodeHomeAction.openProxyModes"};
inline constexpr ui::ActionType<> openSettings{"NodeHomeAction.openSettings"};
inline constexpr ui::ActionType<> openProbe{"NodeHomeAction.openProbe"};
// The empty notice's sign-in.
inline constexpr ui::ActionType<> signIn{"NodeHomeAction.signIn"};
}  // namespace NodeHomeAction

// The list's own gestures, under the name the logs give them (the shell's
// NodeAction holds what others send the list).
namespace NodeAction {
// The pull gesture: ends at once, the refresh goes on behind it.
inline constexpr ui::ActionType<> pullToRefresh{"NodeAction.pullToRefresh"};
inline constexpr ui::ActionType<> pressNeedMoreNode{"NodeAction.pressNeedMoreNode"};
}  // namespace NodeAction

}  // namespace zvk::screens::node
