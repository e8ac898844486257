/*
 * Drives a UI runtime with no display: queries walk the rendered tree, and gestures become events
 * fired at element ids. A gesture locates its match, checks that the match's layer takes input,
 * picks the element to fire at, fires, and pumps until the tree is no longer dirty. Matches hold
 * raw pointers into the runtime's tree, so they are read before the event goes out and only ids
 * are carried past it. Errors the runtime reports are parked in one slot and rethrown to the
 * caller on the next pump or advance.
 */
#include "ui/headless/headless_driver.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace zvk::ui {

std::string Finder::describe() const {
  switch (by) {
    case By::text: return "text \"" + value + "\"";
    case By::textContains: return "text containing \"" + value + "\"";
    case By::key: return "key \"" + value + "\"";
    case By::tooltip: return "tooltip \"" + value + "\"";
    case By::kind: return "kind " + std::string(kindName(kind));
  }
  return "?";
}

// The runtime takes its executor from io_, so io_ has to be constructed first. The error handler
// captures this, which ties the runtime to this driver's address.
HeadlessDriver::HeadlessDriver() : runtime_(std::make_unique<Runtime>(io_.get_executor())) {
  // The first error wins: later ones are often its consequences.
  runtime_->setErrorHandler([this](const std::exception_ptr& e) {
    if (!reported_) reported_ = e;
  });
}

HeadlessDriver::~HeadlessDriver() {
  runtime_->navigator().clear();
  // Let coroutines that wait on popped results finish before the loop goes.
  // What they throw now has been logged; a destructor cannot fail the test.
  try {
    pump();
  } catch (...) {
  }
  // Reset by hand so that the runtime goes while the members it leans on, io_ and the error slot
  // its handler writes to, still exist.
  runtime_.reset();
}

void HeadlessDriver::rethrowReported() {
  if (!reported_) return;
  // Emptying the slot before throwing means an error surfaces once, and the slot is free to record
  // the next one.
  auto e = std::exchange(reported_, nullptr);
  std::rethrow_exception(e);
}

RouteResult HeadlessDriver::mount(const std::string& pathWithQuery) {
  auto r = nav().jump(pathWithQuery);
  pump();
  return r;
}

RouteResult HeadlessDriver::mount(PagePtr page) {
  auto r = nav().push(std::move(page));
  pump();
  return r;
}

// Each round runs the work that is ready without moving time, raises a reported error, and renders
// only if something is dirty. A screen that settles at once takes two rounds: the first renders,
// the second finds nothing dirty and returns.
void HeadlessDriver::pump() {
  // Rebuilding runs build effects and row inits, which may dispatch again.
  for (int round = 0; round < 100; ++round) {
    clock_.advance(io_, std::chrono::milliseconds(0));
    rethrowReported();
    if (!runtime_->dirty()) return;
    runtime_->render();
  }
  fail("the screen keeps changing after 100 rebuilds");
}

void HeadlessDriver::advance(std::chrono::milliseconds ms) {
  clock_.advance(io_, ms);
  // Raised before pump() so that an error from the elapsed time comes out ahead of any further
  // work or rebuild.
  rethrowReported();
  pump();
}

// Renders at most once and runs no queued work, so a query sees current state without advancing
// anything. Treat the reference as good only until the next render.
const Element& HeadlessDriver::tree() {
  if (runtime_->dirty()) runtime_->render();
  return runtime_->tree();
}

std::string HeadlessDriver::dump() { return tree().dump(); }

// Placement "top" with the texts a and b prints as top: "a" "b".
std::ostream& operator<<(std::ostream& out, const ShownToasts& shown) {
  out << shown.placement << ":";
  for (const auto& t : shown.texts) out << " \"" << t << "\"";
  return out;
}

std::vector<ShownToasts> HeadlessDriver::shownToasts() {
  std::vector<ShownToasts> out;
  std::function<void(const Element&, std::vector<std::string>&)> texts = [&](const Element& e, auto& into) {
    if (auto t = shownText(e); !t.empty()) into.push_back(std::move(t));
    for (const auto& c : e.children()) texts(c, into);
  };
  // Layers are the direct children of the root, so toasts are looked for at that depth only; their
  // texts are then gathered in tree order.
  for (const auto& layer : tree().children()) {
    if (layer.prop<std::string>("kind", "") != "toast") continue;
    ShownToasts shown{layer.prop<std::string>("placement", ""), {}};
    texts(layer, shown.texts);
    out.push_back(std::move(shown));
  }
  return out;
}

std::vector<HeadlessDriver::Match> HeadlessDriver::matches(const Finder& f) {
  std::vector<Match> out;
  std::vector<std::pair<std::string, const Element*>> path;
  std::function<void(const Element&, const std::string&)> walk = [&](const Element& e, const std::string& id) {
    bool hit = false;
    switch (f.by) {
      // An empty value is refused here, since it would otherwise equal the text of every element
      // that shows none.
      case Finder::By::text: hit = shownText(e) == f.value && !f.value.empty(); break;
      case Finder::By::textContains: hit = !f.value.empty() && shownText(e).find(f.value) != std::string::npos; break;
      case Finder::By::key: hit = e.key() == f.value; break;
      case Finder::By::tooltip: hit = e.prop<std::string>("tooltip", "") == f.value; break;
      case Finder::By::kind: hit = e.kind() == f.kind; break;
    }
    // Recorded before the element joins the path, so its ancestors run from the root to its parent
    // and leave out the element itself.
    if (hit) out.push_back({id, &e, path});
    path.emplace_back(id, &e);
    for (std::size_t i = 0; i < e.children().size(); ++i) {
      walk(e.children()[i], childId(id, e.children()[i], i));
    }
    path.pop_back();
  };
  walk(tree(), "r");
  return out;
}

HeadlessDriver::Match HeadlessDriver::locate(const Finder& f) {
  auto all = matches(f);
  // The index counts from 0 in tree order: index 2 needs at least three matches.
  if (all.size() <= f.index) {
    fail("no element with " + f.describe() + (f.index ? " (index " + std::to_string(f.index) + ")" : ""));
  }
  return all[f.index];
}

// Honours the finder's index, while count() ignores it: with two matches, index 1 exists and index
// 2 does not, yet both count 2.
bool HeadlessDriver::exists(const Finder& f) { return matches(f).size() > f.index; }
std::size_t HeadlessDriver::count(const Finder& f) { return matches(f).size(); }
const Element& HeadlessDriver::find(const Finder& f) { return *locate(f).element; }
std::string HeadlessDriver::idOf(const Finder& f) { return locate(f).id; }

void HeadlessDriver::checkReachable(const Match& m, const Finder& f) {
  // ancestors[0] is the screen, ancestors[1] the layer the element lies in.
  if (m.ancestors.size() < 2) return;
  const Element& root = *m.ancestors[0].second;
  const Element* layer = m.ancestors[1].second;
  if (layer->prop<std::string>("kind", "") == "toast") return;
  // A layer on its way out takes no input, and covers nothing.
  if (layer->prop("leaving", false)) fail(f.describe() + " lies in a layer that is leaving");
  // The last child lies on top. With a page, a dialog and a toast, the walk skips the toast and
  // meets the dialog, so an element of the page counts as covered. Layers are compared by address,
  // which holds because nothing renders between locating and this check.
  for (auto it = root.children().rbegin(); it != root.children().rend(); ++it) {
    if (it->prop<std::string>("kind", "") == "toast" || it->prop("leaving", false)) continue;
    if (&*it != layer) fail(f.describe() + " is covered by another page, dialog or sheet");
    return;
  }
}

void HeadlessDriver::fireUp(const Finder& f, const std::string& eventName, const Json& value) {
  Match m = locate(f);
  checkReachable(m, f);
  std::string target;
  if (m.element->handles(eventName)) {
    target = m.id;
  } else {
    // Ancestors are stored root first, so walking backwards finds the nearest handler: a tap on a
    // button's label reaches the button.
    for (auto it = m.ancestors.rbegin(); it != m.ancestors.rend(); ++it) {
      if (it->second->handles(eventName)) {
        target = it->first;
        break;
      }
    }
  }
  if (target.empty()) fail("nothing at " + f.describe() + " handles " + eventName);
  fireAndRebuild(target, eventName, value);
}

namespace {
// The id of the first element at or under `id` that the test holds, else of
// the nearest ancestor (root first in `ancestors`) that does; empty when none.
std::string findAtOrAround(const Element& element, const std::string& id,
                           const std::vector<std::pair<std::string, const Element*>>& ancestors,
                           const std::function<bool(const Element&)>& test) {
  std::string target;
  // Parents are tested before their children, so the located element wins over its descendants,
  // and ancestors are tried only when the whole subtree has none.
  std::function<bool(const Element&, const std::string&)> search = [&](const Element& e, const std::string& at) {
    if (test(e)) {
      target = at;
      return true;
    }
    for (std::size_t i = 0; i < e.children().size(); ++i) {
      if (search(e.children()[i], childId(at, e.children()[i], i))) return true;
    }
    return false;
  };
  if (search(element, id)) return target;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (test(*it->second)) return it->first;
  }
  return {};
}
}  // namespace

void HeadlessDriver::fireOn(const Finder& f, Kind kind, const std::string& eventName, const Json& value) {
  Match m = locate(f);
  checkReachable(m, f);
  const std::string target =
      findAtOrAround(*m.element, m.id, m.ancestors, [kind](const Element& e) { return e.kind() == kind; });
  if (target.empty()) fail("no " + std::string(kindName(kind)) + " at " + f.describe());
  // The target was chosen by kind alone, so it may lack a handler for this event; that gets its
  // own message. The match may be stale by now, so the message uses only the finder and the kind.
  if (!fireAndRebuild(target, eventName, value)) {
    fail(std::string(kindName(kind)) + " at " + f.describe() + " does not handle " + eventName);
  }
}

bool HeadlessDriver::fireAndRebuild(const std::string& id, const std::string& eventName, const Json& value) {
  const bool handled = runtime_->fire(id, eventName, value);
  // As the web surface does: a handler may have changed a controller (a
  // list's window, a field's text) without dispatching.
  if (handled) runtime_->markDirty();
  pump();
  return handled;
}

void HeadlessDriver::tap(const Finder& f) { fireUp(f, event::tap, nullptr); }
void HeadlessDriver::longPress(const Finder& f) { fireUp(f, event::longPress, nullptr); }
void HeadlessDriver::longPressLine(const Finder& f, std::size_t index) {
  fireOn(f, Kind::LineCanvas, event::lineLongPress, index);
}
void HeadlessDriver::type(const Finder& f, const std::string& text) { fireOn(f, Kind::TextField, event::change, text); }
void HeadlessDriver::submit(const Finder& f) { fireOn(f, Kind::TextField, event::submit, nullptr); }
void HeadlessDriver::clearField(const Finder& f) { fireOn(f, Kind::TextField, event::clear, nullptr); }
void HeadlessDriver::focus(const Finder& f, bool focused) { fireOn(f, Kind::TextField, event::focus, focused); }

void HeadlessDriver::toggle(const Finder& f) {
  Match m = locate(f);
  checkReachable(m, f);
  const Element* e = m.element;
  if (e->kind() != Kind::Switch && e->kind() != Kind::Checkbox) fail(f.describe() + " is no switch or checkbox");
  // Sends the opposite of the value in the tree: true sends false, and a missing value counts as
  // false and sends true.
  fireAndRebuild(m.id, event::change, !e->prop<bool>("value", false));
}

// Goes upward like a tap, so the finder may name a row inside the scrolling element.
void HeadlessDriver::scroll(const Finder& f, double offset) { fireUp(f, event::scroll, Json{{"offset", offset}}); }
void HeadlessDriver::pullToRefresh(const Finder& f) { fireOn(f, Kind::Refresh, event::refresh, nullptr); }
void HeadlessDriver::swipeToPage(const Finder& f, int page) { fireOn(f, Kind::PageView, event::page, page); }
// A reorderable() or a windowed list whose items reorder (reorderItems).
void HeadlessDriver::reorder(const Finder& f, int from, int to) {
  Match m = locate(f);
  checkReachable(m, f);
  // Chosen by handler rather than by kind, because more than one kind of element can take a
  // reorder.
  const std::string target = findAtOrAround(*m.element, m.id, m.ancestors,
                                            [](const Element& e) { return e.handles(event::reorder); });
  if (target.empty()) fail("nothing at " + f.describe() + " reorders");
  fireAndRebuild(target, event::reorder, Json{{"from", from}, {"to", to}});
}

void HeadlessDriver::dismiss() {
  const Element& root = tree();
  // Counting down from the size keeps the unsigned index from wrapping, and i - 1 is the child
  // position that childId needs. The first layer that is neither toast nor leaving decides; lower
  // ones are not tried.
  for (std::size_t i = root.children().size(); i > 0; --i) {
    const Element& layer = root.children()[i - 1];
    if (layer.prop<std::string>("kind", "") == "toast" || layer.prop("leaving", false)) continue;
    if (!layer.handles(event::dismiss)) fail("the top layer cannot be dismissed");
    fireAndRebuild(childId("r", layer, i - 1), event::dismiss, nullptr);
    return;
  }
  fail("nothing to dismiss");
}

bool HeadlessDriver::back() {
  bool popped = nav().maybePop();
  pump();
  return popped;
}

// Dumps the tree as last rendered instead of calling tree(), which could render again in the
// middle of a failure. Callers rely on this not returning: locate() indexes its matches right
// after.
void HeadlessDriver::fail(const std::string& what) {
  throw std::runtime_error(what + "\n--- screen ---\n" + runtime_->tree().dump());
}

}  // namespace zvk::ui
