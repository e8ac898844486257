#include "shell/widgets/paged_list.h"

namespace zvk::shell::paged_list {

using namespace ui;

Element firstLoad(const Look&) { return StaticWidget::centerLoadingWidget({.loadingText = "加载中"}).withKey("paged_loading"); }

Element failed(const Look& look, const std::string& why, const PagedListOptions& o) {
  Elements lines{icon("error", 40, look.mutedGrey), gap(10),
                 text(o.failedText, {.size = 14, .color = look.bodyLarge, .align = "center"})};
  if (!why.empty()) lines.push_back(gap(4)), lines.push_back(text(why, {.size = 12, .color = look.bodySmall, .align = "center"}));
  if (o.onRefresh) {
    lines.push_back(gap(16));
    lines.push_back(StaticWidget::centerButtonReloadWidget(o.retryText, o.onRefresh));
  }
  return center(column(std::move(lines), {.main = Align::center, .cross = Align::center, .shrinkWrap = true}))
      .withKey("paged_failed");
}

Element empty(const Look& look, const PagedListOptions& o) {
  if (!o.reloadText.empty()) {
    auto reload = o.onReload ? o.onReload : o.onRefresh;
    return StaticWidget::centerButtonReloadWidget(o.reloadText, [reload] {
             if (reload) reload();
           })
        .withKey("paged_empty");
  }
  return center(column({icon("inbox", 40, look.mutedGrey), gap(10),
                        text(o.emptyText, {.size = 14, .color = look.bodySmall, .align = "center"})},
                       {.main = Align::center, .cross = Align::center, .shrinkWrap = true}))
      .withKey("paged_empty");
}

Element alone(const Look& look, const std::shared_ptr<RefreshController>& refresh, Element body, bool pull,
              const PagedListOptions& o) {
  if (!o.header && !pull) return body;
  // Inside a list, so the pull still reaches it.
  Elements entries;
  if (o.header) entries.push_back(*o.header);
  entries.push_back(sizedBox(std::nullopt, 200, std::move(body)));
  return frame(look, refresh, list(std::move(entries)), o);
}

Element footer(const Look& look, LoadStatus status, const PagedListOptions& o) {
  Element foot = StaticWidget::refreshListFootBuilder(status);
  if (status == LoadStatus::failed) {
    foot = sizedBox(std::nullopt, 50, center(text("加载失败，点击重试", {.size = 12, .color = look.titleMedium})));
  }
  // A desktop has no swipe up: the footer itself asks for the next page.
  const bool more = status == LoadStatus::idle || status == LoadStatus::failed;
  if (more && o.onLoadMore) {
    auto load = o.onLoadMore;
    foot.on(event::tap, [load](const Json&) { load(); });
  }
  foot.withKey("paged_footer");
  return foot;
}

Element frame(const Look&, const std::shared_ptr<RefreshController>& refresh, Element body, const PagedListOptions& o) {
  if (o.onScroll) {
    auto scrolled = o.onScroll;
    body.on(event::scroll, [scrolled](const Json& at) { scrolled(at); });
  }
  body.withKey(o.key + "_rows");
  Element e = o.onRefresh && o.pull ? pullToRefresh(refresh, o.onRefresh, std::move(body), o.refreshHeader.value_or(RefreshHeader{}))
                          : std::move(body);
  e.withKey(o.key);
  return e;
}

}  // namespace zvk::shell::paged_list
