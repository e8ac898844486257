// How the proxy service sends Windows client-log reports and whose they are.
// By default the reports go through the API request entry and the owner comes
// from the user token and the shell's local data; start-up may install other
// seams (the runner's diagSoftware channel among them), and tests do.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "psox/exit/windows_client_log_queue.h"

namespace zvk::proxy {

struct WindowsClientLogSeams {
  // The API environment has a base address (an API root) to post to.
  std::function<bool()> apiHasBaseAddress;
  // POST "/user/client-log" through the API request entry as health telemetry,
  // without toasts, with a 5000 ms connection time-out; gives the decoded ApiResponse.
  std::function<Task<Json>(const Json& params)> postClientLog;
  // The runner's "diagSoftware" channel method: a map whose keys name installed software.
  std::function<Task<Json>()> diagSoftware;
  // The client holds a sign-in token.
  std::function<bool()> signedIn;
  // Global.localData (the signed-in user under user.user_id).
  std::function<Json()> localData;
};

class WindowsClientLog {
 public:
  static void install(WindowsClientLogSeams seams);
  // Empty seams: every send answers retry and the owner is "1001:0" (tests).
  static void uninstall();
  // Back to the API request entry, the user token and the local data.
  static void installDefaults();

  // ProxyService._sendWindowsClientLog: never throws; any failure answers retry.
  static Task<psox::WindowsClientLogReceipt> sendWindowsClientLog(Json payload);
  // ProxyService._windowsTelemetryOwner: "1001:" + the signed-in user's id, or "1001:0".
  static std::string windowsTelemetryOwner();
  // The queue bound to the two above.
  static std::unique_ptr<psox::WindowsClientLogQueue> makeQueue(asio::any_io_executor executor);
};

}  // namespace zvk::proxy
