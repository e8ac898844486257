#include "shell/widgets/loading_overlay.h"

#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/nav/builder_page.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

using namespace ui;

LoadingOverlay::LoadingOverlay(Runtime* runtime, std::string label, std::string key) {
  show(runtime, std::move(label), std::move(key));
}

LoadingOverlay::~LoadingOverlay() { close(); }

void LoadingOverlay::show(Runtime* runtime, std::string label, std::string key) {
  if (!runtime || page_) return;
  runtime_ = runtime;
  page_ = BuilderPage::make([runtime, label = std::move(label), key = std::move(key)](const BuilderContext&) {
    const Look& look = UiTheme::of(runtime);
    return container({.padding = Insets::all(20), .fill = look.dialogBackground, .radius = Corners::all(corner::card)},
                     column({progress({.size = 28, .color = look.brandAccent}), gap(12),
                             text(label, {.size = 14, .color = look.dialogContent})},
                            {.shrinkWrap = true}))
        .withKey(key);
  });
  runtime_->navigator().showDialog(page_, {.dismissOnTouchOutside = false, .dismissOnBack = false, .animation = "fade"});
}

void LoadingOverlay::close() {
  if (runtime_ && page_ && page_->mounted()) runtime_->navigator().remove(page_.get());
  page_.reset();
}

}  // namespace zvk::shell
