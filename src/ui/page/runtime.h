// The UI runtime of one window: the loop's executor, the navigator, the live
// pages (for broadcasts), the window metrics and the rendered tree that events
// are addressed against.
#pragma once

#include <functional>
#include <memory>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "ui/element/element.h"
#include "ui/l10n/trans_localizations.h"
#include "ui/page/action.h"
#include "ui/page/mounted_page.h"

namespace zvk::ui {

class RouteNavigator;

struct Metrics {
  double width = 480;
  double height = 680;
  double pixelRatio = 1;
  double textScale = 1;
  bool dark = false;
};

// Told of window-wide changes (platform brightness, size, lifecycle), as
// services that live beside the pages (the theme) need them.
class BindingObserver {
 public:
  virtual ~BindingObserver() = default;
  virtual void didChangeMetrics(const Metrics& /*before*/, const Metrics& /*after*/) {}
  virtual void didChangeAppLifecycle(const std::string& /*state*/) {}
};

class Runtime {
 public:
  explicit Runtime(asio::any_io_executor executor);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() const { return executor_; }
  RouteNavigator& navigator() { return *navigator_; }

  // Starts a coroutine on the loop; an exception that escapes it is reported
  // (reportError) under the name, the action that started it for an effect.
  void spawn(Task<void> task, std::string name = {});
  // An error no handler caught (an effect, a reducer, an event handler): logged
  // through core::UnhandledErrors, then given to the error handler. The window
  // goes on.
  void reportError(std::string_view where, const std::exception_ptr& error);
  // Hears every reported error of this window (the headless driver rethrows them).
  void setErrorHandler(std::function<void(const std::exception_ptr&)> handler) {
    *errorHandler_ = std::move(handler);
  }

  // Every live page, in the order they were mounted.
  void registerPage(const PagePtr& page);
  void broadcast(const Action& action);
  std::size_t livePages();

  const Metrics& metrics() const { return metrics_; }
  // Sets the metrics and tells every live page.
  void setMetrics(const Metrics& metrics);
  // Tells every live page of an application lifecycle change ("resumed", "paused", ...).
  void setAppLifecycle(const std::string& state);
  // Observers are held weakly: one that is gone is dropped.
  void addObserver(std::weak_ptr<BindingObserver> observer);

  // The localised messages views read (TransLocalizations::of); none: zh_CN.
  const std::optional<TransLocalizations>& localizations() const { return l10n_; }
  void setLocalizations(TransLocalizations l10n) {
    l10n_ = std::move(l10n);
    markDirty();
  }

  // Something changed that the screen shows; the surface calls render() soon.
  void markDirty();
  bool dirty() const { return dirty_; }
  // Called (once per change burst) when the runtime becomes dirty.
  void setOnDirty(std::function<void()> onDirty) { onDirty_ = std::move(onDirty); }

  // Builds the screen from the navigator's stack and keeps it for fire().
  const Element& render();
  const Element& tree() const { return tree_; }
  // Runs the handler of the element with that id in the last rendered tree;
  // false when the element is gone or does not handle the event. A handler
  // that throws is reported, and the event counts as handled.
  bool fire(const std::string& id, const std::string& eventName, const Json& value = nullptr);
  // The element with that id in the last rendered tree, or nullptr.
  const Element* findById(const std::string& id) const;

 private:
  asio::any_io_executor executor_;
  std::unique_ptr<RouteNavigator> navigator_;
  std::vector<std::weak_ptr<MountedPage>> pages_;
  std::vector<std::weak_ptr<BindingObserver>> observers_;
  Metrics metrics_;
  std::optional<TransLocalizations> l10n_;
  bool dirty_ = true;
  std::function<void()> onDirty_;
  Element tree_;
  // Shared with the completions of spawned tasks, which may outlive the runtime.
  std::shared_ptr<std::function<void(const std::exception_ptr&)>> errorHandler_ =
      std::make_shared<std::function<void(const std::exception_ptr&)>>();
};

}  // namespace zvk::ui
