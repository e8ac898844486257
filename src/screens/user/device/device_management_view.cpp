// The device page's screen: the summary, the untracked traffic, the groups
// with their rows, and the dialogs and name sheet that act on devices.
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "screens/user/device/device_management_page.h"
#include "shell/clipboard_helper.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::device {

using namespace ui;
using shell::Look;
using S = DeviceManagementState;
using Ctx = Context<S>;
namespace A = DeviceManagementAction;

namespace {

// Anything but a number, such as the null of an absent field, becomes a dash. A fraction is cut,
// not rounded: 3.7 gives "3 台".
std::string count(const Json& v) {
  if (!v.is_number()) return "—";
  return (v.is_number_float() ? std::to_string(static_cast<long long>(v.get<double>())) : std::to_string(v.get<long long>())) + " 台";
}

// The key sits on the value's text, not on the whole column, so a lookup by key reaches the number
// itself.
Element figure(const Look& look, const char* label, const std::string& value, const std::string& key) {
  return expanded(column({text(label, {.size = 12, .color = look.mutedGrey}), gap(4),
                          text(value, {.size = 18, .weight = 600, .color = look.bodyLarge}).withKey(key)},
                         {.shrinkWrap = true}));
}

// Three figures come from the service's summary, which starts as an empty object and so gives
// dashes until an answer fills it. The fourth is counted from the rows; without the hasLoaded()
// check it would claim 0 blacklisted devices before any list had come.
Element summary(const S& s, const DeviceGroups& g, const Look& look) {
  const Json& m = s.summary;
  return shell::card(look, row({figure(look, "已用名额", count(m.value("used", Json())), "summary_used"),
                                figure(look, "设备总容量", count(m.value("max", Json())), "summary_max"),
                                figure(look, "第三方设备", count(m.value("rss", Json())), "summary_rss"),
                                figure(look, "已拉黑设备", s.hasLoaded() ? count(Json(g.blacklistedDevices.size())) : "—",
                                       "summary_banned")}));
}

// An empty text means no traffic in a device's row and shows as 0B. The shared card passes "" as
// emptyValue, so a missing figure stays blank there instead of reading as zero.
Element flowCell(const Look& look, const char* label, const std::string& value, const std::string& emptyValue = "0B") {
  return expanded(row({text(label, {.size = 11, .color = look.mutedGrey}), gap(4),
                       expanded(text(value.empty() ? emptyValue : value,
                                     {.size = 12, .weight = 600, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true}))}));
}

Element sharedFlowCard(const S& s, const Look& look) {
  const Json& f = s.sharedFlow;
  Elements items{text("未单独统计的用量", {.size = 14, .weight = 600, .color = look.bodyLarge}), gap(8),
                 row({flowCell(look, "24小时", core::field::string(f, "flow_24h_text"), ""), flowCell(look, "7天", core::field::string(f, "flow_7d_text"), ""),
                      flowCell(look, "30天", core::field::string(f, "flow_30d_text"), "")}),
                 gap(8),
                 text("这部分用量已计入账号总流量，来自没有单独统计的设备或订阅链接（例如第三方客户端、旧版客户端），无法分到具体设备。"
                      "如果不是你在用，请修改密码，旧的订阅链接和连接密码会一起作废。",
                      {.size = 12, .color = look.mutedGrey})};
  // An absent "sources" becomes null, which fails the array check below, and the card then ends
  // after its explanation.
  const Json sources = f.value("sources", Json());
  Elements lines;
  if (sources.is_array()) {
    for (const auto& src : sources) {
      // Entries that are not objects are skipped, since the field reads below expect one.
      if (!src.is_object()) continue;
      const TextStyle grey{.size = 12, .color = look.mutedGrey, .maxLines = 1, .ellipsis = true};
      lines.push_back(row({expanded(text(core::field::string(src, "client"), grey), 2), expanded(text(core::field::string(src, "region"), grey)),
                           expanded(text(core::field::string(src, "last_active"), grey))}));
    }
  }
  // The heading depends on the lines built, not on the array: sources holding nothing but skipped
  // entries add no heading either.
  if (!lines.empty()) {
    items.push_back(gap(10));
    items.push_back(text("最近使用订阅链接的客户端", {.size = 13, .weight = 600, .color = look.bodyLarge}));
    for (auto& l : lines) items.push_back(std::move(l));
  }
  return shell::card(look, column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true})).withKey("shared_flow");
}

// A confirmation dialog; "确定" closes it, then acts with the ban box's state.
void confirm(const Ctx& ctx, const char* headIcon, const std::string& title, const std::string& explanation, bool banBox,
             std::function<void(bool ban)> onYes) {
  // Buttons keep a copy of the context and may call this late; without a mounted page there is no
  // dialog to open.
  if (!ctx.mounted()) return;
  RouteNavigator* nav = ctx.navigator();
  Runtime* rt = ctx.runtime();
  nav->showDialog(
      [rt, headIcon, title, explanation, banBox, onYes](const BuilderContext& d) {
        // The builder runs again on each rebuild, so the colours are looked up here and not
        // captured once.
        const Look& look = shell::UiTheme::of(rt);
        // The tick lives in the dialog's local data because a variable in this builder would start
        // afresh with each rebuild. Until the first toggle there is no "ban" entry and the value
        // is false; without the box nothing here sets it, so onYes gets false.
        const bool ban = d.local() && d.local()->value("ban", false);
        Elements body{shell::StaticDialog::diyHead(headIcon), gap(14),
                      text(title, {.size = 17, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(10),
                      text(explanation, {.size = 14, .color = look.dialogContent, .align = "center"})};
        if (banBox) {
          // The rebuild is part of the toggle, not only a redraw: the yes button below captured
          // ban by value. One tap stores true, the rebuild reads it, and the new button passes
          // true to onYes. Without the rebuild the button would still hold the old value.
          auto toggle = [d] {
            if (auto* local = d.local()) (*local)["ban"] = !local->value("ban", false);
            d.rebuild();
          };
          body.push_back(gap(10));
          // The box's own argument is ignored and the stored value is flipped, so the box and its
          // label can share one toggle.
          body.push_back(row({checkbox(ban, [toggle](bool) { toggle(); }, look.brandAccent).withKey("ban_box"), gap(4),
                              expanded(text("同时拉黑设备（设备将无法登录此账号）", {.size = 13, .color = look.mutedGrey}).onTap(toggle))}));
        }
        body.push_back(gap(18));
        body.push_back(shell::StaticDialog::yesNoButtonRaw(
            "确定", &rt->navigator(), [onYes, ban] { onYes(ban); }, "取消", {}, rt));
        return container({.maxWidth = 340, .padding = Insets{24, 24, 24, 20}, .margin = Insets::symmetric(28, 0),
                          .fill = shell::StaticDialog::dialogBackgroundColor(rt), .radius = Corners::all(16)},
                         column(std::move(body), {.cross = Align::stretch, .shrinkWrap = true}))
            .withKey("device_dialog");
      },
      {.animation = "slideDown"});
}

// The name sheet: the trimmed name, at most 20 characters, goes to onName.
void nameSheet(const Ctx& ctx, const std::string& title, const std::string& description, const std::string& hint,
               const std::string& start, std::function<void(const std::string&)> onName) {
  if (!ctx.mounted()) return;
  Runtime* rt = ctx.runtime();
  // Made once outside the builder and shared with it, so the typed text survives the rebuild that
  // follows each change.
  auto controller = TextController::make(start);
  controller->requestFocus();
  ctx.navigator()->showBottomSheet([rt, controller, title, description, hint, onName](const BuilderContext& d) {
    const Look& look = shell::UiTheme::of(rt);
    // Works for blank input too: for "   " the first search finds nothing and returns npos, so
    // erase removes the whole text; the second search then also returns npos, and npos + 1 wraps
    // to 0, which is a valid start for an empty string. Only ASCII blanks are cut, so a full-width
    // space stays.
    auto trimmed = [controller] {
      std::string t = controller->text();
      t.erase(0, t.find_first_not_of(" \t\r\n"));
      t.erase(t.find_last_not_of(" \t\r\n") + 1);
      return t;
    };
    // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "客厅" is
    // six bytes, four of them continuations, so it counts as 2. The count is taken at build time,
    // which is why the field's change handler rebuilds the sheet.
    std::size_t chars = 0;
    for (unsigned char c : trimmed()) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    auto options = shell::DecorationCss::fieldOptions(shell::DecorationCss::input(hint, look.divider, look.divider, look.scaffoldBackground));
    options.maxLength = 20;
    return container({.padding = Insets{20, 16, 20, 20}, .fill = look.card},
                     column({row({expanded(text(title, {.size = 17, .weight = 700, .color = look.bodyLarge})),
                                  iconButton("close", [d] { d.close(); }, 20, look.mutedGrey, "关闭")}),
                             text(description, {.size = 12, .color = look.mutedGrey}), gap(12),
                             textField(controller, options, [d](const std::string&) { d.rebuild(); }).withKey("device_name"),
                             row({expanded(sizedBox(0, 0)),
                                  text(std::to_string(chars) + "/20", {.size = 11, .color = look.mutedGrey}).withKey("device_name_count")}),
                             gap(8),
                             shell::StaticWidget::gradientCupertinoButton(
                                 "确定", {.onPressed = [d, trimmed, onName] {
                                            // Trimmed again from the controller at the moment of
                                            // the tap, so the name does not depend on which build
                                            // made the button.
                                            const std::string name = trimmed();
                                            // Returns before the close, so the user can correct
                                            // the name in the same sheet; onName never gets an
                                            // empty one.
                                            if (name.empty()) {
                                              shell::Tools::showToast("请填写设备名称");
                                              return;
                                            }
                                            // The name is already a local copy, so it does not
                                            // depend on the sheet that closes here.
                                            d.close();
                                            onName(name);
                                          },
                                          .look = rt})
                                 .withKey("device_name_ok")},
                            {.cross = Align::stretch, .shrinkWrap = true}))
        .withKey("device_name_sheet");
  });
}

// Shown for kicking out one device and for all of them; kDeleteText below serves blacklisted
// devices in the same two ways.
const char* kKickText = "踢出后设备自动退出您的账号，但设备拥有者可以使用账号密码重新登录绑定。";
const char* kDeleteText = "删除后，设备将可以使用账号密码重新登录绑定设备。";

// The automatic kind must be tested first: its caller passes isRss as true as well, so the other
// order would tell the user that the link stops working. isAutoRss changes only the explanation,
// while the title follows isRss. There is no ban box, so the flag handed to the callback is
// ignored.
void showDeleteSingleDeviceDialog(const Ctx& ctx, const std::string& id, bool isRss, bool isAutoRss) {
  const std::string explanation =
      isAutoRss ? "删除后，将移除此订阅客户端的设备记录。该客户端仍可通过账号订阅链接更新订阅。"
      : isRss   ? "删除后，此设备的订阅链接将失效。如需继续使用，请重新添加第三方设备，并在对应客户端导入新的订阅链接。"
                : kDeleteText;
  confirm(ctx, "delete_forever", isRss ? "确定要删除此第三方设备吗？" : "确定要删除此设备吗？", explanation, false,
          [ctx, id](bool) { ctx.dispatch(A::deleteDevice(id)); });
}

// Builds one row for whichever group the device is in; the buttons and the traffic part follow
// from the device itself, not from a group argument. The callbacks copy the device or its id,
// because the row data belongs to one build while a tap comes later.
Element deviceRow(const DeviceInfo& d, const S& s, const Ctx& ctx, const Look& look) {
  const Element leading = d.isRss() ? icon("device_rss", 24, look.mutedGrey) : DevicePlatform::getPlatformIcon(d.deviceLast);
  // A subscription device shows its given name alone. Others get the platform in front with no
  // separator, so "Windows" and "办公室" become "Windows办公室".
  const std::string name = d.isRss() ? d.deviceText : d.platformShortName() + d.deviceText;
  // Without a known district the separator is dropped too, leaving just the time.
  const std::string where = d.ipLastDistrict.empty() ? d.timeLastAgo : d.ipLastDistrict + " · " + d.timeLastAgo;
  const TextStyle action{.size = 13, .color = look.brandAccent};
  Element actions = sizedBox(0, 0);
  // The order of these branches decides which actions a row offers. Subscription devices come
  // first, so even a blacklisted one keeps rename and delete. The current device gets a badge and
  // no button, so it cannot be kicked out from here.
  if (d.isRss()) {
    actions = row({textButton("改名", [ctx, d] {
                      nameSheet(ctx, "重命名设备", "仅用于在设备管理中区分设备，不影响已有的订阅链接。", "请输入设备名称", d.deviceText,
                                [ctx, id = d.deviceId](const std::string& name) {
                                  ctx.dispatch(A::renameDevice(Json{{"device_id", id}, {"name", name}}));
                                });
                    }, action).withKey("rename_" + d.deviceId),
                   textButton("删除", [ctx, d] { showDeleteSingleDeviceDialog(ctx, d.deviceId, true, d.deviceType == 2); }, action)
                       .withKey("delete_" + d.deviceId)},
                  {.shrinkWrap = true});
  } else if (d.isCurrent()) {
    actions = container({.padding = Insets::symmetric(6, 2), .border = Border{look.brandAccent, 1}, .radius = Corners::all(4)},
                        text("当前设备", {.size = 11, .color = look.brandAccent}));
  } else if (d.status == 1) {
    actions = textButton("删除", [ctx, d] { showDeleteSingleDeviceDialog(ctx, d.deviceId, false, false); }, action)
                  .withKey("delete_" + d.deviceId);
  } else {
    actions = textButton("踢出", [ctx, id = d.deviceId] {
                confirm(ctx, "exit", "确定要踢出此设备吗？", kKickText, true, [ctx, id](bool ban) {
                  // The action names do not show the split: kickOutDevice is the variant with the
                  // ban, while kicking out without one sends the same deleteDevice as the delete
                  // buttons.
                  ctx.dispatch(ban ? A::kickOutDevice(id) : A::deleteDevice(id));
                });
              }, action).withKey("kick_" + d.deviceId);
  }
  Elements info{text(name, {.size = 14, .weight = 500, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true}),
                gap(2), text(where, {.size = 12, .color = look.mutedGrey})};
  // Blacklisted devices show neither traffic nor a note about it.
  if (d.status != 1) {
    info.push_back(gap(6));
    // Figures need both conditions. Otherwise a note takes their place, because three cells of 0B
    // would suggest measured traffic of zero.
    if (!d.isLightweightDevice() && d.flowTrackable == 1) {
      info.push_back(row({flowCell(look, "24小时", d.flow24hText), flowCell(look, "7天", d.flow7dText),
                          flowCell(look, "30天", d.flow30dText)}));
    } else {
      // The lightweight case comes first, as such a device has no traffic to attribute at all. The
      // second note points to the card above, so it uses the same showsSharedFlow() test that
      // decides whether that card is drawn.
      const char* note = d.isLightweightDevice() ? "轻量版不产生代理流量"
                         : s.showsSharedFlow()   ? "此设备用量未单独统计，已计入上方『未单独统计的用量』"
                                                 : "此设备用量未单独统计，已计入账号总用量";
      info.push_back(text(note, {.size = 11, .color = look.mutedGrey}));
    }
  }
  // The link row appears only when the answer carried a link, so there is no copy button for an
  // empty text.
  if (d.isRss() && !d.rssUrl.empty()) {
    info.push_back(row({expanded(text(d.rssUrl, {.size = 11, .color = look.mutedGrey, .maxLines = 1, .ellipsis = true})),
                        textButton("复制链接", [url = d.rssUrl, ctx] {
                          // The text is a parameter and not a capture: a coroutine keeps its
                          // parameters in its own frame, whereas captures live in the lambda
                          // object, a temporary that is gone by the time a suspended copy resumes.
                          ctx.spawn([](std::string text) -> Task<void> {
                            co_await shell::ClipboardHelper::copy(std::move(text), {.successTip = "订阅链接已复制"});
                          }(url), "device.copyRss");
                        }, action).withKey("copy_rss_" + d.deviceId)}));
  }
  return padding(Insets::symmetric(14, 10),
                 row({leading, gap(12), expanded(column(std::move(info), {.cross = Align::stretch, .shrinkWrap = true})), gap(8),
                      actions}))
      .withKey("device_" + d.deviceId);
}

Element heading(const Look& look, const std::string& title, std::optional<Element> trailing = {}) {
  Elements items{expanded(text(title, {.size = 14, .weight = 600, .color = look.bodyLarge}))};
  if (trailing) items.push_back(*trailing);
  return padding({20, 8, 12, 6}, row(std::move(items)));
}

// The caller picks the text for an empty group. Callers that draw the group only when it has rows
// pass "", which is then never shown.
Element group(const Look& look, const std::vector<DeviceInfo>& rows, const S& s, const Ctx& ctx, const std::string& empty) {
  if (rows.empty()) {
    return shell::card(look, center(text(empty, {.size = 12, .color = look.mutedGrey, .align = "center"})));
  }
  Elements items;
  for (const auto& d : rows) {
    // Placed before each row but the first, so no line hangs at the top or the bottom of the card.
    if (!items.empty()) items.push_back(divider(look.divider, 0.6));
    items.push_back(deviceRow(d, s, ctx, look));
  }
  // The card's own padding is removed because each row brings its own, which lets the dividers run
  // the full width.
  return shell::card(look, column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}), {.padding = {}});
}

}  // namespace

Element deviceManagementView(const S& s, const Ctx& ctx) {
  core::Logger::get("/user/device_management/view").log("重构: 设备管理");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const TextStyle action{.size = 13, .color = look.brandAccent};
  // Sorted once per build and used for both the summary and the lists, so the blacklisted figure
  // and its heading agree.
  const DeviceGroups g = s.groups();
  // These parts become the list's header and do not wait for the rows; the summary is there, with
  // dashes, even before the first answer.
  Elements top{gap(12), summary(s, g, look)};
  if (s.showsSharedFlow()) top.push_back(sharedFlowCard(s, look));
  // The groups, once a list came.
  Elements items;
  // A current device without an id is left out, since its row would have nothing to be keyed by.
  const bool current = g.currentDevice && !g.currentDevice->deviceId.empty();
  if (s.hasLoaded()) {
    if (current) {
      items.push_back(heading(look, "当前设备"));
      items.push_back(group(look, {*g.currentDevice}, s, ctx, ""));
    }
    // The heading for the others is drawn even at 0, but its button only when there is someone to
    // kick out; an empty optional makes heading() leave the place free.
    std::optional<Element> kickAll;
    if (!g.otherDevices.empty()) {
      kickAll = textButton("全部踢出", [ctx] {
        // One action carries the ban choice as its argument here, unlike the single kick-out,
        // which picks between two actions.
        confirm(ctx, "exit", "要全部踢出其他设备吗？", kKickText, true, [ctx](bool ban) { ctx.dispatch(A::kickOutAllDevices(ban)); });
      }, action).withKey("kick_all");
    }
    items.push_back(heading(look, "其他设备(" + std::to_string(g.otherDevices.size()) + ")", kickAll));
    items.push_back(group(look, g.otherDevices, s, ctx, "— 暂无 —"));
    items.push_back(heading(look, "第三方设备(" + std::to_string(g.rssDevices.size()) + ")",
                            textButton("+ 添加", [ctx] {
                              nameSheet(ctx, "添加第三方设备",
                                        "为小火箭、路由器等第三方客户端单独生成一条订阅链接，该链接的流量会单独统计，方便排查是哪台设备在跑流量。",
                                        "例如：客厅路由器", "", [ctx](const std::string& name) { ctx.dispatch(A::addRssDevice(name)); });
                            }, action).withKey("add_rss")));
    // Drawn even when empty, so that the button for adding the first subscription device can be
    // reached.
    items.push_back(group(look, g.rssDevices, s, ctx, "用小火箭等第三方客户端时，在这里为它单独建一个设备，流量就能分开统计"));
    // Unlike the two groups above, this one disappears completely when it has no rows.
    if (!g.blacklistedDevices.empty()) {
      items.push_back(heading(look, "已拉黑设备(" + std::to_string(g.blacklistedDevices.size()) + ")",
                              textButton("全部删除", [ctx] {
                                confirm(ctx, "delete_forever", "要全部删除已拉黑设备吗？", kDeleteText, false,
                                        [ctx](bool) { ctx.dispatch(A::deleteAllDevices()); });
                              }, action).withKey("delete_all_banned")));
      items.push_back(group(look, g.blacklistedDevices, s, ctx, ""));
    }
    items.push_back(gap(24));
  }
  std::vector<shell::AppBarAction> actions;
  // purchaseUrl() is empty for a missing or unsuitable link, so the button appears only when there
  // is a page to open.
  if (!s.purchaseUrl().empty()) {
    actions.push_back({.onTap = [ctx] { ctx.dispatch(A::expandDevices()); }, .key = "expand_devices", .label = "扩容设备"});
  }
  auto bar = shell::appBar(look, {.title = "设备管理", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                  .actions = std::move(actions)});
  // The list's items are the finished headings and cards, not devices, so the builder hands each
  // one back unchanged. over() joins them with the paging state of the device list. Once loaded
  // there are at least the two fixed groups, even for an account without devices. Pulling down and
  // tapping the failure text dispatch different actions.
  auto body = shell::pagedList<Element>(
      look, s.devices.over(std::move(items)), [](const Element& e, std::size_t) { return e; },
      {.onRefresh = [ctx] { ctx.dispatch(A::pullToRefresh()); },
       .key = "device_list",
       .reloadText = "加载失败，点击重试",
       .onReload = [ctx] { ctx.dispatch(A::initRequest()); },
       .header = column(std::move(top), {.cross = Align::stretch, .shrinkWrap = true}),
       .refreshHeader = shell::RefreshLoadingCss::withServerTime(),
       .footer = false});
  return shell::pageScaffold(look, std::move(bar), std::move(body), "device_management");
}

}  // namespace zvk::screens::device
