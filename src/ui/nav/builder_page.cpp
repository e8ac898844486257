/*
 * Lets a builder function act on its own page: each BuilderContext call locks a weak pointer to
 * the page, and does nothing or yields false or null once the page is gone.
 */
#include "ui/nav/builder_page.h"

#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"

namespace zvk::ui {

bool BuilderContext::mounted() const {
  auto p = page_.lock();
  return p && p->mounted();
}

// The locked pointer keeps the page alive until remove() returns, although its entry is dropped on
// the way.
void BuilderContext::close(std::optional<Json> result) const {
  auto p = page_.lock();
  if (!p || !p->mounted() || !p->runtime()) return;
  p->runtime()->navigator().remove(p.get(), std::move(result));
}

void BuilderContext::dismiss() const {
  auto p = page_.lock();
  if (!p || !p->mounted() || !p->runtime()) return;
  p->runtime()->navigator().dismiss(p.get());
}

void BuilderContext::rebuild() const {
  auto p = page_.lock();
  if (p && p->mounted() && p->runtime()) p->runtime()->markDirty();
}

Json* BuilderContext::local() const {
  auto p = page_.lock();
  return p ? &p->local() : nullptr;
}

Runtime* BuilderContext::runtime() const {
  auto p = page_.lock();
  return p ? p->runtime() : nullptr;
}

RouteNavigator* BuilderContext::navigator() const {
  auto* rt = runtime();
  return rt ? &rt->navigator() : nullptr;
}

void BuilderPage::notify(const Action& action) {
  if (action.type == lifecycle::dispose && onDispose_) {
    auto f = std::move(onDispose_);
    f();
  }
}

// The page must be owned by a shared_ptr, as make() arranges; otherwise the context is empty.
Element BuilderPage::build() { return builder_ ? builder_(BuilderContext(weak_from_this())) : Element(); }

}  // namespace zvk::ui
