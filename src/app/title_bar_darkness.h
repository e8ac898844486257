// Keeps the window's title bar as dark as the screens: the theme's mode, or
// the system's brightness in system mode. Registered with the runtime like a
// page, it hears every metrics change without being drawn.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ui/page/mounted_page.h"
#include "ui/page/runtime.h"

namespace zvk::app {

class TitleBarDarkness final : public ui::MountedPage {
 public:
  // `themeDark`: true or false for a fixed theme mode, nullopt for the system's.
  static std::shared_ptr<TitleBarDarkness> watch(ui::Runtime& runtime, std::function<std::optional<bool>()> themeDark);

  // Applies the effective darkness when it changed; the title bar starts light.
  void check();

  void dispatch(const ui::Action&) override {}
  void notify(const ui::Action& action) override;
  ui::Element build() override;

 private:
  std::function<std::optional<bool>()> themeDark_;
  bool applied_ = false;
};

}  // namespace zvk::app
