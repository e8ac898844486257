// The request-encryption transport as its callers see it: one call sends one
// API request sealed to the server's current transport key and gives back the
// opened, decompressed answer text. Around that it keeps the signed key
// manifest fresh and never older than the one it holds, keeps a trusted clock
// that never runs before the newest accepted issue time, corrects its clock
// from the server, retries once on a replay report, and gives order, payment,
// withdrawal and redeem requests stable operation ids.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/crypto/x25519.h"
#include "core/transport/v2_error.h"
#include "core/transport/v2_http.h"
#include "core/transport/v2_signed.h"

namespace zvk::core {

// code 0: body is the answer text; 5: refused as invalid; 6: the same operation
// is still being processed (5 and 6 have an empty body).
struct V2CallResult {
  int code = 0;
  std::string body;
};

class V2Client {
 public:
  V2Client(std::int64_t merchant, Bytes rootPublicKey, Bytes bootstrapManifest, std::shared_ptr<V2Http> http,
           std::shared_ptr<V2StateStore> store);

  // Loads the state and accepts the persisted manifest, else the bootstrap one.
  // A state without an acceptable manifest surfaces at the first call.
  Task<void> init();

  // base has no trailing slash; requestHttp, when given, replaces the client's
  // own HTTP for this call. Failures: V2TransportFailure with its word, and the
  // V2Error of a decompression or an unusable manifest.
  Task<V2CallResult> call(std::string base, std::string method, std::string path, std::string headersJson,
                          std::string bodyJson, std::shared_ptr<V2Http> requestHttp = nullptr);
  // A sealed "v2/ping"; false on any other answer or failure.
  Task<bool> ping(std::string base, std::shared_ptr<V2Http> http);
  // GET base + "/e/v2k"; unforced refreshes of one base run at most once a minute.
  // Never throws: false when nothing new was accepted.
  Task<bool> refreshManifest(std::string base, std::shared_ptr<V2Http> http = nullptr, bool force = false);

  // Whether the root-signed fallback permit sends this application version to the legacy channel.
  bool fallbackAllows(std::string_view version) const;

  // Keeps the last two entries with 0 < id <= 65535 and 1 to 131072 bytes, in the given order.
  void useDictionaries(const std::vector<std::pair<std::int64_t, Bytes>>& entries);
  std::vector<std::pair<int, Bytes>> dictionaries() const { return dictionaries_; }
  std::vector<int> dictionaryIds() const;

  // The larger of the persisted floor and the local clock, in seconds.
  std::int64_t trustedSec() const;
  std::int64_t localSec() const;

  // Order, payment, withdrawal and redeem paths; the path is judged with one leading "/".
  static bool needsOperation(std::string_view path);
  // Dotted versions, four parts at most, a part that is not a number counts as 0.
  static int cmpVersion(std::string_view a, std::string_view b);

  const Json& state() const { return state_; }
  const std::optional<V2KeyManifest>& manifest() const { return manifest_; }

 private:
  Task<void> save();
  Task<void> applyBootstrapTrustFloor();
  Task<bool> accept(Bytes file, bool persist);
  Task<void> ensureFresh(const std::string& base, const std::shared_ptr<V2Http>& http);
  V2TransportKey pickKey() const;
  crypto::X25519Key ephemeralKey();
  Task<Bytes> operationFor(const std::string& path, const std::string& body);
  Task<void> clearOperation(const std::string& path, const std::string& body);
  std::int64_t stateInt(std::string_view key) const;

  std::int64_t merchant_;
  Bytes root_;
  Bytes bootstrap_;
  std::shared_ptr<V2Http> http_;
  std::shared_ptr<V2StateStore> store_;

  Json state_ = Json::object();
  std::optional<V2KeyManifest> manifest_;
  std::optional<crypto::X25519Key> ephemeral_;
  std::int64_t ephemeralMadeMs_ = 0;
  std::map<std::string, std::int64_t> lastRefreshMs_;
  std::vector<std::pair<int, Bytes>> dictionaries_;
};

}  // namespace zvk::core
