/*
 * Carries the mount and dispose steps of pages and the window-wide services they share. Pages and
 * observers are held weakly, so this code never keeps a registered one alive between calls; each
 * walk first locks the live ones into a snapshot. Data flows in as actions or metrics and out
 * through render(), which stores the tree that findById() and fire() search. An id therefore
 * resolves only against the last render(), and a page must be attached before mount() has any
 * effect.
 */
#include "ui/page/runtime.h"

#include "core/async/spawn.h"
#include "core/log/unhandled_errors.h"
#include "ui/nav/route_navigator.h"

namespace zvk::ui {

void MountedPage::attach(Runtime& runtime, std::function<bool()> isActive) {
  runtime_ = &runtime;
  isActive_ = std::move(isActive);
}

void MountedPage::mount() {
  if (mounted_ || !runtime_) return;
  // Set before onMounted(), because mountChild() hands a child back unmounted while this is false.
  mounted_ = true;
  onMounted();
  notify(Action(lifecycle::init));
}

void MountedPage::dispose() {
  if (!mounted_) return;
  // Moved out first, so that a child's teardown touching children_ cannot disturb the loop.
  auto children = std::move(children_);
  children_.clear();
  for (auto& child : children) child->dispose();
  notify(Action(lifecycle::dispose));
  // Cleared last: handlers of the dispose action still see a mounted page.
  mounted_ = false;
}

PagePtr MountedPage::mountChild(PagePtr child) {
  if (!mounted_ || !runtime_ || !child) return child;
  // Children are taken down before their host, so the host outlives every call.
  child->attach(*runtime_, [this] { return isActive(); });
  children_.push_back(child);
  child->mount();
  return child;
}

// The navigator receives this runtime while the members declared after navigator_ are not yet
// constructed, so its constructor must not use them.
Runtime::Runtime(asio::any_io_executor executor)
    : executor_(std::move(executor)), navigator_(std::make_unique<RouteNavigator>(*this)) {}

// Runs while every member still exists; plain member destruction would reach navigator_ only after
// pages_, observers_ and tree_.
Runtime::~Runtime() { navigator_->clear(); }

void Runtime::spawn(Task<void> task, std::string name) {
  std::weak_ptr<std::function<void(const std::exception_ptr&)>> handler = errorHandler_;
  core::spawnDetached(executor_, std::move(task), std::move(name), [handler](const std::exception_ptr& e) {
    if (auto h = handler.lock(); h && *h) (*h)(e);
  });
}

void Runtime::reportError(std::string_view where, const std::exception_ptr& error) {
  core::UnhandledErrors::report(where, error);
  if (*errorHandler_) (*errorHandler_)(error);
}

void Runtime::registerPage(const PagePtr& page) {
  // Pruning happens only here, so pages_ may hold dead entries until the next registration.
  std::erase_if(pages_, [](const auto& w) {
    auto p = w.lock();
    return !p || !p->mounted();
  });
  pages_.push_back(page);
}

void Runtime::broadcast(const Action& action) {
  // A handler may mount or take down pages: walk a snapshot.
  std::vector<PagePtr> live;
  for (const auto& w : pages_) {
    if (auto p = w.lock(); p && p->mounted()) live.push_back(std::move(p));
  }
  for (const auto& p : live) {
    // Checked again, since an earlier page's handler may have disposed this one.
    if (p->mounted()) p->dispatch(action);
  }
}

std::size_t Runtime::livePages() {
  std::size_t n = 0;
  for (const auto& w : pages_) {
    if (auto p = w.lock(); p && p->mounted()) ++n;
  }
  return n;
}

namespace {
std::vector<std::shared_ptr<BindingObserver>> liveObservers(std::vector<std::weak_ptr<BindingObserver>>& observers) {
  std::erase_if(observers, [](const auto& w) { return w.expired(); });
  std::vector<std::shared_ptr<BindingObserver>> live;
  for (const auto& w : observers) {
    if (auto o = w.lock()) live.push_back(std::move(o));
  }
  return live;
}
}  // namespace

void Runtime::addObserver(std::weak_ptr<BindingObserver> observer) { observers_.push_back(std::move(observer)); }

void Runtime::setMetrics(const Metrics& metrics) {
  const Metrics before = metrics_;
  metrics_ = metrics;
  markDirty();
  for (const auto& o : liveObservers(observers_)) o->didChangeMetrics(before, metrics_);
  std::vector<PagePtr> live;
  for (const auto& w : pages_) {
    if (auto p = w.lock(); p && p->mounted()) live.push_back(std::move(p));
  }
  for (const auto& p : live) p->notify(Action(lifecycle::metrics));
}

void Runtime::setAppLifecycle(const std::string& state) {
  for (const auto& o : liveObservers(observers_)) o->didChangeAppLifecycle(state);
  broadcast(Action(lifecycle::appLifecycle, state));
}

void Runtime::markDirty() {
  if (dirty_) return;
  dirty_ = true;
  if (onDirty_) onDirty_();
}

const Element& Runtime::render() {
  // Cleared before the build, so a markDirty() made during it is kept for another render.
  dirty_ = false;
  tree_ = navigator_->build();
  return tree_;
}

const Element* Runtime::findById(const std::string& id) const { return ui::findById(tree_, id); }

bool Runtime::fire(const std::string& id, const std::string& eventName, const Json& value) {
  const Element* e = findById(id);
  if (!e || !e->handles(eventName)) return false;
  // The handler may re-render and replace the tree it lives in: run a copy.
  auto handler = e->handlers().at(eventName);
  try {
    handler(value);
  } catch (...) {
    reportError(eventName + " " + id, std::current_exception());
  }
  return true;
}

}  // namespace zvk::ui
