/*
 * Builds the header row above a group's nodes and the dialog its information button opens. Both
 * read the group's JSON afresh through filterText, with null standing in for a missing name or
 * description. With a null runtime the row is still drawn, but its presses do nothing.
 */
#include "screens/node/home/node_group_header.h"

#include "shell/routes/navigation.h"
#include "shell/widgets/dialogs.h"

namespace zvk::screens::node {

using namespace ui;

void showGroupInfo(Runtime& runtime, const Json& group) {
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.animation = "slideDown";
  o.dialogBackgroundColor = shell::StaticDialog::dialogBackgroundColor(&runtime);
  o.title = filterText(group.value("name", Json()));
  o.desc = filterText(group.value("description", Json()));
  o.btnOkText = "我知道了";
  shell::NoticeDialog(runtime, std::move(o)).show();
}

Element groupHeader(const GroupHeaderState& h, const shell::Look& look, Runtime* runtime, bool knowMore) {
  const std::string name = filterText(h.group.value("name", Json()));
  const std::string description = filterText(h.group.value("description", Json()));
  // Without a group_id the name takes its place, so {"name": "A"} gives the button the key
  // group_info_A. A group_id that is present but null doesn't fall back.
  const std::string key = filterText(h.group.value("group_id", Json(name)));
  // The press handler keeps its own copy of the group, because `h` is only borrowed for this call.
  Elements cells{text(name, {.size = 15, .weight = 700, .color = look.titleMedium, .maxLines = 1, .ellipsis = true}),
                 gap(4),
                 iconButton("info", [runtime, group = h.group] { if (runtime) showGroupInfo(*runtime, group); }, 15,
                            look.chipIdleBorder, description)
                     .withKey("group_info_" + key),
                 expanded(gap(0))};
  // The expanded gap before it pushes the link to the right end.
  if (h.isFirst && knowMore) {
    const Color tone = look.dark ? look.mutedGrey : look.bodySmall;
    cells.push_back(button(row({text("了解更多", {.size = 12, .weight = 500, .color = tone}), icon("forward", 20, tone)},
                               {.shrinkWrap = true}),
                           [runtime] {
                             if (runtime) shell::RouteNavigator::jump(&runtime->navigator(), "/misc/faq?category=2&child=1");
                           })
                        .withKey("group_know_more"));
  }
  return container({.height = 45, .padding = Insets{20, 0, 16, 0}}, row(std::move(cells)));
}

}  // namespace zvk::screens::node
