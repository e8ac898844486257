// The quick-connect account as the proxy service sees it.
#pragma once

namespace zvk::api {

class QuickConnectAccount {
 public:
  // No quick-connect account refresh exists on this platform.
  static constexpr bool isRefreshing() { return false; }
};

}  // namespace zvk::api
