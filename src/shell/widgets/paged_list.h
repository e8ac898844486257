// A list loaded page by page: the record a screen keeps in its state, the pure
// steps its reducer applies, and the view over lazyList with pull to refresh,
// the load-more footer, and the first load's loading, empty and failed views.
#pragma once

#include <functional>
#include <memory>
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

  // The page a load should ask for next.
  int nextPage() const { return page + 1; }
  bool loading() const { return status == LoadStatus::loading; }

  // The reducer's steps. A refresh starts over at page 1.
  PagedItems beginRefresh() const {
    PagedItems s = *this;
    s.page = 0;
    s.status = LoadStatus::loading;
    s.error.clear();
    return s;
  }
  PagedItems beginLoadMore() const {
    PagedItems s = *this;
    s.status = LoadStatus::loading;
    return s;
  }
  // Page 1 replaces the items, a later one adds to them; a page out of turn
  // (an answer to a load that was superseded) is dropped.
  PagedItems pageLoaded(int number, std::vector<T> rows, bool more) const {
    if (number != page + 1) return *this;
    PagedItems s = *this;
    if (number == 1) s.items.clear();
    for (auto& r : rows) s.items.push_back(std::move(r));
    s.page = number;
    s.status = more ? LoadStatus::idle : LoadStatus::noMore;
    s.error.clear();
    return s;
  }
  PagedItems pageFailed(std::string why) const {
    PagedItems s = *this;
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
  std::string key = "paged_list";
};

namespace paged_list {
// The parts that do not depend on the row type.
ui::Element firstLoad(const Look& look);
ui::Element failed(const Look& look, const std::string& why, const PagedListOptions& options);
ui::Element empty(const Look& look, const PagedListOptions& options);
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
    if (s.status == LoadStatus::failed) return paged_list::failed(look, s.error, options);
    if (s.status == LoadStatus::loading) return paged_list::firstLoad(look);
  }
  if (s.items.empty()) return paged_list::frame(look, s.refresh, paged_list::empty(look, options), options);
  const std::size_t count = s.items.size();
  const auto footer = paged_list::footer(look, s.status, options);
  auto list = ui::lazyList(
      count + 1,
      [&](std::size_t i) { return i < count ? row(s.items[i], i) : footer; },
      {.scrollbar = true, .controller = options.itemExtent > 0 ? s.scroll : nullptr, .itemExtent = options.itemExtent});
  return paged_list::frame(look, s.refresh, std::move(list), options);
}

}  // namespace zvk::shell
