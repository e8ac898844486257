// What the transport client needs from its owner: HTTP and a place to keep its state.
#pragma once

#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/crypto/bytes.h"
#include "core/util/json.h"

namespace zvk::core {

struct V2HttpResult {
  int status = 0;  // 0 when the answer had none
  crypto::Bytes body;
};

// A transport-level failure (no connection, time-out, cancellation) is thrown;
// every HTTP status is returned.
class V2Http {
 public:
  virtual ~V2Http() = default;
  virtual Task<V2HttpResult> get(std::string url) = 0;
  virtual Task<V2HttpResult> postBytes(std::string url, crypto::Bytes body) = 0;
};

class V2StateStore {
 public:
  virtual ~V2StateStore() = default;
  // The saved state map, or nullopt when there is none.
  virtual std::optional<Json> load() = 0;
  // Completes when the map is stored.
  virtual Task<void> save(Json state) = 0;
};

}  // namespace zvk::core
