// A group's header row of the node list: its name, the information button
// with the group's description, and on the first group the "了解更多" link.
#pragma once

#include "screens/node/home/node_state.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::screens::node {

ui::Element groupHeader(const GroupHeaderState& header, const shell::Look& look, ui::Runtime* runtime, bool knowMore);

// The dialog of the information button: the name and the description.
void showGroupInfo(ui::Runtime& runtime, const Json& group);

}  // namespace zvk::screens::node
