// A screen side for tests: records what the state machine told the screens.
#pragma once

#include <vector>

#include "proxy/connection_state_machine.h"

namespace zvk::proxy::testing {

class RecordingUiSink final : public ConnectionUiSink {
 public:
  bool mounted = true;
  // Each switchingProxy payload in order.
  std::vector<bool> switching;
  int nodeUpdates = 0;
  int trayUpdates = 0;

  bool scaffoldMounted() override { return mounted; }
  void switchingProxy(bool value) override { switching.push_back(value); }
  void updateNodeMainUi() override { ++nodeUpdates; }
  void updateTrayMenu() override { ++trayUpdates; }

  void clear() {
    switching.clear();
    nodeUpdates = 0;
    trayUpdates = 0;
  }
};

}  // namespace zvk::proxy::testing
