// The headless quick-connect run: one request from the runner, refreshed,
// handed back. Nothing else of the application starts.
#pragma once

#include <functional>

#include "runner/channels.h"

namespace zvk::app {

// The refresh of a quick-connect request: the configuration text to start, or null.
using QuickConnectRefreshFn = std::function<Task<Json>(Json request)>;

// QuickConnectRefresh::refresh; any failure answers null.
QuickConnectRefreshFn quickConnectRefreshAsItStands();

// Takes the request, refreshes it when it is a map and completes with the
// answer; every failure completes with null. Gives the answer.
Task<Json> quickConnect(runner::Channels& channels, QuickConnectRefreshFn refresh);

}  // namespace zvk::app
