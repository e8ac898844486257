// Short notices for the user from code below the screens. The shell installs
// the sink that shows them; until then they are only logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zvk::appdata {

struct Toast {
  std::string text;
  std::int64_t autoHideMs = 2000;
};

class Toasts {
 public:
  using Sink = std::function<void(const Toast& toast)>;
  // Returns the sink it replaces.
  static Sink setSink(Sink sink);
  // Logs and shows the text; false for an empty text. Never throws.
  static bool show(const std::string& text, std::int64_t autoHideMs = 2000);
  // The same for a text that carries a secret (a subscription link): shown, never logged.
  static bool showPrivate(const std::string& text, std::int64_t autoHideMs = 2000);
};

}  // namespace zvk::appdata
