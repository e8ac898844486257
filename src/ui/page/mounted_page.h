// What the navigator and the runtime know of a live page, whatever its state type.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/util/json.h"
#include "ui/element/element.h"
#include "ui/page/action.h"

namespace zvk::ui {

class Runtime;
class MountedPage;
using PagePtr = std::shared_ptr<MountedPage>;

class MountedPage {
 public:
  virtual ~MountedPage() = default;

  // Called once by whoever hosts the page (a navigator entry, or a parent page
  // for an embedded page); isActive answers whether the host is on top.
  void attach(Runtime& runtime, std::function<bool()> isActive);
  // Sends the init action; the page registers for broadcasts.
  virtual void mount();
  // Sends the dispose action; afterwards mounted() is false and dispatches are dropped.
  virtual void dispose();

  bool mounted() const { return mounted_; }
  bool isActive() const { return mounted_ && isActive_ && isActive_(); }
  Runtime* runtime() const { return mounted_ ? runtime_ : nullptr; }

  virtual void dispatch(const Action& action) = 0;
  // Lifecycle actions reach effects only, never reducers.
  virtual void notify(const Action& action) = 0;
  virtual Element build() = 0;
  // False when the page refuses a back press (it then gets lifecycle::willPop).
  virtual bool mayPop() const { return true; }

  // Embeds another page (a tab built in place): it is active while this page
  // is, gets broadcasts, and is taken down with this page.
  PagePtr mountChild(PagePtr child);

 protected:
  // Runs in mount() once mounted() is true, before the init action.
  virtual void onMounted() {}

  std::vector<std::shared_ptr<MountedPage>> children_;
  Runtime* runtime_ = nullptr;
  bool mounted_ = false;
  std::function<bool()> isActive_;
};

}  // namespace zvk::ui
