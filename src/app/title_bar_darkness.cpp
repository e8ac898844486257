/*
 * Follows the theme and the system's brightness and passes changes on to the window's title bar.
 * `watch` registers the watcher with the runtime, whose metrics actions lead through `notify` to
 * `check`.
 */
#include "app/title_bar_darkness.h"

#include "shell/window_utils.h"
#include "ui/page/action.h"

namespace zvk::app {

std::shared_ptr<TitleBarDarkness> TitleBarDarkness::watch(ui::Runtime& runtime,
                                                          std::function<std::optional<bool>()> themeDark) {
  auto watcher = std::make_shared<TitleBarDarkness>();
  watcher->themeDark_ = std::move(themeDark);
  watcher->attach(runtime, [] { return false; });
  // Must precede the first `check`, which does nothing while unmounted.
  watcher->mount();
  runtime.registerPage(watcher);
  watcher->check();
  return watcher;
}

void TitleBarDarkness::notify(const ui::Action& action) {
  if (action.type == ui::lifecycle::metrics) check();
}

void TitleBarDarkness::check() {
  if (!mounted() || !runtime_) return;
  const auto fixed = themeDark_ ? themeDark_() : std::nullopt;
  // A fixed mode wins: false on a dark system gives a light bar.
  const bool dark = fixed.value_or(runtime_->metrics().dark);
  if (dark == applied_) return;
  // Recorded before the task starts, so further metrics changes with the same darkness spawn
  // nothing.
  applied_ = dark;
  runtime_->spawn(shell::WindowUtils::setTitleBarDarkMode(dark));
}

ui::Element TitleBarDarkness::build() { return ui::Element(ui::Kind::SizedBox); }

}  // namespace zvk::app
