// A page without a framework state: a builder function over a small local JSON
// state. Dialogs, sheets, menus and toasts are usually of this kind; a sheet
// that keeps a working selection holds it in local() and calls rebuild().
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ui/page/mounted_page.h"

namespace zvk::ui {

class BuilderPage;
class RouteNavigator;

// Copyable handle that builders and their handlers keep.
class BuilderContext {
 public:
  explicit BuilderContext(std::weak_ptr<BuilderPage> page) : page_(std::move(page)) {}
  bool mounted() const;
  // Pops this entry from the navigator with the result, at once.
  void close(std::optional<Json> result = std::nullopt) const;
  // Takes this entry away as a tap outside would: with its leaving motion.
  void dismiss() const;
  // Marks the screen for a rebuild (after a change of local()).
  void rebuild() const;
  // The page's local state; nullptr once the page is gone.
  Json* local() const;
  Runtime* runtime() const;
  RouteNavigator* navigator() const;

 private:
  std::weak_ptr<BuilderPage> page_;
};

class BuilderPage final : public MountedPage, public std::enable_shared_from_this<BuilderPage> {
 public:
  using Builder = std::function<Element(const BuilderContext&)>;
  explicit BuilderPage(Builder builder, Json local = Json::object())
      : builder_(std::move(builder)), local_(std::move(local)) {}
  static std::shared_ptr<BuilderPage> make(Builder builder, Json local = Json::object()) {
    return std::make_shared<BuilderPage>(std::move(builder), std::move(local));
  }

  void dispatch(const Action&) override {}
  void notify(const Action& action) override;
  Element build() override;
  // Runs when the page is taken down (a sheet's clean-up).
  void onDispose(std::function<void()> f) { onDispose_ = std::move(f); }
  Json& local() { return local_; }

 private:
  Builder builder_;
  Json local_;
  std::function<void()> onDispose_;
};

}  // namespace zvk::ui
