// Joins the page to a runner that models the desktop itself (the stand-in
// runner): its window and tray model goes to the page, which draws the frame,
// and the page's gestures go back to the runner. A native runner sends no
// model, and the page stays the app alone.
#pragma once

#include "runner/channels.h"
#include "ui/web/web_surface.h"

namespace zvk::app {

inline constexpr char kDesktopChannel[] = "com.zevkaro.standin/desktop";

class DesktopFrame {
 public:
  DesktopFrame(runner::Channels& channels, ui::WebSurface& surface, asio::any_io_executor executor);
  ~DesktopFrame();
  DesktopFrame(const DesktopFrame&) = delete;
  DesktopFrame& operator=(const DesktopFrame&) = delete;

 private:
  runner::Channels* channels_;
  ui::WebSurface* surface_;
  asio::any_io_executor executor_;
  runner::Subscription model_;
};

}  // namespace zvk::app
