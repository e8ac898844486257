/*
 * Generates a reproducible list of nodes from the route's query and shows it as a searchable,
 * optionally ticking page. Taps, typing and the timer loop all dispatch actions; the reducer
 * answers each with a new state, and the view builds its rows through the list adapter, which
 * reads the filtered list. The full and the filtered list share their nodes by pointer, so a
 * change to a node has to reach both. Nodes are replaced by changed copies and not edited in
 * place.
 */
#include "ui/testing/bench_list_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "core/async/clock.h"
#include "ui/element/widgets.h"
#include "ui/page/page.h"

namespace zvk::ui::testing {

namespace {

constexpr Color kOrange = 0xFFF69D21;
constexpr Color kGreen = 0xFF15C073;
constexpr Color kGrey = 0xFF999999;

struct Region {
  const char* name;
  const char* latin;
  const char* flag;
};
constexpr std::array kRegions{
    Region{"香港", "HongKong", "hk"},       Region{"日本", "Japan", "jp"},
    Region{"美国", "UnitedStates", "us"},   Region{"新加坡", "Singapore", "sg"},
    Region{"台湾", "Taiwan", "tw"},         Region{"韩国", "Korea", "kr"},
    Region{"英国", "UnitedKingdom", "gb"},  Region{"德国", "Germany", "de"},
};
constexpr std::array kTags{"流媒体", "游戏", "低延迟", "IPLC", "原生"};

struct Node {
  std::string key;
  std::string name;
  std::string search;  // lower-case name, for the filter
  std::string flag;
  std::vector<std::string> tags;
  double rate = 1;
  int latency = 0;
  bool starred = false;
};
using NodePtr = std::shared_ptr<const Node>;

// Copying the state copies the two vectors of pointers but not the nodes. The two controllers are
// shared by every copy, so the text field and the list keep theirs from one state to the next.
struct BenchState {
  std::vector<NodePtr> all;
  std::vector<NodePtr> shown;
  std::string query;
  int ticks = 0;
  bool windowed = true;  // window=0 builds every row, as lists did before windowing
  std::shared_ptr<TextController> search = TextController::make();
  std::shared_ptr<ScrollController> scroll = ScrollController::make();
};

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
  // of UTF-8 text have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reads the first of the values the query holds under name. A missing, empty, negative,
// overflowing or partly numeric value gives def, and a larger one is cut to max: with a max of
// 100000, "200000" gives 100000 and "12x" gives def.
std::size_t queryNumber(const Json& query, const char* name, std::size_t def, std::size_t max) {
  if (!query.contains(name) || !query[name].is_array() || query[name].empty() || !query[name][0].is_string()) return def;
  const std::string text = query[name][0].get<std::string>();
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // has to be compared too.
  if (ec != std::errc() || end != text.data() + text.size()) return def;
  return std::min(value, max);
}

// Everything follows from the index, so equal counts give equal lists. Node 10 is "美国 UnitedStates
// 2" (10 % 8 = 2, 10 / 8 + 1 = 2) with the tags 流媒体 and 原生, rate 1.5 and latency 40 + 370 = 410.
std::vector<NodePtr> makeNodes(std::size_t count) {
  std::vector<NodePtr> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Region& r = kRegions[i % kRegions.size()];
    auto n = std::make_shared<Node>();
    n->key = "n" + std::to_string(i);
    n->name = std::string(r.name) + " " + r.latin + " " + std::to_string(i / kRegions.size() + 1);
    n->search = lower(n->name);
    n->flag = r.flag;
    n->tags = {kTags[i % kTags.size()], kTags[(i / 3 + 1) % kTags.size()]};
    n->rate = 0.5 + static_cast<double>(i % 4) * 0.5;
    n->latency = 40 + static_cast<int>((i * 37) % 400);
    out.push_back(std::move(n));
  }
  return out;
}

// Keeps the order of all and shares its nodes. The query is lowered here because the search text
// was lowered when the node was made.
std::vector<NodePtr> filtered(const std::vector<NodePtr>& all, const std::string& query) {
  if (query.empty()) return all;
  const std::string q = lower(query);
  std::vector<NodePtr> out;
  for (const auto& n : all) {
    if (n->search.find(q) != std::string::npos) out.push_back(n);
  }
  return out;
}

// Replaces the node with that key in both lists by changed(node).
template <class F>
void replaceNode(BenchState& s, const std::string& key, F changed) {
  NodePtr next;
  for (auto& n : s.all) {
    if (n->key == key) {
      // Earlier states and rows may still hold the old node, so the change goes into a copy.
      auto copy = std::make_shared<Node>(*n);
      changed(*copy);
      n = next = std::move(copy);
      break;
    }
  }
  if (!next) return;
  // The filter may have left the node out of shown, in which case the loop ends without a change.
  // Both lists must get the same pointer, or the next search would bring back the old values.
  for (auto& n : s.shown) {
    if (n->key == key) {
      n = next;
      break;
    }
  }
}

Element nodeRow(const NodePtr& n, const Context<NodePtr>& ctx) {
  const std::string key = n->key;
  Elements tags;
  for (const auto& t : n->tags) tags.push_back(chip(t, {}, {.color = kOrange, .selected = true, .radius = 4, .borderWidth = 1}));
  char rate[16];
  std::snprintf(rate, sizeof rate, "%.1fx", n->rate);
  // 149 ms is green, 150 to 299 orange, and 300 and above red.
  const Color latencyColor = n->latency < 150 ? kGreen : n->latency < 300 ? kOrange : 0xFFE50914;
  return container(
      {.height = kBenchRowHeight, .padding = Insets::symmetric(12, 6), .fill = kWhite},
      row({image(ImageSource::asset("assets/images/flags/" + n->flag + ".svg"), {.width = 28, .height = 20}),
           expanded(column({text(n->name, {.size = 14, .weight = 500, .maxLines = 1, .ellipsis = true}),
                            row(std::move(tags), {.gap = 4})},
                           {.main = Align::center, .cross = Align::start, .gap = 2})),
           column({text(rate, {.size = 12, .color = kGrey}),
                   text(std::to_string(n->latency) + "ms", {.size = 12, .color = latencyColor})},
                  {.main = Align::center, .cross = Align::end}),
           iconButton(n->starred ? "star_filled" : "star", [ctx, key] { ctx.dispatch(Action("star", key)); }, 22,
                      n->starred ? kOrange : kGrey, n->starred ? "取消收藏" : "收藏")},
          {.gap = 10}));
}

std::shared_ptr<PageDef<BenchState>> benchPage() {
  auto def = std::make_shared<PageDef<BenchState>>();
  def->initState = [](const Json& query) {
    BenchState s;
    s.all = makeNodes(queryNumber(query, "rows", kBenchDefaultRows, 100000));
    s.shown = s.all;
    s.ticks = static_cast<int>(queryNumber(query, "tick", 0, 60000));
    // With a default and a maximum of 1, only window=0 turns windowing off; window=5 is cut to 1.
    s.windowed = queryNumber(query, "window", 1, 1) == 1;
    return s;
  };
  def->reducer
      .on("star",
          [](BenchState s, const Action& a) {
            if (a.payload.is_string()) replaceNode(s, a.payload.get<std::string>(), [](Node& n) { n.starred = !n.starred; });
            return s;
          })
      .on("search",
          [](BenchState s, const Action& a) {
            s.query = a.payload.is_string() ? a.payload.get<std::string>() : std::string();
            // Filters all, not shown, so that shortening the query brings rows back.
            s.shown = filtered(s.all, s.query);
            return s;
          })
      .on("tick", [](BenchState s, const Action& a) {
        // A few rows near the top change, as speed tests finishing would.
        const int round = a.payload.is_number_integer() ? a.payload.get<int>() : 0;
        const std::size_t near = std::min<std::size_t>(s.all.size(), 24);
        for (std::size_t k = 0; near > 0 && k < 3; ++k) {
          // Round 2 changes nodes 14, 19 and (14 + 10) % 24 = 0. The index runs over all, so under
          // a filter the changed nodes may not be on show; near > 0 in the loop keeps the
          // remainder from dividing by zero.
          const std::size_t i = (static_cast<std::size_t>(round) * 7 + k * 5) % near;
          replaceNode(s, s.all[i]->key, [round](Node& n) {
            // Stays within 40 to 439: in round 0 a latency of 40 becomes 40 + 93 = 133.
            n.latency = 40 + (n.latency + 53 * (round + 1)) % 400;
            n.rate = n.rate >= 2 ? 0.5 : n.rate + 0.5;
          });
        }
        return s;
      });
  def->effect.on(lifecycle::init, [](Action, Context<BenchState> ctx) -> Task<void> {
    const int every = ctx.state().ticks;
    if (every <= 0) co_return;
    for (int round = 0; ctx.mounted(); ++round) {
      co_await core::Clock::current().sleep(std::chrono::milliseconds(every));
      // The page may have gone during the sleep, so this is asked again before the dispatch.
      if (!ctx.mounted()) co_return;
      ctx.dispatch(Action("tick", round));
    }
  });
  Component<NodePtr> rowComponent;
  rowComponent.view = nodeRow;
  // Rows are identified by the node's key, which survives replaceNode, so a changed node stays the
  // same row.
  def->listAdapter<NodePtr>(
      &BenchState::shown, [](const NodePtr& n) { return n->key; }, [](const NodePtr&) { return std::string("node"); },
      {{"node", rowComponent}});
  def->view = [](const BenchState& s, const Context<BenchState>& ctx, ViewService<BenchState>& views) {
    // The button below captures this build's count. Its check for 0 is needed because count - 1
    // would wrap round to a huge index.
    const std::size_t count = views.adapterCount();
    auto scroll = s.scroll;
    Element header = container(
        {.padding = Insets::symmetric(12, 8), .fill = kWhite},
        column({row({textField(s.search, {.hint = "搜索节点", .clearButton = true, .filled = true, .radius = Corners::all(8)},
                               [ctx](const std::string& v) { ctx.dispatch(Action("search", v)); })
                         .withKey("search"),
                     textButton("到底部", [scroll, count] { if (count > 0) scroll->scrollToIndex(count - 1); },
                                {.size = 13, .color = kOrange})
                         .withKey("toEnd")},
                    {.gap = 8}),
                row({text("共 " + std::to_string(count) + " 个节点", {.size = 12, .color = kGrey}).withKey("count"),
                     text(s.query.empty() ? "全部节点" : "搜索: " + s.query, {.size = 12, .color = kGrey}).withKey("query")},
                    {.main = Align::between})},
               {.cross = Align::stretch, .gap = 6}));
    // The builder holds views by reference and must not be called after views is gone. The fixed
    // extent has to equal the height nodeRow gives its container; an extent of 0 switches
    // windowing off.
    Element rows = lazyList(
        count, [&views](std::size_t i) { return views.buildAdapterRow(i); },
        {.scrollbar = true, .controller = s.scroll, .itemExtent = s.windowed ? kBenchRowHeight : 0});
    return column({header, expanded(std::move(rows).withKey("nodes"))}, {.cross = Align::stretch});
  };
  return def;
}

}  // namespace

void defineBenchRoutes(RouteNavigator& nav) { nav.define("/bench/list", pageFactory<BenchState>(benchPage())); }

}  // namespace zvk::ui::testing
