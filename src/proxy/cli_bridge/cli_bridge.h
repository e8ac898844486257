// Answers the command-line front end that the runner relays on its
// cli_bridge channel: account and selection state, the node list, picking a
// node, signing in. The runner admits only peers of its own user and logs no
// argument or reply; the bridge logs neither either (a node's data holds its
// password, a sign-in the user's).
#pragma once

#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "runner/channels.h"

namespace zvk::proxy {

class CliBridge {
 public:
  // Installs the channel handler once (start-up calls it through StartupSeams::initCliBridge).
  static void init();
  // One call as the runner hands it over.
  static Task<runner::CallResult> handle(std::string method, Json argument);

  static std::string handleGetAppInfo();
  static std::string handleGetNodeList();
  // Throws std::invalid_argument for an argument that is not the JSON object asked for.
  static Task<std::string> handleConnectNode(std::string text);
  static Task<std::string> handleAuthLogin(std::string text);

  static void resetForTests();
};

}  // namespace zvk::proxy
