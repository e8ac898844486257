// The shell's small helpers that other subsystems call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zvk::shell {

class Tools {
 public:
  // Where toasts go: the UI installs one; until then they are only logged.
  using ToastSink = std::function<void(const std::string& text, std::int64_t autoHideMs)>;
  static ToastSink setToastSink(ToastSink sink);

  // Logs and shows the text; false for an empty text. Never throws.
  static bool showToast(const std::string& text, std::int64_t autoHideMs = 2000);
};

}  // namespace zvk::shell
