/*
 * Joins the runner's desktop channel and the web surface in both directions. Channel events become
 * clipboard writes or desktop models on the surface, and the surface's gestures are sent to the
 * runner as detached calls with a two-second limit, whose failures are only logged.
 */
#include "app/desktop_frame.h"

#include "core/async/spawn.h"
#include "core/log/logger.h"

namespace zvk::app {

namespace {

constexpr runner::Channels::Ms kGestureWait{2'000};

Task<void> forward(runner::Channels& channels, Json gesture) {
  const auto result = co_await channels.invoke(kDesktopChannel, "gesture", std::move(gesture), kGestureWait);
  if (!result.ok()) core::Logger::get("/main").log("窗口手势未送达: " + result.describe());
}

}  // namespace

DesktopFrame::DesktopFrame(runner::Channels& channels, ui::WebSurface& surface, asio::any_io_executor executor)
    : channels_(&channels), surface_(&surface), executor_(std::move(executor)) {
  model_ = channels.subscribe(kDesktopChannel, [this](const Json& model) {
    if (!model.is_object()) return;
    // A copy to the runner's clipboard, which the page mirrors into the browser's.
    if (auto text = model.find("clipboard"); text != model.end()) {
      // A message with a clipboard key is never treated as a model, even when its value is not a
      // string.
      if (text->is_string()) surface_->writeClipboard(text->get<std::string>());
      return;
    }
    surface_->setDesktop(model);
  });
  surface.onDesktopGesture([this](const Json& gesture) { core::spawnDetached(executor_, forward(*channels_, gesture)); });
}

// The gesture callback captures this, so it is cleared before the object goes.
DesktopFrame::~DesktopFrame() { surface_->onDesktopGesture({}); }

}  // namespace zvk::app
