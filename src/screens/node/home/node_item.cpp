/*
 * Draws a node's row and carries out what a press on the row or its star does. itemRow reads the
 * node's JSON afresh at each build, so nothing on the row is cached. pressItem and toggleFavourite
 * change the stored selection or the node's JSON, which rows share by pointer, and then call
 * `changed` to have the rows redrawn. Slow work, such as the new latency test and the saving of
 * settings, runs as tasks handed to the caller's spawn, so a press returns at once.
 */
#include "screens/node/home/node_item.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "api/api.h"
#include "api/global_data/network.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "proxy/connection_state_machine.h"
#include "psox/android_antiblock.h"
#include "screens/node/home/node_latency.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/node_labels.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/paint/painter.h"

namespace zvk::screens::node {

using namespace ui;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

namespace {

core::Logger& log() { return core::Logger::get("/node/home/group_component/item_component/effect"); }

// The default stands in for a missing key or null only; an empty string is returned as it is.
// Other types come back as their JSON, so the number 1 gives "1".
std::string textOf(const Json& node, const char* key, const std::string& def = {}) {
  auto it = node.find(key);
  if (it == node.end() || it->is_null()) return def;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Widths of "999ms" and "99ms" in 11-pt regular text as the page's CJK font
// sets them, rounded up: a narrower box wraps the unit onto a second line.
// The latency box is as wide as its widest text in the row's 11-pt font,
// rounded up, so the columns stay put as latencies change; without the font
// (a machine without Noto Sans CJK), about that wide.
double boxWidth(const char* widest, double fallback) {
  // Rounding up matters because a box even a fraction too narrow would wrap the text: a measured
  // 32.4 becomes 33.
  const auto measured = paint::textWidth(widest, 11);
  return measured ? std::ceil(*measured) : fallback;
}

// "^\\d{3,}ms$".
bool isThreeDigitsOrMore(const std::string& label) {
  // Three digits and "ms" make at least five characters, so "99ms" fails on length and "150ms"
  // passes. "超时" is six bytes long but fails on the suffix.
  if (label.size() < 5 || label.compare(label.size() - 2, 2, "ms") != 0) return false;
  for (std::size_t i = 0; i + 2 < label.size(); ++i)
    if (label[i] < '0' || label[i] > '9') return false;
  return true;
}

// Takes the pointer and the callback by value: the coroutine outlives the press that started it,
// and its own pointer keeps the node alive even if the list is replaced meanwhile.
Task<void> retest(std::shared_ptr<Json> node, std::function<void()> changed) {
  co_await core::Clock::current().sleep(std::chrono::milliseconds(100));
  std::string address = textOf(*node, "server_ip");
  const std::int64_t delay = co_await NodeLatency::ping(std::move(address), psox::AndroidAntiblock::probePort(*node));
  // The temporary row only wraps the shared pointer, so the delay is written to the node the list
  // shows. If the ping throws, neither the write nor the redraw happens.
  writeNodeField(ItemState{.node = node, .searchableText = {}}, "delay", delay);
  changed();
}

Element infoPair(const std::string& label, Element value) {
  return row({text(label, {.size = 11, .color = shell::brand::muted}), value}, {.shrinkWrap = true});
}

}  // namespace

LatencyText latencyText(const Json& delay) {
  std::optional<std::int64_t> ms;
  // Only the upper end is capped: 1200 becomes 999, while -1 and 0 pass through and get their own
  // label. A value that is not a number leaves ms empty.
  if (delay.is_number()) ms = std::min<std::int64_t>(delay.get<std::int64_t>(), 999);
  auto [label, color] = api::Network::parseDelayColorAndText(ms);
  // Both widths are measured on the first call and kept for the life of the process, so drawing
  // rows costs no text measuring.
  static const double threeDigits = boxWidth("999ms", 35);
  static const double twoDigits = boxWidth("99ms", 29);
  return {label, color, isThreeDigitsOrMore(label) ? threeDigits : twoDigits};
}

// dump keeps the number's short form, 1.5 giving "1.5x" where std::to_string would give
// "1.500000x". The type test comes first because get throws on a non-number.
std::string rateText(const Json& rate) {
  if (!rate.is_number() || rate.get<double>() == 0) return "无";
  return rate.dump() + "x";
}

// The order matters: the latency test is started first, then each guard may end the press, and
// only a press that passes them all changes the selection. The switch is broadcast last, after the
// new selection is stored.
void pressItem(const ItemState& row, const ItemPress& press) {
  if (!row.node) return;
  const Json& node = *row.node;
  // Every press measures the node again, also a press ignored below; a node
  // without an address has nothing to measure.
  if (!textOf(node, "server_ip").empty() && psox::AndroidAntiblock::probePort(node) > 0)
    press.spawn(retest(row.node, press.changed));
  // Read once, so the guards and the final switch judge the press by the same state.
  const State s = Machine::current();
  // Presses are ignored while the connection is changing state, except during a background reload,
  // which counts as running below.
  if (Machine::isTransitioning() && s != State::backgroundReload) return;
  const std::int64_t id = shell::nodeIdOf(node);
  log().log("_onPressItemAction, node_id=" + textOf(node, "node_id"));
  // A node the client cannot address is refused; the selection stays as it was.
  if (id <= 0) {
    shell::Tools::showToast("节点数据异常，请刷新后重试");
    return;
  }
  // Already selected, unless a running connection moved to another node.
  const Json& previous = appdata::AppData::selectedNode();
  if (!Machine::routeNodeId() && previous.is_object() && shell::nodeIdOf(previous) == id) return;
  const bool running = s == State::connected || s == State::backgroundReload;
  const bool hasStatus = node.contains("connect_status") && !node["connect_status"].is_null();
  const std::string status = textOf(node, "connect_status");
  // An unavailable node is refused only while a connection runs, since choosing it would mean
  // switching to it now. With no connection it can still be selected. A missing or null status
  // does not block the press.
  if (running && hasStatus && status != "NORMAL") {
    const auto reason = shell::NodeConnectStatus::parseReason(status);
    // Without a known reason the notice carries a null body.
    press.broadcast(shell::ScaffoldAction::nodeConnectStatusInvalid(
        Json{{"title", "切换节点不成功"}, {"body", reason ? Json(*reason) : Json()}, {"node", node}}));
    return;
  }
  shell::AppDataStore::shared()->selectNode(node);
  press.changed();
  // The name is passed as a parameter because parameters are kept in the coroutine's frame. A
  // capture would live in the temporary lambda, which is destroyed at the end of this statement,
  // before the sleep is over.
  press.spawn([](std::string name) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
    log().log("点击节点保存选择的节点，当前节点名: " + name);
    co_await shell::Global::saveSettings();
  }(textOf(node, "name")));
  if (running) press.broadcast(shell::ScaffoldAction::switchProxyNode(node));
}

// All parameters are taken by value because they are used after the request has suspended the
// coroutine.
Task<void> toggleFavourite(ItemState row, std::function<void(bool)> collecting, std::function<void()> changed) {
  if (!row.node) co_return;
  // The id keeps the JSON type it arrived with, number or string, and goes back to the service
  // unchanged.
  const Json id = row.node->value("node_id", Json());
  log().log("_onPressCollectButtonAction, node: " + filterText(id) + ", " + textOf(*row.node, "name"));
  collecting(true);
  api::RequestOptions options;
  options.needReturnRaw = true;
  options.params = Json{{"node_id", id}};
  options.toastMessageDisplayMs = 1000;
  const Json reply = co_await api::Api::invokeRequest("POST", "/user/node/collect", options);
  // Called before the reply is judged, so a refused request also brings the star back.
  collecting(false);
  if (!api::Api::isResponseOk(reply)) co_return;
  if (reply.contains("_api_raw_response")) shell::Global::updateData(reply["_api_raw_response"]);
  // One branch is a temporary, so the expression yields a copy, and the const reference extends
  // its life to the end of the function.
  const Json& data = reply.contains("data") ? reply["data"] : Json();
  // The new mark is the one the service reports, not the old one inverted. If the reply lacks it,
  // null is written, which itemRow draws as not starred.
  writeNodeField(row, "is_collected", data.is_object() ? data.value("current_item_is_collected", Json()) : Json());
  changed();
}

// The row is 50 high, plus 1 for the divider on all but a group's last row; extentOf in the home
// view relies on these figures.
Element itemRow(const ItemState& item, bool collecting, const shell::Look& look, ItemRowHandlers handlers) {
  const Json& node = nodeOf(item);
  const std::int64_t id = shell::nodeIdOf(node);
  const Json& selected = appdata::AppData::selectedNode();
  // The id > 0 test keeps a row without a valid id from matching a stored selection that has none
  // either.
  const bool isSelected = id > 0 && selected.is_object() && shell::nodeIdOf(selected) == id;

  Elements title{container({.maxWidth = 330},
                           text(textOf(node, "name", "未命名节点"),
                                {.size = 14, .weight = 500, .color = isSelected ? look.accentText : look.bodyLarge,
                                 .maxLines = 1, .ellipsis = true}))};
  const Json& tags = node.contains("tag_list") ? node["tag_list"] : Json();
  if (tags.is_array())
    for (const auto& tag : tags)
      if (!tag.is_null()) title.push_back(shell::StaticWidget::autoColorTextTag(filterText(tag), {4, 0, 0, 0}));
  const std::string status = textOf(node, "connect_status");
  // An absent status counts as available; any other value than NORMAL adds the tag.
  if (!status.empty() && status != "NORMAL") title.push_back(shell::StaticWidget::autoColorTextTag("不可用"));

  const LatencyText latency = latencyText(node.contains("delay") ? node["delay"] : Json());
  const std::string load = textOf(node, "load_speed", "-");
  const std::string loadState = textOf(node, "load_state");
  // Grey stays for a missing load figure and for states not named below, so a state without a
  // figure never colours the dash.
  Color loadColor = look.mutedGrey;
  if (load != "-" && loadState == "HIGH") loadColor = look.successGreen;
  if (load != "-" && loadState == "NORMAL") loadColor = look.accentText;
  if (load != "-" && loadState == "FULL") loadColor = look.alertRed;
  Elements info{infoPair("带宽: ", text(textOf(node, "bandwidth", "-"), {.size = 11, .color = look.bodySmall})),
                gap(8),
                infoPair("倍率: ", text(rateText(node.contains("flow_calc_rate") ? node["flow_calc_rate"] : Json()),
                                      {.size = 11, .color = look.bodySmall})),
                gap(8),
                infoPair("延迟: ", container({.width = latency.width},
                                            text(latency.text, {.size = 11, .color = latency.color})).withKey(
                                      "latency_" + std::to_string(id))),
                gap(8),
                infoPair("负载: ", text(load, {.size = 11, .color = loadColor}))};

  Elements cells;
  cells.push_back(gap(8));
  // Without a flag an equal gap of 24 takes its place, so names line up across rows.
  if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 24))
    cells.push_back(container({.width = 24, .height = 24, .radius = Corners::all(4), .clip = true}, *flag));
  else
    cells.push_back(gap(24));
  cells.push_back(gap(8));
  cells.push_back(expanded(column({row(std::move(title), {.shrinkWrap = true}), gap(3),
                                   row(std::move(info), {.shrinkWrap = true})},
                                  {.cross = Align::start})));
  // While the request runs, a spinner of the same size and key replaces the button, so the columns
  // stay put and onStar is not attached: a second press cannot send another request.
  if (collecting) {
    cells.push_back(container({.width = 25, .height = 25, .align = Align::center},
                              progress({.size = 7, .stroke = 1.5, .color = look.brandAccent}))
                        .tooltip("操作中..")
                        .withKey("star_" + std::to_string(id)));
  } else {
    const bool starred = node.contains("is_collected") && node["is_collected"] == true;
    cells.push_back(button(image(ImageSource::asset(std::string("assets/images/star") + (starred ? "_selected" : "") + ".png"),
                                 {.width = 25, .height = 25,
                                  .placeholder = icon(starred ? "star_filled" : "star", 18,
                                                      starred ? look.brandAccent : look.mutedGrey)}),
                           std::move(handlers.onStar))
                        .tooltip("收藏或取消收藏节点")
                        .withKey("star_" + std::to_string(id)));
  }
  cells.push_back(gap(8));

  Corners radius;
  // A group with a single node is both first and last and gets all four corners rounded.
  if (item.isFirst) radius.topLeft = radius.topRight = 12;
  if (item.isLast) radius.bottomLeft = radius.bottomRight = 12;
  // The selection mark lies over the row's upper left corner, which clips it.
  Elements layers{container({.height = 50, .align = Align::center}, row(std::move(cells)))};
  if (isSelected)
    layers.push_back(positioned({.left = 0, .top = 0}, chosenMark(look).withKey("node_chosen_" + std::to_string(id))));
  Elements stacked{container({.height = 50, .fill = look.card, .radius = radius, .clip = true},
                             stack(std::move(layers), Align::stretch))};
  // The inset of 40 is the gap, flag and gap before the text, 8 + 24 + 8, so the line starts under
  // the name.
  if (!item.isLast) stacked.push_back(divider(look.divider, 1, Insets{40, 0, 0, 0}));
  return column(std::move(stacked), {.cross = Align::stretch})
      .onTap(std::move(handlers.onTap))
      .withKey(id > 0 ? "node_" + std::to_string(id) : "node_bad");
}

Element chosenMark(const shell::Look& look) {
  return image(ImageSource::asset("assets/images/node_chosen.png"),
               {.width = 24, .height = 24,
                .placeholder = container({.width = 18, .height = 18, .fill = look.brandAccent, .radius = Corners{10, 0, 10, 0},
                                          .align = Align::center},
                                         icon("check", 12, look.onAccent))});
}

}  // namespace zvk::screens::node
