// The page framework: a page is an initial state, an effect, a pure reducer, a
// view, and optional components (slots connected into the page state) and a list
// adapter whose rows have their own reducer, effect and view.
//
// A dispatched action goes first to the effect of whoever dispatched it (a row or
// a component, then the page); an effect either consumes the action or lets it
// through. An action that gets through is reduced on a copy of the state: the
// page reducer, then every component's reducer through its connector, then every
// row's reducer, with changed rows written back into the copy. The copy then
// becomes the state and the screen is rebuilt.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "ui/element/controllers.h"
#include "ui/element/element.h"
#include "ui/page/action.h"
#include "ui/page/mounted_page.h"
#include "ui/page/runtime.h"
#include "ui/nav/route_navigator.h"

namespace zvk::ui {

// What an effect, a view or a handler holds of the page: copyable, safe to keep
// across awaits. After an await, check mounted() before touching the screen.
template <class S>
class Context {
 public:
  using Getter = std::function<std::optional<S>()>;
  using LocalEffect = std::function<bool(const Action&, const Context<S>&)>;

  Context(std::shared_ptr<MountedPage> page, Getter get, LocalEffect local = {})
      : page_(std::move(page)), get_(std::move(get)), local_(std::move(local)) {}

  // The page is still on screen (not taken down), and for a row, the row still exists.
  bool mounted() const { return page_ && page_->mounted() && current().has_value(); }
  // Mounted and nothing (no route, dialog or sheet) lies above the page.
  bool isActiveRoute() const { return mounted() && page_->isActive(); }
  // The current state; nullopt when a row no longer exists.
  std::optional<S> current() const { return get_ ? get_() : std::nullopt; }
  // The current state; throws std::bad_optional_access when a row no longer exists.
  S state() const { return current().value(); }

  // Sends the action to this context's own effect first, then to the page.
  // Dropped when the page is gone.
  void dispatch(const Action& action) const {
    if (!page_ || !page_->mounted()) return;
    if (local_) {
      // A row's or a component's own effect: what it throws is reported, as the page's is.
      try {
        if (local_(action, *this)) return;
      } catch (...) {
        if (auto* rt = runtime()) rt->reportError(action.type, std::current_exception());
        return;
      }
    }
    page_->dispatch(action);
  }
  void broadcast(const Action& action) const {
    if (auto* rt = runtime()) rt->broadcast(action);
  }
  Runtime* runtime() const { return page_ ? page_->runtime() : nullptr; }
  // nullptr once the page is gone.
  RouteNavigator* navigator() const { return runtime() ? &runtime()->navigator() : nullptr; }
  const Metrics* metrics() const { return runtime() ? &runtime()->metrics() : nullptr; }
  // Runs a coroutine on the loop (it outlives the page; check mounted() in it).
  // What escapes it is reported under the name.
  void spawn(Task<void> task, std::string name = {}) const {
    if (auto* rt = runtime()) rt->spawn(std::move(task), std::move(name));
  }
  // Takes this page's own entry off the navigator with the result (a sheet or
  // a dialog that is a page); false when the page is no entry of its own.
  bool close(std::optional<Json> result = std::nullopt) const;
  const std::shared_ptr<MountedPage>& page() const { return page_; }
  // Embeds a page (built with RouteNavigator::buildPage) that lives as long as this one.
  PagePtr mountChild(PagePtr child) const { return page_ ? page_->mountChild(std::move(child)) : child; }

 private:
  std::shared_ptr<MountedPage> page_;
  Getter get_;
  LocalEffect local_;
};

template <class S>
class Reducer {
 public:
  using Fn = std::function<S(S state, const Action& action)>;
  // The function gets a copy of the state and returns the new state. One
  // function per action name: a second is a mistake and refused.
  Reducer& on(const std::string& type, Fn fn) {
    if (!cases_.emplace(type, std::move(fn)).second) throw std::logic_error("reducer: action registered twice: " + type);
    return *this;
  }
  // A typed action: fn(state, value), or fn(state) for an action without a value.
  // An action of that name without a value of the type leaves the state alone.
  template <class T, class F>
  Reducer& on(const ActionType<T>& type, F fn) {
    if constexpr (std::is_void_v<T>) {
      return on(std::string(type.name), [fn](S s, const Action&) { return fn(std::move(s)); });
    } else {
      return on(std::string(type.name), [fn, type](S s, const Action& a) {
        auto value = type.read(a);
        return value ? fn(std::move(s), *value) : s;
      });
    }
  }
  bool handles(const std::string& type) const { return cases_.count(type) > 0; }
  std::optional<S> reduce(const S& state, const Action& action) const {
    auto it = cases_.find(action.type);
    if (it == cases_.end()) return std::nullopt;
    return it->second(state, action);
  }

 private:
  std::map<std::string, Fn> cases_;
};

template <class S>
class Effect {
 public:
  using Async = std::function<Task<void>(Action, Context<S>)>;
  using Sync = std::function<void(const Action&, const Context<S>&)>;

  // Consumes the action and runs the coroutine on the loop. One case per
  // action name: a second is a mistake and refused.
  Effect& on(const std::string& type, Async fn) { return add(type, Case{std::move(fn), {}, true}); }
  // Runs at once, then lets the action go on to the reducers.
  Effect& then(const std::string& type, Sync fn) { return add(type, Case{{}, std::move(fn), false}); }
  // Runs at once and consumes the action.
  Effect& consume(const std::string& type, Sync fn) { return add(type, Case{{}, std::move(fn), true}); }

  // Typed actions: the handler gets the value (nothing for ActionType<void>)
  // and the context; an action of that name without a value of the type is
  // consumed (on, consume) or passed on (then) without running it.
  template <class T, class F>
  Effect& on(const ActionType<T>& type, F fn) {
    return on(std::string(type.name), [fn, type](Action a, Context<S> ctx) -> Task<void> {
      if constexpr (std::is_void_v<T>) {
        return fn(std::move(ctx));
      } else {
        auto value = type.read(a);
        if (!value) return nothing();
        return fn(std::move(*value), std::move(ctx));
      }
    });
  }
  template <class T, class F>
  Effect& then(const ActionType<T>& type, F fn) {
    return then(std::string(type.name), typedSync(type, std::move(fn)));
  }
  template <class T, class F>
  Effect& consume(const ActionType<T>& type, F fn) {
    return consume(std::string(type.name), typedSync(type, std::move(fn)));
  }
  bool handles(const std::string& type) const { return cases_.count(type) > 0; }
  // True when the action was consumed.
  bool handle(const Action& action, const Context<S>& ctx) const {
    auto it = cases_.find(action.type);
    if (it == cases_.end()) return false;
    const Case& c = it->second;
    if (c.sync) c.sync(action, ctx);
    if (c.async) ctx.spawn(c.async(action, ctx), action.type);
    return c.consumes;
  }

 private:
  struct Case {
    Async async;
    Sync sync;
    bool consumes = true;
  };
  Effect& add(const std::string& type, Case c) {
    if (!cases_.emplace(type, std::move(c)).second) throw std::logic_error("effect: action registered twice: " + type);
    return *this;
  }
  static Task<void> nothing() { co_return; }
  template <class T, class F>
  static Sync typedSync(const ActionType<T>& type, F fn) {
    return [fn, type](const Action& a, const Context<S>& ctx) {
      if constexpr (std::is_void_v<T>) {
        fn(ctx);
      } else if (auto value = type.read(a)) {
        fn(*value, ctx);
      }
    };
  }
  std::map<std::string, Case> cases_;
};

// A part of a screen with the same parts as a page, over its own state.
template <class Sub>
struct Component {
  Reducer<Sub> reducer;
  Effect<Sub> effect;
  std::function<Element(const Sub&, const Context<Sub>&)> view;
};

// How a component's state is taken from the page state and written back.
template <class S, class Sub>
struct Connector {
  std::function<Sub(const S&)> get;
  std::function<void(S&, const Sub&)> set;  // may be empty for a read-only slot
};

template <class S>
class PageCore;

// A component slot or a list adapter of a page, seen from the page.
template <class S>
class PagePart {
 public:
  virtual ~PagePart() = default;
  virtual bool reduces(const std::string& type) const = 0;
  // Reduces in place on the page's copy; true when something changed.
  virtual bool reduce(S& state, const Action& action) const = 0;
  virtual void notify(const Action& action, PageCore<S>& page) const = 0;
  virtual Elements build(PageCore<S>& page) const = 0;
  // A list adapter's rows one at a time (for windowed lists).
  virtual std::size_t count(const PageCore<S>&) const { return 0; }
  virtual Element buildAt(PageCore<S>&, std::size_t) const { return Element(); }
  // After a build that went row by row: rows that left the data may get their init again.
  virtual void forgetGoneRows(PageCore<S>&) const {}
};

template <class S>
class ViewService;

template <class S>
struct PageDef {
  std::function<S(const Json& params)> initState;
  Reducer<S> reducer;
  Effect<S> effect;
  // The view gets the state, the page context and the view service that builds
  // the page's component slots and adapter rows.
  std::function<Element(const S&, const Context<S>&, ViewService<S>&)> view;
  // The pop guard: false refuses a back press (the effect gets lifecycle::willPop).
  std::function<bool(const S&)> mayPop;

  std::map<std::string, std::shared_ptr<const PagePart<S>>> slots;
  std::shared_ptr<const PagePart<S>> adapter;

  template <class Sub>
  void slot(const std::string& name, Connector<S, Sub> connector, Component<Sub> component);
  // Connects the page to a shared store (anything with state() and listen()):
  // update(page state, store state) gives a new page state or nullopt. It runs
  // when the page is mounted and on every change of the store.
  template <class Store, class Update>
  void connect(std::shared_ptr<Store> store, Update update);
  std::vector<std::function<Listenable::Subscription(PageCore<S>&)>> connections;

  // Something the page keeps from its mount to its dispose (a watch, a
  // subscription, a timer): factory(context) runs once the page is mounted,
  // before its init action, and what it gives is released after the dispose action.
  template <class F>
  void hold(F factory) {
    holds.push_back([factory](const Context<S>& ctx) -> std::shared_ptr<void> { return factory(ctx); });
  }
  std::vector<std::function<std::shared_ptr<void>(const Context<S>&)>> holds;

  template <class Row>
  void listAdapter(std::vector<Row> S::*rows, std::function<std::string(const Row&)> key,
                   std::function<std::string(const Row&)> kind, std::map<std::string, Component<Row>> components);
};

template <class S>
class ViewService {
 public:
  explicit ViewService(PageCore<S>& page) : page_(page) {}
  // The element of the named component slot.
  Element buildComponent(const std::string& name);
  // One element per row of the list adapter, keyed by the row's key.
  Elements buildAdapter();
  // The adapter's rows one at a time, for a windowed list:
  //   lazyList(views.adapterCount(), [&](std::size_t i) { return views.buildAdapterRow(i); }, options)
  // A row keeps its identity (and gets no second init) as it leaves the window and comes back.
  std::size_t adapterCount() const;
  Element buildAdapterRow(std::size_t index);

 private:
  PageCore<S>& page_;
};

// The live page: its state, its definition and its parameters.
template <class S>
class PageCore final : public MountedPage, public std::enable_shared_from_this<PageCore<S>> {
 public:
  PageCore(std::shared_ptr<const PageDef<S>> def, Json params)
      : def_(std::move(def)), params_(std::move(params)), state_(def_->initState(params_)) {}

  const S& state() const { return state_; }
  const Json& params() const { return params_; }
  const PageDef<S>& def() const { return *def_; }

  Context<S> context() {
    std::weak_ptr<PageCore<S>> weak = this->shared_from_this();
    return Context<S>(this->shared_from_this(), [weak]() -> std::optional<S> {
      if (auto self = weak.lock()) return self->state_;
      return std::nullopt;
    });
  }

  void mount() override {
    if (mounted() || !runtime_) return;
    runtime_->registerPage(this->shared_from_this());
    for (const auto& connect : def_->connections) subscriptions_.push_back(connect(*this));
    MountedPage::mount();
  }

  void dispose() override {
    MountedPage::dispose();
    subscriptions_.clear();
    while (!held_.empty()) held_.pop_back();
  }

  // What an effect or a reducer throws is reported with the action's name; the
  // state stays as it was and the window goes on.
  void dispatch(const Action& action) override {
    if (!mounted()) return;
    try {
      if (def_->effect.handle(action, context())) return;
      reduce(action);
    } catch (...) {
      if (runtime_) runtime_->reportError(action.type, std::current_exception());
    }
  }

  void notify(const Action& action) override {
    if (!mounted()) return;
    def_->effect.handle(action, context());
    for (const auto& [name, part] : def_->slots) part->notify(action, *this);
    if (def_->adapter) def_->adapter->notify(action, *this);
  }

  Element build() override {
    ViewService<S> views(*this);
    Element e = def_->view ? def_->view(state_, context(), views) : Element(Kind::SizedBox);
    if (builtByRow_ && def_->adapter) def_->adapter->forgetGoneRows(*this);
    builtByRow_ = false;
    if (mounted()) {
      def_->effect.handle(Action(lifecycle::build), context());
      // Rows seen for the first time get their init after the build.
      auto fresh = std::move(freshRows_);
      freshRows_.clear();
      for (auto& f : fresh) f();
    }
    return e;
  }

  bool mayPop() const override { return !def_->mayPop || def_->mayPop(state_); }

  // A shared store's update: the new state, or nullopt to keep the state.
  void applyUpdate(std::optional<S> next) {
    if (!next) return;
    state_ = std::move(*next);
    if (runtime_) runtime_->markDirty();
  }

  // Used by the parts.
  std::set<std::string>& seenRows() { return seenRows_; }
  void builtByRow() { builtByRow_ = true; }
  void afterBuild(std::function<void()> f) { freshRows_.push_back(std::move(f)); }
  void reduce(const Action& action) {
    bool anyPart = false;
    for (const auto& [name, part] : def_->slots) anyPart = anyPart || part->reduces(action.type);
    if (def_->adapter && def_->adapter->reduces(action.type)) anyPart = true;
    std::optional<S> next = def_->reducer.reduce(state_, action);
    if (!next && !anyPart) return;
    if (!next) next = state_;
    for (const auto& [name, part] : def_->slots) part->reduce(*next, action);
    if (def_->adapter) def_->adapter->reduce(*next, action);
    state_ = std::move(*next);
    if (runtime_) runtime_->markDirty();
  }

 private:
  std::shared_ptr<const PageDef<S>> def_;
  Json params_;
  S state_;
  void onMounted() override {
    for (const auto& hold : def_->holds) held_.push_back(hold(context()));
  }

  std::vector<Listenable::Subscription> subscriptions_;
  std::vector<std::shared_ptr<void>> held_;
  std::set<std::string> seenRows_;
  std::vector<std::function<void()>> freshRows_;
  bool builtByRow_ = false;
};

// ---- component slots ------------------------------------------------------

template <class S, class Sub>
class SlotPart final : public PagePart<S> {
 public:
  SlotPart(Connector<S, Sub> connector, Component<Sub> component)
      : connector_(std::move(connector)), component_(std::move(component)) {}

  bool reduces(const std::string& type) const override {
    return connector_.set && component_.reducer.handles(type);
  }
  bool reduce(S& state, const Action& action) const override {
    if (!reduces(action.type)) return false;
    auto next = component_.reducer.reduce(connector_.get(state), action);
    if (!next) return false;
    connector_.set(state, *next);
    return true;
  }
  void notify(const Action& action, PageCore<S>& page) const override {
    component_.effect.handle(action, context(page));
  }
  Elements build(PageCore<S>& page) const override {
    if (!component_.view) return {};
    return {component_.view(connector_.get(page.state()), context(page))};
  }

 private:
  Context<Sub> context(PageCore<S>& page) const {
    std::weak_ptr<PageCore<S>> weak = page.shared_from_this();
    auto get = connector_.get;
    const Effect<Sub>* effect = &component_.effect;
    // The part lives in the page definition, which the page (held by the context) keeps alive.
    return Context<Sub>(
        page.shared_from_this(),
        [weak, get]() -> std::optional<Sub> {
          if (auto self = weak.lock()) return get(self->state());
          return std::nullopt;
        },
        [effect](const Action& a, const Context<Sub>& ctx) { return effect->handle(a, ctx); });
  }

  Connector<S, Sub> connector_;
  Component<Sub> component_;
};

template <class S>
template <class Sub>
void PageDef<S>::slot(const std::string& name, Connector<S, Sub> connector, Component<Sub> component) {
  slots[name] = std::make_shared<SlotPart<S, Sub>>(std::move(connector), std::move(component));
}

// ---- list adapter ---------------------------------------------------------

template <class S, class Row>
class AdapterPart final : public PagePart<S> {
 public:
  AdapterPart(std::vector<Row> S::*rows, std::function<std::string(const Row&)> key,
              std::function<std::string(const Row&)> kind, std::map<std::string, Component<Row>> components)
      : rows_(rows), key_(std::move(key)), kind_(std::move(kind)), components_(std::move(components)) {}

  bool reduces(const std::string& type) const override {
    for (const auto& [kind, c] : components_) {
      if (c.reducer.handles(type)) return true;
    }
    return false;
  }

  // Every row's reducer sees the action; a changed row is written back in place.
  bool reduce(S& state, const Action& action) const override {
    // Most actions are the page's own: no row is visited for them.
    if (!reduces(action.type)) return false;
    bool changed = false;
    for (auto& row : state.*rows_) {
      const Component<Row>* c = component(row);
      if (!c) continue;
      if (auto next = c->reducer.reduce(row, action)) {
        row = std::move(*next);
        changed = true;
      }
    }
    return changed;
  }

  // Lifecycle actions reach the effect of every current row; a row's init is
  // sent when the row is first built.
  void notify(const Action& action, PageCore<S>& page) const override {
    if (action.type == lifecycle::init) return;
    for (const auto& row : page.state().*rows_) {
      if (const Component<Row>* c = component(row)) c->effect.handle(action, context(page, key_(row), c));
    }
  }

  Elements build(PageCore<S>& page) const override {
    Elements out;
    std::set<std::string> present;
    for (std::size_t i = 0; i < (page.state().*rows_).size(); ++i) {
      present.insert(key_((page.state().*rows_)[i]));
      if (auto e = rowAt(page, i)) out.push_back(std::move(*e));
    }
    // A row that left the list gets its init again if it comes back.
    std::erase_if(page.seenRows(), [&](const std::string& k) { return !present.count(k); });
    return out;
  }

  std::size_t count(const PageCore<S>& page) const override { return (page.state().*rows_).size(); }

  Element buildAt(PageCore<S>& page, std::size_t index) const override {
    auto e = rowAt(page, index);
    return e ? std::move(*e) : Element();
  }

  void forgetGoneRows(PageCore<S>& page) const override {
    if (page.seenRows().empty()) return;
    std::set<std::string> present;
    for (const auto& row : page.state().*rows_) {
      if (std::string key = key_(row); page.seenRows().count(key)) present.insert(std::move(key));
    }
    if (present.size() != page.seenRows().size()) page.seenRows() = std::move(present);
  }

 private:
  std::optional<Element> rowAt(PageCore<S>& page, std::size_t index) const {
    const auto& rows = page.state().*rows_;
    if (index >= rows.size()) return std::nullopt;
    const Row& row = rows[index];
    const Component<Row>* c = component(row);
    if (!c || !c->view) return std::nullopt;
    std::string key = key_(row);
    Element e = c->view(row, context(page, key, c));
    if (e.key().empty()) e.withKey(key);
    if (page.seenRows().insert(key).second) {
      auto ctx = context(page, key, c);
      page.afterBuild([c, ctx] { c->effect.handle(Action(lifecycle::init), ctx); });
    }
    return e;
  }

  const Component<Row>* component(const Row& row) const {
    auto it = components_.find(kind_ ? kind_(row) : std::string());
    return it == components_.end() ? nullptr : &it->second;
  }

  Context<Row> context(PageCore<S>& page, const std::string& key, const Component<Row>* c) const {
    std::weak_ptr<PageCore<S>> weak = page.shared_from_this();
    auto rows = rows_;
    auto keyOf = key_;
    return Context<Row>(
        page.shared_from_this(),
        [weak, rows, keyOf, key]() -> std::optional<Row> {
          auto self = weak.lock();
          if (!self) return std::nullopt;
          for (const auto& r : self->state().*rows) {
            if (keyOf(r) == key) return r;
          }
          return std::nullopt;
        },
        [c](const Action& a, const Context<Row>& ctx) { return c->effect.handle(a, ctx); });
  }

  std::vector<Row> S::*rows_;
  std::function<std::string(const Row&)> key_;
  std::function<std::string(const Row&)> kind_;
  std::map<std::string, Component<Row>> components_;
};

template <class S>
template <class Row>
void PageDef<S>::listAdapter(std::vector<Row> S::*rows, std::function<std::string(const Row&)> key,
                             std::function<std::string(const Row&)> kind,
                             std::map<std::string, Component<Row>> components) {
  adapter = std::make_shared<AdapterPart<S, Row>>(rows, std::move(key), std::move(kind), std::move(components));
}

template <class S>
template <class Store, class Update>
void PageDef<S>::connect(std::shared_ptr<Store> store, Update update) {
  connections.push_back([store, update](PageCore<S>& page) {
    page.applyUpdate(update(page.state(), store->state()));
    std::weak_ptr<PageCore<S>> weakPage = page.shared_from_this();
    std::weak_ptr<Store> weakStore = store;
    return store->listen([weakPage, weakStore, update] {
      auto p = weakPage.lock();
      auto s = weakStore.lock();
      if (p && s && p->mounted()) p->applyUpdate(update(p->state(), s->state()));
    });
  });
}

template <class S>
Element ViewService<S>::buildComponent(const std::string& name) {
  auto it = page_.def().slots.find(name);
  if (it == page_.def().slots.end()) return Element();
  Elements built = it->second->build(page_);
  return built.empty() ? Element() : std::move(built.front());
}

template <class S>
Elements ViewService<S>::buildAdapter() {
  if (!page_.def().adapter) return {};
  return page_.def().adapter->build(page_);
}

template <class S>
std::size_t ViewService<S>::adapterCount() const {
  return page_.def().adapter ? page_.def().adapter->count(page_) : 0;
}

template <class S>
Element ViewService<S>::buildAdapterRow(std::size_t index) {
  if (!page_.def().adapter) return Element();
  page_.builtByRow();
  return page_.def().adapter->buildAt(page_, index);
}

template <class S>
bool Context<S>::close(std::optional<Json> result) const {
  auto* nav = navigator();
  return nav && nav->remove(page_.get(), std::move(result));
}

// A factory for the navigator's route table: builds a live page from the query parameters.
template <class S>
std::function<PagePtr(const Json&)> pageFactory(std::shared_ptr<const PageDef<S>> def) {
  return [def](const Json& params) -> PagePtr { return std::make_shared<PageCore<S>>(def, params); };
}

}  // namespace zvk::ui
