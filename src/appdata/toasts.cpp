/*
 * Logs a notice and passes it to the one installed sink; the result tells only that the text was
 * not empty, not that it was shown.
 */
#include "appdata/toasts.h"

#include <utility>

#include "core/log/logger.h"

namespace zvk::appdata {

namespace {

Toasts::Sink& sink() {
  static Toasts::Sink s;
  return s;
}

}  // namespace

Toasts::Sink Toasts::setSink(Sink next) { return std::exchange(sink(), std::move(next)); }

bool Toasts::show(const std::string& text, std::int64_t autoHideMs) {
  if (text.empty()) return false;
  core::Logger::get("/common/Tools").log("展示Toast: " + text);
  try {
    // A sink that throws must not disturb the caller, who still gets true.
    if (sink()) sink()(Toast{text, autoHideMs});
  } catch (...) {
  }
  return true;
}

bool Toasts::showPrivate(const std::string& text, std::int64_t autoHideMs) {
  if (text.empty()) return false;
  core::Logger::get("/common/Tools").log("展示Toast（内容不记录）");
  try {
    if (sink()) sink()(Toast{text, autoHideMs});
  } catch (...) {
  }
  return true;
}

}  // namespace zvk::appdata
