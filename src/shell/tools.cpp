#include "shell/tools.h"

#include "core/log/logger.h"

namespace zvk::shell {

namespace {
Tools::ToastSink& sink() {
  static Tools::ToastSink current;
  return current;
}
}  // namespace

Tools::ToastSink Tools::setToastSink(ToastSink next) {
  auto previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

bool Tools::showToast(const std::string& text, std::int64_t autoHideMs) {
  if (text.empty()) return false;
  core::Logger::get("/common/Tools").log("展示Toast: " + text);
  try {
    if (sink()) sink()(text, autoHideMs);
  } catch (...) {
  }
  return true;
}

}  // namespace zvk::shell
