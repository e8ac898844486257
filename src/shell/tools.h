// The shell's small helpers that other subsystems call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zvk::shell {

class Tools {
 public:
  // Where toasts go: the UI installs one; until then they are only logged.
  using ToastSink = std::function<void(const std::string& text, std::int64_t autoHideMs)>;
  static ToastSink setToastSink(ToastSink sink);

  // Logs and shows the text; false for an empty text. Never throws.
  static bool showToast(const std::string& text, std::int64_t autoHideMs = 2000);

  // The instant (Unix milliseconds) of a time the service sends. A time without
  // zone is the service's own zone, UTC+8 ("2026-01-01 08:00:05", "/" allowed,
  // hour, minute and second optional); one with "Z" or an offset is read as
  // ISO 8601. Nothing for blank, overlong (65 characters or more) or unreadable
  // texts. Never throws.
  static std::optional<std::int64_t> parseServerTimeToLocal(std::string_view text);
};

}  // namespace zvk::shell
