// A list loaded page by page: the record a screen keeps in its state, the pure
// steps its reducer applies, and the view over lazyList with pull to refresh,
// the load-more footer, and the first load's loading, empty and failed views.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/theme.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/controllers.h"
#include "ui/element/widgets.h"

namespace zvk::shell {

template <class T>
struct PagedItems {
  std::vector<T> items;
  int page = 0;  // the last page that came; 0 before the first
  // The footer's word: idle (more to load), loading, noMore or failed.
  LoadStatus status = LoadStatus::loading;
  std::string error;  // why the last load failed
  // Shared by the state's copies: the pull's header, and the scroll position.
  std::shared_ptr<ui::RefreshController> refresh = ui::RefreshController::make();
  std::shared_ptr<ui::ScrollController> scroll = ui::ScrollController::make();

  // A refresh is on its way: the rows stay until its page 1 comes.
  bool refreshing = false;

  // The page a load should ask for next.
  int nextPage() const { return page + 1; }
  bool loading() const { return status == LoadStatus::loading; }

  // The reducer's steps. A refresh starts over at page 1; a failed one keeps
  // the rows and the page they reached.
  PagedItems beginRefresh() const {
    PagedItems s = *this;
    s.refreshing = true;
    s.status = LoadStatus::loading;
    s.error.clear();
    return s;
  }
  // The rows a first page replaces, gone before it comes (nothing held, idle).
  PagedItems cleared() const {
    PagedItems s = *this;
    s.items.clear();
    s.page = 0;
    s.refreshing = false;
    s.status = LoadStatus::idle;
    s.error.clear();
    return s;
  }
  PagedItems beginLoadMore() const {
    PagedItems s = *this;
    s.status = LoadStatus::loading;
    return s;
  }
  // Page 1 replaces the items, a later one adds to them; a page out of turn
  // (an answer to a load that was superseded, by a refresh too) is dropped.
  PagedItems pageLoaded(int number, std::vector<T> rows, bool more) const {
    if (number != (refreshing ? 1 : page + 1)) return *this;
    PagedItems s = *this;
    if (number == 1) s.items.clear();
    for (auto& r : rows) s.items.push_back(std::move(r));
    s.page = number;
    s.refreshing = false;
    s.status = more ? LoadStatus::idle : LoadStatus::noMore;
    s.error.clear();
    return s;
  }
  // The same load over other rows: a view that shows the items grouped.
  template <class U>
  PagedItems<U> over(std::vector<U> rows) const {
    PagedItems<U> s;
    s.items = std::move(rows);
    s.page = page;
    s.status = status;
    s.error = error;
    s.refresh = refresh;
    s.scroll = scroll;
    s.refreshing = refreshing;
    return s;
  }
  PagedItems pageFailed(std::string why) const {
    PagedItems s = *this;
    s.refreshing = false;
    s.status = LoadStatus::failed;
    s.error = std::move(why);
    return s;
  }
};

struct PagedListOptions {
  std::function<void()> onRefresh;
  std::function<void()> onLoadMore;
  std::string emptyText = "暂无数据";
  std::string failedText = "加载失败，请重试";
  std::string retryText = "重新加载";
  double itemExtent = 0;  // windowed rows when given
  // Rows of different heights, windowed: each row's height by its index (the
  // header, when there is one, is headerExtent high).
  std::function<double(std::size_t)> rowExtent;
  double headerExtent = 0;
  std::string key = "paged_list";
  // Set: the empty list and a failed first load show one reload button with
  // this label instead of the kit's empty and failed views.
  std::string reloadText;
  std::function<void()> onReload;  // the reload button's; onRefresh when not given
  // Set: the first entry of the list in every state (a summary card); the
  // first load's spinner and the empty view then sit under it, 200 high.
  std::optional<ui::Element> header;
  // The list's scroll reports, for a screen that loads before the end shows.
  std::function<void(const Json&)> onScroll;
  std::optional<ui::RefreshHeader> refreshHeader;
  bool pull = true;    // false: onRefresh serves the reload button only
  bool footer = true;  // false: a list that comes in one page
};

namespace paged_list {
inline constexpr double kFooterExtent = 50;
// The parts that do not depend on the row type.
ui::Element firstLoad(const Look& look);
ui::Element failed(const Look& look, const std::string& why, const PagedListOptions& options);
ui::Element empty(const Look& look, const PagedListOptions& options);
// A view in place of the rows: under the header when there is one, and
// inside a list when it must take the pull.
ui::Element alone(const Look& look, const std::shared_ptr<ui::RefreshController>& refresh, ui::Element body, bool pull,
                  const PagedListOptions& options);
ui::Element footer(const Look& look, LoadStatus status, const PagedListOptions& options);
ui::Element frame(const Look& look, const std::shared_ptr<ui::RefreshController>& refresh, ui::Element body,
                  const PagedListOptions& options);
}  // namespace paged_list

// The first load shows a spinner, and its failure the reason with a retry;
// after it the rows (or the empty text), pull to refresh, and a footer that
// loads the next page when tapped.
template <class T>
ui::Element pagedList(const Look& look, const PagedItems<T>& s,
                      const std::function<ui::Element(const T&, std::size_t)>& row, PagedListOptions options) {
  if (s.page == 0 && s.items.empty()) {
    if (s.status == LoadStatus::failed) {
      if (options.reloadText.empty()) return paged_list::alone(look, s.refresh, paged_list::failed(look, s.error, options), false, options);
      return paged_list::alone(look, s.refresh, paged_list::empty(look, options), true, options);
    }
    if (s.status == LoadStatus::loading) return paged_list::alone(look, s.refresh, paged_list::firstLoad(look), false, options);
  }
  if (s.items.empty()) return paged_list::alone(look, s.refresh, paged_list::empty(look, options), true, options);
  const std::size_t first = options.header ? 1 : 0;
  const std::size_t count = s.items.size();
  const auto footer = paged_list::footer(look, s.status, options);
  auto list = ui::lazyList(
      first + count + (options.footer ? 1 : 0),
      [&](std::size_t i) {
        if (i < first) return *options.header;
        return i - first < count ? row(s.items[i - first], i - first) : footer;
      },
      {.scrollbar = true,
       .controller = options.itemExtent > 0 || options.rowExtent ? s.scroll : nullptr,
       .itemExtent = options.itemExtent,
       .extentOf = options.rowExtent ? std::function<double(std::size_t)>(
                                           [first, count, header = options.headerExtent, extent = options.rowExtent](std::size_t i) {
                                             if (i < first) return header;
                                             return i - first < count ? extent(i - first) : paged_list::kFooterExtent;
                                           })
                                     : nullptr});
  return paged_list::frame(look, s.refresh, std::move(list), options);
}

}  // namespace zvk::shell
