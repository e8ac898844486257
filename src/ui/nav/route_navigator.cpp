/*
 * Keeps one vector of entries, bottom first, and turns it into the element tree of the screen.
 * Opening goes through pushEntry() and closing through takeDown(), which disposes the page,
 * completes its result and resumes the entry uncovered; replace() does both steps itself when
 * there is a page to swap. Toasts sit in the same vector but are passed over when the top is
 * sought. build() draws the topmost page and the overlays above it, then the snapshots in
 * leaving_, then the toasts. Coroutines spawned on the runtime end toasts and leaving layers after
 * their time.
 */
#include "ui/nav/route_navigator.h"

#include <algorithm>
#include <array>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "ui/page/runtime.h"

namespace zvk::ui {

namespace {

// Indexed by the enum's value, so the order must follow EntryKind: topSheet is 3 and finds the
// fourth name. A new kind needs its name at the same position.
constexpr std::array kEntryKindNames{"page", "dialog", "bottomSheet", "topSheet", "menu", "toast"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* defaultAnimation(EntryKind kind) {
  switch (kind) {
    case EntryKind::page: return "none";
    case EntryKind::dialog: return "fade";
    case EntryKind::bottomSheet: return "slideUp";
    case EntryKind::topSheet: return "slideDown";
    case EntryKind::menu: return "fade";
    case EntryKind::toast: return "fade";
  }
  // Reached only by a value that is none of the enumerators.
  return "none";
}

core::Logger& log() { return core::Logger::get("/ui/RouteNavigator"); }

}  // namespace

std::string_view entryKindName(EntryKind kind) { return kEntryKindNames[static_cast<std::size_t>(kind)]; }

// Decodes form style: '+' becomes a space and "%41" becomes 4 * 16 + 1 = 65, 'A'. A '%' without
// two hex digits after it, as in "50%" or "%4", is kept as it stands. Works on bytes, so a
// multi-byte UTF-8 character comes together from several escapes.
std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// "/a?x=1&x=2&flag" gives path "/a", x as ["1", "2"] and flag as [""]. Values are always in
// arrays, even single ones. The path itself is not percent-decoded; an empty one becomes "/".
RoutePath RoutePath::parse(const std::string& text) {
  RoutePath r;
  auto q = text.find('?');
  r.path = text.substr(0, q);
  if (r.path.empty()) r.path = "/";
  if (q == std::string::npos) return r;
  std::string rest = text.substr(q + 1);
  std::size_t pos = 0;
  // A trailing '&' leaves pos equal to the size; find() and substr() still accept that and give an
  // empty part, which is skipped.
  while (pos <= rest.size()) {
    auto amp = rest.find('&', pos);
    std::string part = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!part.empty()) {
      auto eq = part.find('=');
      // Decoding comes after the split, so an escaped "%26" or "%3D" ends up inside a name or
      // value instead of dividing it. Without '=', eq is npos and the whole part is the name.
      std::string name = percentDecode(part.substr(0, eq));
      std::string value = eq == std::string::npos ? std::string() : percentDecode(part.substr(eq + 1));
      if (!r.query.contains(name)) r.query[name] = Json::array();
      r.query[name].push_back(value);
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return r;
}

std::string RoutePath::param(const std::string& name, const std::string& def) const {
  auto it = query.find(name);
  if (it == query.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return def;
  return (*it)[0].get<std::string>();
}

// Defining a path again replaces its factory; pages already built are not touched.
void RouteNavigator::define(const std::string& path, PageFactory factory) { routes_[path] = std::move(factory); }

// Falls back in two steps: the factory set by setNotFound(), which gets the same query, then a
// plain built-in page. A path defined with an empty factory counts as unknown here, though has()
// reports it.
PagePtr RouteNavigator::instantiate(const RoutePath& route) const {
  auto it = routes_.find(route.path);
  if (it != routes_.end() && it->second) return it->second(route.query);
  if (notFound_) return notFound_(route.query);
  return BuilderPage::make([](const BuilderContext&) { return center(text("Not found")); });
}

PagePtr RouteNavigator::buildPage(const std::string& pathWithQuery) const {
  return instantiate(RoutePath::parse(pathWithQuery));
}

RouteResult RouteNavigator::jump(const std::string& pathWithQuery) {
  RoutePath route = RoutePath::parse(pathWithQuery);
  // A route that marks its address protected ("sensitive_url=1") is logged without its query.
  log().log("打开页面: " + (route.param("sensitive_url") == "1" ? route.path + "?[受保护链接]" : pathWithQuery));
  Entry e;
  e.kind = EntryKind::page;
  // The entry keeps the asked path even when the not-found page was built for it, so topPath() and
  // popUntil() see it under that name.
  e.path = route.path;
  e.page = instantiate(route);
  return pushEntry(std::move(e));
}

// The name is stored unparsed as the entry's path. Without one the page shows up in paths() as an
// empty string.
RouteResult RouteNavigator::push(PagePtr page, std::string name) {
  Entry e;
  e.kind = EntryKind::page;
  e.path = std::move(name);
  e.page = std::move(page);
  return pushEntry(std::move(e));
}

// The page must not be null. By the time mount() runs, the entry is in the stack and the page
// attached, so a page that asks for the top or closes itself while mounting finds its entry.
RouteResult RouteNavigator::pushEntry(Entry entry) {
  entry.id = nextId_++;
  entry.result = std::make_shared<ResultSlot>();
  if (entry.options.animation.empty()) entry.options.animation = defaultAnimation(entry.kind);
  // A dialog with animationMs 300 and no leaveMs gets 300, other kinds 0. An explicit 0 is kept,
  // since only an unset value is filled in.
  if (!entry.options.leaveMs) entry.options.leaveMs = entry.kind == EntryKind::dialog ? entry.options.animationMs : 0;
  const MountedPage* raw = entry.page.get();
  // The raw pointer is only compared, never followed. Holding the PagePtr in the callback instead
  // would make the page own itself.
  entry.page->attach(runtime_, [this, raw] { return isTop(raw); });
  RouteResult result(entry.result);
  MountedPage* covered = nullptr;
  // A toast covers nothing, so the entry below is not paused. The covered page has to be looked up
  // before the push, after which topIt() would find the new entry.
  if (entry.kind != EntryKind::toast) {
    auto it = topIt();
    if (it != entries_.end()) covered = it->page.get();
  }
  // A second owner, so the page survives until mount() returns even if a handler takes its entry
  // out of the stack meanwhile.
  PagePtr page = entry.page;
  entries_.push_back(std::move(entry));
  runtime_.markDirty();
  if (covered) covered->notify(Action(lifecycle::pause));
  page->mount();
  return result;
}

RouteResult RouteNavigator::replace(const std::string& pathWithQuery, std::optional<Json> result) {
  log().log("关闭并替换成新页面: " + pathWithQuery);
  // Searches from the top for a page, passing over overlays: with "/a", "/b" and a dialog, "/b" is
  // replaced and the dialog stays above the new page. With no page at all this becomes a plain
  // push.
  auto it = std::find_if(entries_.rbegin(), entries_.rend(), [](const Entry& e) { return e.kind == EntryKind::page; });
  RoutePath route = RoutePath::parse(pathWithQuery);
  Entry e;
  e.kind = EntryKind::page;
  e.path = route.path;
  e.page = instantiate(route);
  if (it == entries_.rend()) return pushEntry(std::move(e));
  // The new page takes the old one's place; entries above it stay.
  auto base = std::next(it).base();
  // Moved out before the slot is overwritten, so that the old page and its result slot last until
  // they are disposed and completed below. The new page is already in place by then.
  Entry old = std::move(*base);
  e.id = nextId_++;
  e.result = std::make_shared<ResultSlot>();
  e.options.animation = defaultAnimation(EntryKind::page);
  const MountedPage* raw = e.page.get();
  e.page->attach(runtime_, [this, raw] { return isTop(raw); });
  RouteResult r(e.result);
  PagePtr page = e.page;
  *base = std::move(e);
  runtime_.markDirty();
  old.page->dispose();
  old.result->complete(std::move(result));
  page->mount();
  return r;
}

// Returns end() when the stack is empty or holds only toasts; callers must check before following
// it.
std::vector<RouteNavigator::Entry>::iterator RouteNavigator::topIt() {
  for (auto it = entries_.end(); it != entries_.begin();) {
    --it;
    if (it->kind != EntryKind::toast) return it;
  }
  return entries_.end();
}

// Must run before the page is disposed, because it builds the page one last time. The element is
// kept as a snapshot and build() draws it without asking the page again.
void RouteNavigator::startLeaving(const Entry& e) {
  Element layer = layerOf(e);
  // The same key that build() gave the layer while it was live; the id also tells the timer which
  // snapshot to drop.
  layer.withKey("L" + std::to_string(e.id));
  layer.props()["leaving"] = true;
  layer.props()["leaveMs"] = e.options.leaveMs.value_or(0);
  layer.add(e.page->build());
  leaving_.push_back({e.id, std::move(layer)});
  // Only a weak reference: once the navigator is destroyed it expires, and the coroutine returns
  // before touching nav.
  std::weak_ptr<char> life = life_;
  // The lambda captures nothing and takes its values as parameters, because parameters are copied
  // into the coroutine frame, whereas captures would die with the temporary lambda at the first
  // suspension.
  runtime_.spawn([](RouteNavigator* nav, std::weak_ptr<char> life, std::uint64_t id, int ms) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(ms));
    if (life.expired()) co_return;
    std::erase_if(nav->leaving_, [id](const Leaving& l) { return l.id == id; });
    nav->runtime_.markDirty();
  }(this, life, e.id, e.options.leaveMs.value_or(0)));
}

// The iterator must point into entries_ and is invalid afterwards. The entry leaves the stack
// before dispose and completion run, so whatever they trigger sees the stack without it.
void RouteNavigator::takeDown(std::vector<Entry>::iterator it, std::optional<Json> result, bool leave) {
  Entry gone = std::move(*it);
  // Asked after the move but still right: topIt() reads only the kind, an enum that a move leaves
  // unchanged. It must come before the erase, which invalidates the iterator.
  const bool wasTop = gone.kind != EntryKind::toast && topIt() == it;
  entries_.erase(it);
  if (leave && gone.kind != EntryKind::page && gone.kind != EntryKind::toast && gone.options.leaveMs.value_or(0) > 0) {
    startLeaving(gone);
  }
  runtime_.markDirty();
  gone.page->dispose();
  gone.result->complete(std::move(result));
  // Only the removal of the top uncovers something. Taking out a toast, or a page beneath a
  // dialog, resumes nobody. The top is looked up afresh, since dispose or the result's completion
  // may have changed the stack.
  if (wasTop) {
    auto top = topIt();
    if (top != entries_.end()) top->page->notify(Action(lifecycle::resume));
  }
}

// The root guard counts pages only, so a dialog over the root page still pops. Unlike maybePop(),
// this asks neither dismissOnBack nor mayPop() and plays no leaving motion.
bool RouteNavigator::pop(std::optional<Json> result) {
  auto it = topIt();
  if (it == entries_.end()) return false;
  if (it->kind == EntryKind::page) {
    const auto pages = std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.kind == EntryKind::page; });
    if (pages <= 1) {
      log().log("back 跳过: 已是根页面");
      return false;
    }
  }
  takeDown(it, std::move(result));
  return true;
}

// False means that nothing was removed: an empty stack, an overlay that refuses back, a page that
// refuses to pop, or the root page. An overlay goes with its leaving motion, a page through pop().
bool RouteNavigator::maybePop() {
  auto it = topIt();
  if (it == entries_.end()) return false;
  if (it->kind != EntryKind::page) {
    if (!it->options.dismissOnBack) return false;
    takeDown(it, std::nullopt, true);
    return true;
  }
  if (!it->page->mayPop()) {
    it->page->notify(Action(lifecycle::willPop));
    return false;
  }
  return pop();
}

// The pointer is only compared with those in the stack, so a page already taken down, or null,
// simply gives false.
bool RouteNavigator::remove(const MountedPage* page, std::optional<Json> result) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [page](const Entry& e) { return e.page.get() == page; });
  if (it == entries_.end()) return false;
  takeDown(it, std::move(result));
  return true;
}

bool RouteNavigator::dismiss(const MountedPage* page) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [page](const Entry& e) { return e.page.get() == page; });
  if (it == entries_.end()) return false;
  takeDown(it, std::nullopt, true);
  return true;
}

// The search only makes sure that the path exists, so that nothing is removed when it does not.
// The loop then stops at the topmost match: with "/a", "/b", "/a", "/c", a call for "/a" removes
// just "/c". Toasts stay.
bool RouteNavigator::popUntil(const std::string& path) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.kind == EntryKind::page && e.path == path; });
  if (it == entries_.end()) return false;
  while (true) {
    auto top = topIt();
    if (top == entries_.end() || (top->kind == EntryKind::page && top->path == path)) break;
    takeDown(top, std::nullopt);
  }
  return true;
}

RouteResult RouteNavigator::showOverlay(EntryKind kind, PagePtr content, LayerOptions options) {
  Entry e;
  e.kind = kind;
  e.page = std::move(content);
  e.options = std::move(options);
  return pushEntry(std::move(e));
}

RouteResult RouteNavigator::showDialog(PagePtr content, LayerOptions options) {
  return showOverlay(EntryKind::dialog, std::move(content), std::move(options));
}

RouteResult RouteNavigator::showDialog(BuilderPage::Builder builder, LayerOptions options) {
  return showOverlay(EntryKind::dialog, BuilderPage::make(std::move(builder)), std::move(options));
}

RouteResult RouteNavigator::showBottomSheet(BuilderPage::Builder builder, LayerOptions options) {
  return showOverlay(EntryKind::bottomSheet, BuilderPage::make(std::move(builder)), std::move(options));
}

RouteResult RouteNavigator::showBottomSheet(PagePtr content, LayerOptions options) {
  return showOverlay(EntryKind::bottomSheet, std::move(content), std::move(options));
}

RouteResult RouteNavigator::showTopSheet(BuilderPage::Builder builder, LayerOptions options) {
  return showOverlay(EntryKind::topSheet, BuilderPage::make(std::move(builder)), std::move(options));
}

RouteResult RouteNavigator::showMenu(std::vector<MenuItem> items, LayerOptions options) {
  // A barrier equal to the default counts as not chosen and becomes transparent, so a menu does
  // not darken the screen unless another colour is given.
  if (options.barrier == LayerOptions{}.barrier) options.barrier = kTransparent;
  auto page = BuilderPage::make([items = std::move(items)](const BuilderContext& ctx) {
    Elements rows;
    for (const auto& item : items) {
      Elements line;
      if (!item.icon.empty()) line.push_back(icon(item.icon, 18, item.color));
      line.push_back(expanded(text(item.label, {.weight = item.checked ? 600 : 400, .color = item.color})));
      if (item.checked) line.push_back(icon("check", 18, item.color));
      // Each row holds its own copy of the context and value. Pressing it completes the menu's
      // result with that value; a press after the menu is gone does nothing, as the context then
      // finds no page.
      rows.push_back(button(row(std::move(line), {.gap = 8}), [ctx, v = item.value] { ctx.close(Json(v)); },
                            {.height = 44, .padding = Insets::symmetric(12, 0)})
                         .withKey("menu:" + item.value));
    }
    return container({.minWidth = 160, .fill = kWhite, .radius = Corners::all(8), .shadow = Shadow{}},
                     column(std::move(rows), {.cross = Align::stretch}));
  });
  return showOverlay(EntryKind::menu, std::move(page), std::move(options));
}

RouteResult RouteNavigator::showToast(ToastOptions options) {
  struct Holder {
    bool pressed = false;
  };
  auto holder = std::make_shared<Holder>();
  auto page = BuilderPage::make([options, holder](const BuilderContext& ctx) {
    Elements line{text(options.text, {.color = kWhite, .align = "center"})};
    if (!options.buttonText.empty()) {
      line.push_back(textButton(options.buttonText,
                                [ctx, holder, onButton = options.onButton] {
                                  holder->pressed = true;
                                  // Closing comes first, so the result is completed with true and
                                  // the toast is out of the stack before onButton runs.
                                  ctx.close(Json(true));
                                  if (onButton) onButton();
                                },
                                {.weight = 600, .color = 0xFFF69D21}));
    }
    return container({.maxWidth = 360, .padding = Insets::symmetric(16, 10), .fill = 0xDD333333,
                      .radius = Corners::all(8)},
                     row(std::move(line), {.main = Align::center, .gap = 12, .shrinkWrap = true}));
  });
  // Neither a touch outside nor a back press ends a toast; it goes by its button, its timer, or a
  // direct removal.
  LayerOptions layer;
  layer.barrier = kTransparent;
  layer.dismissOnTouchOutside = false;
  layer.dismissOnBack = false;
  layer.placement = options.position;
  Entry e;
  e.kind = EntryKind::toast;
  e.page = page;
  e.options = layer;
  RouteResult result = pushEntry(std::move(e));
  const MountedPage* raw = page.get();
  std::weak_ptr<BuilderPage> weak = page;
  // A negative duration is taken as 0.
  const int ms = std::max(0, options.durationMs);
  // Parameters rather than captures, as in startLeaving(). If the button closed the toast first,
  // there is no entry left to remove and the result stays true.
  runtime_.spawn([](RouteNavigator* nav, std::weak_ptr<BuilderPage> weak, const MountedPage* raw, int ms) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(ms));
    // The page is held by the entry while it is shown; once it is gone, so may be the navigator.
    if (auto p = weak.lock(); p && p->mounted()) nav->remove(raw, Json(false));
  }(this, weak, raw, ms));
  return result;
}

std::size_t RouteNavigator::depth() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.kind != EntryKind::toast; }));
}

std::size_t RouteNavigator::toastCount() const { return entries_.size() - depth(); }

// False for a null page even on an empty stack, because the top must exist before it is compared.
bool RouteNavigator::isTop(const MountedPage* page) const {
  const MountedPage* t = top();
  return t && t == page;
}

const MountedPage* RouteNavigator::top() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->kind != EntryKind::toast) return it->page.get();
  }
  return nullptr;
}

// With a dialog or sheet on top this is empty, not the path of the page beneath.
std::string RouteNavigator::topPath() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->kind == EntryKind::toast) continue;
    return it->kind == EntryKind::page ? it->path : std::string();
  }
  return {};
}

std::vector<std::string> RouteNavigator::paths() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (e.kind == EntryKind::page) out.push_back(e.path);
  }
  return out;
}

std::vector<EntryKind> RouteNavigator::kinds() const {
  std::vector<EntryKind> out;
  for (const auto& e : entries_) out.push_back(e.kind);
  return out;
}

Element RouteNavigator::build() {
  Element screen(Kind::Screen);
  // A page below a full page is not drawn: only the top page and what lies over it.
  std::size_t firstShown = 0;
  // Ends on the index of the last page: for page, page, dialog, toast it is 1, so the second page
  // and the dialog are drawn. Without a page it stays 0 and every overlay is shown.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind == EntryKind::page) firstShown = i;
  }
  // Snapshot the pages: a build may push or pop.
  std::vector<PagePtr> shown;
  std::vector<PagePtr> toasts;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind == EntryKind::toast) {
      toasts.push_back(entries_[i].page);
    } else if (i >= firstShown) {
      shown.push_back(entries_[i].page);
    }
  }
  // Looks a page up again just before it is drawn; one that an earlier build in this pass removed
  // is skipped, and one pushed meanwhile waits for the next build.
  auto entryOf = [this](const PagePtr& page) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.page == page; });
  };
  for (auto& page : shown) {
    auto it = entryOf(page);
    if (it == entries_.end()) continue;
    const Entry& e = *it;
    Element layer = layerOf(e);
    layer.withKey("L" + std::to_string(e.id));
    // Read, like the layer's properties, before page->build(): that call may change entries_ and
    // leave e dangling. After it only local values are used.
    const bool dismissible = e.kind != EntryKind::page && e.options.dismissOnTouchOutside;
    const MountedPage* raw = page.get();
    layer.add(page->build());
    if (dismissible) {
      layer.on(event::dismiss, [this, raw](const Json&) { dismiss(raw); });
    }
    screen.add(std::move(layer));
  }
  // Layers on their way out lie over what stays.
  for (const auto& l : leaving_) screen.add(l.layer);
  // Toasts lie over everything, and those of one placement share a column, oldest
  // first: toasts shown at once are each readable, none drawn over another.
  std::vector<std::pair<Element, Elements>> columns;
  // Toasts placed "center", "top", "center" give two columns, the first holding toasts one and
  // three. The first toast of a placement supplies the layer's properties for the whole column.
  for (auto& page : toasts) {
    auto it = entryOf(page);
    if (it == entries_.end()) continue;
    const Entry& e = *it;
    auto group = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
      return c.first.props().value("placement", "") == e.options.placement;
    });
    if (group == columns.end()) {
      Element layer = layerOf(e);
      layer.withKey("toasts:" + e.options.placement);
      // Each toast fades in on its own as it joins the column.
      layer.props()["animation"] = "none";
      columns.emplace_back(std::move(layer), Elements{});
      group = std::prev(columns.end());
    }
    group->second.push_back(
        animated(page->build(), {.durationMs = e.options.animationMs}).withKey("T" + std::to_string(e.id)));
  }
  for (auto& [layer, items] : columns) {
    layer.add(ui::column(std::move(items), {.gap = 8, .shrinkWrap = true}));
    screen.add(std::move(layer));
  }
  return screen;
}

// Barrier, height limit, anchor and placement are written for overlays only. Optional values are
// left out when unset; build() relies on placement being there to group toasts.
Element RouteNavigator::layerOf(const Entry& e) {
  Json p{{"kind", entryKindName(e.kind)}, {"animation", e.options.animation}, {"animationMs", e.options.animationMs}};
  if (!e.path.empty()) p["path"] = e.path;
  if (e.kind != EntryKind::page) {
    p["barrier"] = colorText(e.options.barrier);
    if (e.options.maxHeightFraction) p["maxHeightFraction"] = *e.options.maxHeightFraction;
    if (!e.options.anchorKey.empty()) p["anchorKey"] = e.options.anchorKey;
    p["placement"] = e.options.placement;
  }
  Element layer(Kind::Layer);
  layer.props() = std::move(p);
  return layer;
}

// Takes entries from the end, so overlays go before the page they lie on. Each result completes
// without a value, and an entry pushed by a handler on the way is taken down too.
void RouteNavigator::clear() {
  while (!entries_.empty()) takeDown(std::prev(entries_.end()), std::nullopt);
  // Timers still running for these layers later find no matching id and erase nothing.
  leaving_.clear();
}

}  // namespace zvk::ui
