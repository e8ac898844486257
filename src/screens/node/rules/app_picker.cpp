/*
 * Runs a page on which the user ticks applications by package name and confirms them as the
 * answer. The init event dispatches load, whose effect awaits AppListService and sends the list
 * back as JSON in loaded; the reducer stores it in allApps and derives filtered from it. The
 * search text and the system switch feed that same filter, while chosen is kept apart, so a row
 * that is hidden or missing does not drop a choice.
 */
#include "screens/node/rules/app_picker.h"

#include <algorithm>

#include "core/util/text.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::rules {

using namespace ui;
using shell::Look;
using S = AppPickerState;
using Ctx = Context<S>;
namespace A = AppPickerAction;

namespace {

// The loaded action carries Json, so the list crosses it in this form. The three keys must stay
// the same as those appsOf reads.
Json appsJson(const std::vector<InstalledAppInfo>& apps) {
  Json out = Json::array();
  for (const auto& a : apps) out.push_back(Json{{"packageName", a.packageName}, {"appName", a.appName}, {"isSystemApp", a.isSystemApp}});
  return out;
}

// Reads what appsJson wrote. Anything but an array gives an empty list, entries that are not
// objects are skipped, and a missing key takes its default.
std::vector<InstalledAppInfo> appsOf(const Json& list) {
  std::vector<InstalledAppInfo> out;
  if (!list.is_array()) return out;
  for (const auto& a : list) {
    if (!a.is_object()) continue;
    out.push_back({a.value("packageName", ""), a.value("appName", ""), a.value("isSystemApp", false)});
  }
  return out;
}

Task<void> load(bool forceRefresh, Ctx ctx) {
  // A load already on its way is enough: a second request, forced or not, is dropped rather than
  // queued.
  if (ctx.state().loadRunning) co_return;
  ctx.dispatch(A::loadStarted());
  auto apps = co_await AppListService::getInstalledApps(forceRefresh);
  // The user may have left the page during the await, and then there is no state to deliver to.
  if (!ctx.mounted()) co_return;
  ctx.dispatch(A::loaded(appsJson(apps)));
}

// Must run after any change to allApps, searchText or showSystemApps, since the view lists
// filtered and does not filter by itself.
S refilter(S s) {
  s.filtered = AppPickerPage::applyFilter(s.allApps, s.searchText, s.showSystemApps);
  return s;
}

Element filterBar(const S& s, const Look& look, const Ctx& ctx) {
  // Counted over allApps, not filtered, so typing a search does not move the numbers. With 5
  // applications of which 2 are system ones, the bar shows 3 and 2.
  const auto system = static_cast<std::size_t>(
      std::count_if(s.allApps.begin(), s.allApps.end(), [](const InstalledAppInfo& a) { return a.isSystemApp; }));
  const Color systemColor = s.showSystemApps ? look.brandAccent : look.mutedGrey;
  Elements items{text("用户应用 " + std::to_string(s.allApps.size() - system), {.size = 12, .color = look.mutedGrey}), gap(16),
                 row({checkbox(s.showSystemApps, [ctx](bool) { ctx.dispatch(A::toggleSystemApps()); }, look.brandAccent),
                      text("系统应用 " + std::to_string(system), {.size = 12, .color = systemColor})},
                     {.shrinkWrap = true})
                     .onTap([ctx] { ctx.dispatch(A::toggleSystemApps()); })
                     .withKey("apps_system")};
  // Takes up the free width, which pushes the clear button to the right edge.
  items.push_back(expanded(gap(0)));
  if (!s.chosen.empty())
    items.push_back(textButton("清空选择", [ctx] { ctx.dispatch(A::clearChoice()); }, {.size = 12, .color = look.brandAccent})
                        .withKey("apps_clear"));
  return padding({16, 4, 16, 4}, row(std::move(items)));
}

// A search without a match offers no reload, because the list itself may be full; without search
// text the user can force a load.
Element emptyView(const S& s, const Look& look, const Ctx& ctx) {
  Elements items{icon("apps", 36, look.mutedGrey)};
  if (!s.searchText.empty()) {
    items.push_back(text("未找到匹配的应用", {.size = 14, .color = look.bodyLarge}));
  } else {
    items.push_back(text("暂无应用", {.size = 14, .color = look.bodyLarge}));
    items.push_back(text("若刚授权权限，请点击重试", {.size = 12, .color = look.mutedGrey}));
    items.push_back(textButton("重新加载", [ctx] { ctx.dispatch(A::load(true)); }, {.color = look.brandAccent})
                        .withKey("apps_reload"));
  }
  return center(column(std::move(items), {.gap = 8, .shrinkWrap = true})).withKey("apps_empty");
}

Element appRow(const InstalledAppInfo& app, bool chosen, const Look& look, const Ctx& ctx) {
  // A copy for the callbacks, which run after this call and must not hold a reference into the
  // state's list.
  const std::string package = app.packageName;
  return column({row({checkbox(chosen, [ctx, package](bool) { ctx.dispatch(A::toggleApp(package)); }, look.brandAccent), gap(8),
                      expanded(column({text(app.appName.empty() ? package : app.appName, {.size = 14, .color = look.bodyLarge}),
                                       text(package, {.size = 11, .color = look.mutedGrey})},
                                      {.cross = Align::start}))})
                     .onTap([ctx, package] { ctx.dispatch(A::toggleApp(package)); }),
                 divider(look.divider, 0.5)})
      .withKey("app_" + package);
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const std::string count = std::to_string(s.chosen.size());
  // With nothing chosen the action gets an empty function, so the button shows greyed and does not
  // handle a tap.
  std::vector<shell::AppBarAction> actions{{.onTap = s.chosen.empty() ? std::function<void()>()
                                                                      : [ctx] { ctx.dispatch(A::confirm()); },
                                            .key = "apps_confirm",
                                            .label = "确定 (" + count + ")",
                                            .color = s.chosen.empty() ? look.mutedGrey : look.brandAccent}};
  auto bar = shell::appBar(look, {.title = "选择应用 (" + count + ")",
                                  .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                  .actions = std::move(actions)});
  // The title bar is kept while loading, so the user can still leave or confirm earlier choices.
  if (s.loading) return shell::pageScaffold(look, std::move(bar), shell::StaticWidget::centerLoadingWidget(), "app_picker");
  Element field = textField(s.search, {.hint = "搜索应用名或包名", .clearButton = true, .style = {.size = 14}, .height = 36},
                            [ctx](const std::string& text) { ctx.dispatch(A::searchChanged(text)); })
                      .withKey("apps_search");
  Elements rows;
  // Rows come from filtered alone. A chosen package without a row still counts in the title and is
  // part of the answer.
  for (const auto& app : s.filtered)
    rows.push_back(appRow(app, std::find(s.chosen.begin(), s.chosen.end(), app.packageName) != s.chosen.end(), look, ctx));
  Element body = rows.empty() ? emptyView(s, look, ctx) : list(std::move(rows), {.scrollbar = true}).withKey("apps_list");
  return shell::pageScaffold(
      look, std::move(bar),
      column({padding({16, 8, 16, 4}, row({icon("search", 18, look.mutedGrey), gap(6), expanded(std::move(field))})),
              filterBar(s, look, ctx), expanded(std::move(body))},
             {.cross = Align::stretch}),
      "app_picker");
}

}  // namespace

// Keeps the order of apps. A blank search keeps everything the system flag lets through; otherwise
// the name or the package must contain the query.
std::vector<InstalledAppInfo> AppPickerPage::applyFilter(const std::vector<InstalledAppInfo>& apps, const std::string& search,
                                                         bool showSystemApps) {
  const std::string query = core::text::toLower(core::text::trim(search));
  std::vector<InstalledAppInfo> out;
  for (const auto& a : apps) {
    // Tested before the query, so searching "android" does not bring up a system application while
    // those are hidden.
    if (a.isSystemApp && !showSystemApps) continue;
    if (!query.empty() && core::text::toLower(a.appName).find(query) == std::string::npos &&
        core::text::toLower(a.packageName).find(query) == std::string::npos)
      continue;
    out.push_back(a);
  }
  return out;
}

// Built once and shared by all pickers, so it must hold nothing that belongs to a single page;
// that goes into the state from initState.
std::shared_ptr<const PageDef<S>> AppPickerPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json& params) {
      S s;
      // Parameters of another shape count as no choice. Non-strings and repeats are dropped:
      // ["com.a", "com.a", 3] starts with com.a alone.
      const Json chosen = params.is_object() ? params.value("chosen", Json::array()) : Json::array();
      for (const auto& name : chosen.is_array() ? chosen : Json::array())
        if (name.is_string() && std::find(s.chosen.begin(), s.chosen.end(), name.get<std::string>()) == s.chosen.end())
          s.chosen.push_back(name.get<std::string>());
      return s;
    };
    def->reducer
        .on(A::loadStarted,
            [](S s) {
              // Two flags because they start differently: loading begins true so the first view
              // shows the spinner, loadRunning begins false so that load() lets the first request
              // pass.
              s.loading = s.loadRunning = true;
              return s;
            })
        .on(A::loaded,
            [](S s, const Json& apps) {
              s.allApps = appsOf(apps);
              s.loading = s.loadRunning = false;
              return refilter(std::move(s));
            })
        .on(A::searchChanged,
            [](S s, const std::string& text) {
              s.searchText = text;
              return refilter(std::move(s));
            })
        .on(A::toggleSystemApps,
            [](S s) {
              s.showSystemApps = !s.showSystemApps;
              return refilter(std::move(s));
            })
        .on(A::toggleApp,
            [](S s, const std::string& package) {
              // Choosing again appends, so the order changes: from [a, b], tapping a twice gives
              // [b] and then [b, a].
              auto it = std::find(s.chosen.begin(), s.chosen.end(), package);
              if (it == s.chosen.end())
                s.chosen.push_back(package);
              else
                s.chosen.erase(it);
              return s;
            })
        .on(A::clearChoice, [](S s) {
          s.chosen.clear();
          return s;
        });
    def->effect.consume(lifecycle::init, [](const Action&, const Ctx& ctx) { ctx.dispatch(A::load(false)); })
        .on(A::load, [](bool force, Ctx ctx) { return load(force, std::move(ctx)); })
        // Back in the foreground with nothing listed (a permission just granted): load again.
        .consume(lifecycle::appLifecycle,
                 [](const Action& a, const Ctx& ctx) {
                   // Looks at allApps, not filtered: a search that matches nothing is no reason to
                   // load again.
                   if (a.payload == "resumed" && ctx.state().allApps.empty()) ctx.dispatch(A::load(true));
                 })
        .consume(A::confirm, [](const Ctx& ctx) {
          Json answer = Json::array();
          // The state keeps package names only, so the package stands in for appName too. This
          // also works for choices the loaded list does not contain.
          for (const auto& name : ctx.state().chosen) answer.push_back(Json{{"packageName", name}, {"appName", name}});
          ctx.close(std::move(answer));
        });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr AppPickerPage::make(Json chosen) {
  return pageFactory<S>(def())(Json{{"chosen", chosen.is_array() ? std::move(chosen) : Json::array()}});
}

}  // namespace zvk::screens::rules
