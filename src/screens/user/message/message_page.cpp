#include "screens/user/message/message_page.h"

#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "core/settings/settings.h"
#include "shell/clipboard_helper.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/paged_list.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "shell/app_data_store.h"

namespace zvk::screens::message {

using namespace ui;
using shell::Look;
using S = MessageState;
using Ctx = Context<S>;
namespace A = MessageAction;
namespace Item = ItemAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/message/effect"); }

// A row's height: the padding, the title line, the gap and the content's
// lines (at most two while closed), the divider below all but the last.
constexpr double kRowPadding = 24;
constexpr double kTitleLine = 20;
constexpr double kContentLine = 17.5;
constexpr double kDivider = 0.6;

double rowExtent(const ItemState& item, double textWidth, bool divided) {
  const int lines = estimatedLines(item.content, 12, textWidth, item.showDetail ? 0 : 2);
  return kRowPadding + kTitleLine + 4 + lines * kContentLine + (divided ? kDivider : 0);
}
core::Logger& reducerLog() { return core::Logger::get("/user/message/reducer"); }

Json countJson(const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(); }

Task<Json> fetchList(std::int64_t offset, bool onlyUnread) {
  api::RequestOptions options;
  options.params = {{"offset", offset}, {"limit", kPageSize}, {"show_unread", onlyUnread}};
  co_return co_await api::Api::invokeRequest("GET", "/user/message/list", std::move(options));
}

// True when the rows held reach the answer's total (an answer without a total: all came).
bool reachedTotal(const S& s, const Json& data) {
  const auto total = core::field::wholeNumber(data, "total");
  return !total || static_cast<std::int64_t>(s.messages.items.size()) >= *total;
}

Task<void> handleInit(Json payload, Ctx ctx) {
  log().log("_init, payload: " + (payload.is_null() ? std::string("null") : payload.dump()));
  ctx.dispatch(A::initRequesting(true));
  const int mine = ctx.state().fetch;
  const bool filter = payload.is_boolean() ? payload.get<bool>() : ctx.state().onlyShowUnread.value_or(false);
  const Json answer = co_await fetchList(0, filter);
  // A newer first page makes this answer stale.
  if (!ctx.mounted() || ctx.state().fetch != mine) co_return;
  ctx.dispatch(A::initRequesting(false));
  if (!api::Api::isResponseOk(answer)) co_return;
  const Json data = answer.value("data", Json::object());
  ctx.dispatch(A::newDataLoaded(data));
  ctx.dispatch(A::changeUnreadMessageCount(data.is_object() ? data.value("count_unread_message", Json()) : Json()));
  const auto& rows = ctx.state().messages.items;
  if (reachedTotal(ctx.state(), data)) {
    ctx.dispatch(A::noMoreData(true));
    if (!rows.empty()) ctx.dispatch(Item::setIsUiLast(Json::array({static_cast<int>(rows.size()) - 1, true})));
  }
}

Task<void> handleLoadMore(Ctx ctx) {
  const S start = ctx.state();
  // A further page waits for no first page and for no other further page.
  if (start.isLoadingMore() || start.noMoreData() || start.isInitRequesting()) co_return;
  ctx.dispatch(A::loadingMore(true));
  const Json answer =
      co_await fetchList(static_cast<std::int64_t>(start.messages.items.size()), start.onlyShowUnread.value_or(false));
  if (!ctx.mounted() || ctx.state().fetch != start.fetch) co_return;
  ctx.dispatch(A::loadingMore(false));
  if (!api::Api::isResponseOk(answer)) co_return;
  const Json data = answer.value("data", Json::object());
  const auto& held = ctx.state().messages.items;
  const int lastBefore = held.empty() ? 0 : static_cast<int>(held.size()) - 1;
  ctx.dispatch(A::newDataLoaded(data));
  ctx.dispatch(A::changeUnreadMessageCount(data.is_object() ? data.value("count_unread_message", Json()) : Json()));
  if (lastBefore > 0) ctx.dispatch(Item::setIsUiLast(Json::array({lastBefore, false})));
  const auto& rows = ctx.state().messages.items;
  if (reachedTotal(ctx.state(), data)) {
    ctx.dispatch(A::noMoreData(true));
    if (!rows.empty()) ctx.dispatch(Item::setIsUiLast(Json::array({static_cast<int>(rows.size()) - 1, true})));
  }
}

Task<void> setAllMessageRead(Ctx ctx) {
  ctx.dispatch(A::setAllReadButtonEnabled(false));
  const Json answer = co_await api::Api::invokeRequest("POST", "/user/message/set-all-read");
  if (api::Api::isResponseOk(answer) && answer.value("code", Json()) == 0) {
    shell::AppDataStore::shared()->setUnread(0, Json::object());
    ctx.dispatch(A::changeUnreadMessageCount(0));
  }
  ctx.dispatch(A::setAllReadButtonEnabled(true));
  ctx.dispatch(A::initRequest(Json()));
  log().log("用户消息全部设为已读");
}

void handleSetAllRead(const Ctx& ctx) {
  if (!ctx.mounted()) return;
  const S s = ctx.state();
  RouteNavigator* nav = ctx.navigator();
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.animation = "slideDown";
  o.title = "全部已读(" + countJson(s.unreadMessageCount).dump() + ")";
  o.desc = "是否将全部消息标为已读？";
  o.btnOk = shell::StaticDialog::yesNoButton(
      "是的", nav,
      [ctx, nav] {
        shell::RouteNavigator::back(nav);
        ctx.spawn(setAllMessageRead(ctx), "message.setAllRead");
      },
      {.textNo = "取消"}, ctx.runtime());
  shell::NoticeDialog(*ctx.runtime(), std::move(o)).show();
}

Task<void> handleSetItemRead(int index, Ctx ctx) {
  const S s = ctx.state();
  const auto& items = s.messages.items;
  if (index < 0 || static_cast<std::size_t>(index) >= items.size() || items[index].isRead) co_return;
  core::Logger::get("/user/message/item/effect").log("_handleSetItemRead, index: " + std::to_string(index));
  api::RequestOptions options;
  options.params = {{"message_id", items[index].messageId}};
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  const Json answer = co_await api::Api::invokeRequest("POST", "/user/message/set-one-read", std::move(options));
  if (!api::Api::isResponseOk(answer)) co_return;
  const Json data = answer.value("data", Json::object());
  const auto count = core::field::wholeNumber(data, "count_unread_message");
  shell::AppDataStore::shared()->setUnread(count, data.is_object() ? data.value("unread_message_data", Json()) : Json());
  api::DataUpdatePolicy::markExpired();
  ctx.dispatch(Item::setUiRead(index));
  ctx.dispatch(A::changeUnreadMessageCount(countJson(count)));
  core::Logger::get("/user/message/item/effect").log("单个消息设为已读，当前未读量: " + countJson(count).dump());
}

S onItem(S s, int index, const std::function<void(ItemState&)>& change) {
  auto& items = s.messages.items;
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return s;
  change(items[static_cast<std::size_t>(index)]);
  return s;
}

Element messageRow(const ItemState& item, const Ctx& ctx, const Look& look) {
  Elements titleLine{expanded(text(item.title, {.size = 14, .weight = 500, .color = look.bodyLarge, .maxLines = 1,
                                                .ellipsis = true, .minSize = 11})),
                     gap(8), text(item.timeInsertText, {.size = 11, .color = look.mutedGrey})};
  if (!item.isRead) {
    titleLine.push_back(gap(6));
    titleLine.push_back(container({.width = 7, .height = 7, .fill = look.alertRed, .circle = true}).withKey("unread_dot"));
  }
  Element content = text(item.content, {.size = 12, .color = look.mutedGrey, .maxLines = item.showDetail ? 199 : 2,
                                        .ellipsis = true});
  if (item.showDetail) {
    content = std::move(content).onLongPress([ctx, body = item.content] {
      auto chosen = ctx.navigator()->showMenu({{.value = "copy", .label = "复制"}});
      ctx.spawn([](RouteResult r, std::string text) -> Task<void> {
        const auto value = co_await r.wait();
        if (value && *value == "copy") co_await shell::ClipboardHelper::copy(std::move(text), {.successTip = "已复制"});
      }(chosen, body), "message.copy");
    });
  }
  const int index = item.index;
  return container({.padding = Insets::symmetric(16, 12), .fill = look.card,
                    .radius = shell::RadiusCss::listItemByState({.index = item.index, .isUiLast = item.isUiLast})},
                   column({row(std::move(titleLine)), gap(4), content}, {.cross = Align::stretch, .shrinkWrap = true}))
      .onTap([ctx, index] {
        ctx.dispatch(Item::setRead(index));
        ctx.dispatch(Item::toggleDetail(index));
      })
      .withKey("message_" + std::to_string(item.messageId));
}

}  // namespace

S reduceInitRequesting(S s, bool on) {
  if (on) {
    s.fetch++;
    s.messages = s.messages.beginRefresh();
  } else {
    s.messages = s.messages.cleared();
  }
  return s;
}

S reduceNewDataLoaded(S s, const Json& data) {
  if (!data.is_object() || !data.contains("total") || !data.contains("rows") || !data["rows"].is_array() ||
      data["rows"].empty()) {
    return s;
  }
  const Json& rows = data["rows"];
  auto& held = s.messages.items;
  if (!held.empty()) held.back().isUiLast = false;
  std::vector<ItemState> page;
  page.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& r = rows[i];
    page.push_back({.index = static_cast<int>(held.size() + i),
                    .messageId = core::field::wholeNumber(r, "message_id").value_or(0),
                    .title = core::field::string(r, "title"),
                    .content = core::field::string(r, "content"),
                    .isRead = core::field::isTrue(r, "is_read"),
                    .timeInsertText = core::field::string(r, "time_insert_text"),
                    .isUiLast = i + 1 == rows.size()});
  }
  // The end is marked by noMoreData, which the effects send.
  s.messages = s.messages.pageLoaded(s.messages.nextPage(), std::move(page), true);
  s.total = core::field::wholeNumber(data, "total");
  return s;
}

Element UserMessagePage::view(const S& s, const Ctx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const bool allReadEnabled = s.allReadButtonEnabled && s.unreadMessageCount != 0;
  auto bar = shell::appBar(
      look, {.title = "消息",
             .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
             .actions = {{.onTap = allReadEnabled ? [ctx] { ctx.dispatch(A::setAllRead()); } : std::function<void()>(),
                          .key = "all_read",
                          .label = "全部已读(" + countJson(s.unreadMessageCount).dump() + ")"}}});
  auto header = shell::card(look, row({expanded(text("仅显示未读消息", {.size = 14, .color = look.bodyLarge})),
                                       switchControl(s.onlyShowUnread.value_or(false),
                                                     [ctx](bool on) { ctx.dispatch(ListHeaderAction::setOnlyShowUnread(on)); }, look.brandAccent)
                                           .withKey("only_unread")}),
                            {.padding = Insets::symmetric(16, 10), .margin = Insets{16, 12, 16, 12}});
  const auto& items = s.messages.items;
  const std::size_t n = items.size();
  const auto divided = [&items, n](std::size_t i) { return i + 1 < n && !items[i].isUiLast; };
  // Only the rows near the view are built; an open message is as tall as its text.
  const double textWidth = (ctx.metrics() ? ctx.metrics()->width : 480) - 64;
  auto list = shell::pagedList<ItemState>(
      look, s.messages,
      [&](const ItemState& item, std::size_t i) {
        // The row with its divider under one key, so the row keeps its id in every window.
        Elements parts{messageRow(item, ctx, look)};
        if (divided(i)) parts.push_back(divider(look.divider, kDivider));
        return column(std::move(parts), {.cross = Align::stretch, .shrinkWrap = true})
            .withKey("message_slot_" + std::to_string(item.messageId));
      },
      {.onRefresh = [ctx] { ctx.dispatch(A::initRequest(Json())); },
       .onLoadMore = [ctx] { ctx.dispatch(A::loadMore()); },
       .rowExtent = [&items, textWidth, divided](std::size_t i) { return rowExtent(items[i], textWidth, divided(i)); },
       .key = "message",
       .reloadText = "暂无数据",
       .refreshHeader = shell::RefreshLoadingCss::withServerTime()});
  Element area = padding(Insets::symmetric(16, 0), std::move(list));
  return shell::pageScaffold(look, std::move(bar), column({header, expanded(std::move(area))}, {.cross = Align::stretch}),
                             "messages");
}

std::shared_ptr<const PageDef<S>> UserMessagePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) {
      S s;
      s.messages.status = shell::LoadStatus::idle;  // the init effect starts the first load
      // Settings not loaded (yet) count as never set.
      const Json stored = core::Settings::initialized() ? core::Settings::getUser("userMessageFilterOnlyShowUnread") : Json();
      if (stored.is_boolean()) s.onlyShowUnread = stored.get<bool>();
      s.unreadMessageCount = shell::Global::unreadMessageCount;
      return s;
    };
    def->reducer.on(A::initRequesting, reduceInitRequesting)
        .on(A::newDataLoaded, reduceNewDataLoaded)
        // A further page that ends without its rows failed; the rows stay.
        .on(A::loadingMore, [](S s, bool on) {
          if (on) {
            s.messages = s.messages.beginLoadMore();
          } else if (s.messages.loading()) {
            s.messages = s.messages.pageFailed("");
          }
          return s;
        })
        .on(A::noMoreData, [](S s, bool on) {
          if (on) s.messages.status = shell::LoadStatus::noMore;
          return s;
        })
        .on(A::setAllReadButtonEnabled, [](S s, bool on) {
          s.allReadButtonEnabled = on;
          return s;
        })
        .on(A::changeUnreadMessageCount, [](S s, const Json& count) {
          if (count.is_number_integer()) s.unreadMessageCount = count.get<std::int64_t>();
          return s;
        })
        .on(ListHeaderAction::setOnlyShowUnread, [](S s, bool on) {
          s.onlyShowUnread = on;
          return s;
        })
        .on(Item::setUiRead, [](S s, int index) { return onItem(std::move(s), index, [](ItemState& i) { i.isRead = true; }); })
        .on(Item::toggleDetail,
            [](S s, int index) { return onItem(std::move(s), index, [](ItemState& i) { i.showDetail = !i.showDetail; }); })
        .on(Item::setIsUiLast, [](S s, const Json& p) {
          if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_boolean()) return s;
          const bool last = p[1].get<bool>();
          return onItem(std::move(s), p[0].get<int>(), [last](ItemState& i) { i.isUiLast = last; });
        });
    auto init = [](Action a, Ctx ctx) { return handleInit(a.payload, std::move(ctx)); };
    def->effect
        // What the page logs as it takes each value.
        .then(A::initRequesting,
              [](bool on, const Ctx& ctx) {
                reducerLog().log(std::string("_onIsInitRequesting, isInitRequesting: ") + (on ? "true" : "false"));
                if (!on) ctx.state().messages.refresh->refreshCompleted();
                ctx.state().messages.refresh->loadComplete();
              })
        .then(A::newDataLoaded,
              [](const Json& data, const Ctx& ctx) {
                if (!data.is_object() || !data.contains("total") || !data.contains("rows") ||
                    !data["rows"].is_array() || data["rows"].empty()) {
                  return;
                }
                const std::size_t rows = data["rows"].size();
                reducerLog().log("_onNewDataLoaded, newItemStates.length: " + std::to_string(rows) +
                                 ", currentLen: " + std::to_string(rows + ctx.state().messages.items.size()) +
                                 ", backendTotal: " + data["total"].dump());
              })
        .then(A::loadingMore,
              [](bool on, const Ctx& ctx) {
                reducerLog().log(std::string("_onIsLoadingMore, isLoadingMore: ") + (on ? "true" : "false"));
                if (!on) ctx.state().messages.refresh->loadComplete();
              })
        .then(A::noMoreData,
              [](bool on, const Ctx&) {
                reducerLog().log(std::string("_onNoMoreData, noMoreData: ") + (on ? "true" : "false"));
              })
        .then(A::changeUnreadMessageCount,
              [](const Json& count, const Ctx&) {
                reducerLog().log("_onChangeUnreadMessageCount, count: " + count.dump());
              })
        .on(lifecycle::init, init)
        .on(lifecycle::reassemble, init)
        .on(std::string(A::initRequest.name), init)
        .on(A::loadMore, [](Ctx ctx) { return handleLoadMore(std::move(ctx)); })
        .consume(A::setAllRead, handleSetAllRead)
        .then(ListHeaderAction::setOnlyShowUnread,
              [](bool on, const Ctx& ctx) {
                core::Logger::get("/user/message/header/effect").log(std::string("_onSetOnlyShowUnread, payload: ") + (on ? "true" : "false"));
                ctx.dispatch(A::initRequest(Json(on)));
                if (core::Settings::initialized()) {
                  ctx.spawn(core::Settings::setUser("userMessageFilterOnlyShowUnread", on), "message.rememberFilter");
                }
                core::Logger::get("/user/message/header/reducer")
                    .log(std::string("_onSetOnlyShowUnread, payload: ") + (on ? "true" : "false"));
              })
        .on(Item::setRead, [](int index, Ctx ctx) { return handleSetItemRead(index, std::move(ctx)); });
    def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return UserMessagePage::view(s, ctx); };
    return def;
  }();
  return d;
}

PagePtr UserMessagePage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::message
