// Links of other programs' schemes, handed to the program the system
// registered for them: Telegram's proxy links, WeChat, and the one-step
// subscription imports of other proxy clients. Web links go through
// Tools::safeOpenUrl instead.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/async/async.h"

namespace zvk::shell {

enum class AppLinkOpen { opened, refused, failed };

class AppLinks {
 public:
  // Telegram, WeChat, Shadowrocket, Clash and Stash, Surfboard, SagerNet and AnXray, v2rayNG.
  static constexpr std::array<std::string_view, 7> kSchemes = {"tg",        "weixin", "shadowrocket", "clash",
                                                               "surfboard", "sn",     "v2rayng"};

  // True for a link whose scheme is on the list (any case) and that holds no
  // blank or control character, which a program's command line could split on.
  static bool allowed(std::string_view link);
  // Whether the system has a program for the link; false for a link not allowed.
  static Task<bool> canOpen(std::string link);
  // opened; refused: not allowed, or the system declined without an error;
  // failed: the system's error. The log names the scheme only: links carry
  // subscription addresses with the user's token.
  static Task<AppLinkOpen> open(std::string link);
};

}  // namespace zvk::shell
