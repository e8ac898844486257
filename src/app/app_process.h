// The two entry points as processes: each runs the application's one loop
// on the runner's thread until it ends and gives the exit code. Never throws.
#pragma once

#include "runner/runner_abi.h"

namespace zvk::app {

int runMain(const ZvkRunnerHost* host);
int runQuickConnectMain(const ZvkRunnerHost* host);

}  // namespace zvk::app
