// The global-data cache's bookkeeping, shared by its two source files.
#pragma once

#include <cstdint>
#include <optional>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::shell::global_data {

// The top-level marker of an answer the service refused (code not 0): it
// carries the code and message only.
inline constexpr const char* kRefusedMarker = "_refused";

struct DataState {
  // Unix seconds of the last network fetch; 0: fetch at the next call.
  std::int64_t lastFetchSeconds = 0;
  std::optional<core::CancelToken> firstFetch;
  std::optional<core::CancelToken> race;
  std::optional<std::int64_t> lastSizeLogSeconds;
  // Where saves and delayed dispatches nobody waits for run.
  std::optional<asio::any_io_executor> executor;
};

DataState& state();
void rememberLoop(const asio::any_io_executor& executor);
// Starts work on the remembered loop; before any, the work is dropped.
void spawn(Task<void> task);
bool isRefusal(const Json& answer);
// Puts the previous data's node groups (or none) in place of a node group list
// of the wrong shape; true when it changed the answer.
bool refuseMalformedFields(Json& answer, const Json* previousData);

}  // namespace zvk::shell::global_data
