// The application's side of the sealed transport: the one shared V2Client,
// built from the build's trust anchors, its state in the settings, its
// dictionaries in "tv2-dict.json", and HTTP over the application's client.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/transport/v2_client.h"
#include "core/transport/v2_http.h"

namespace zvk::api {

// The build-time anchors of the transport.
struct TransportBuildValues {
  std::string bootstrapManifestBase64;
  std::string rootPublicHex;  // 64 lower-case hexadecimal digits
  std::string merchantId = "1001";

  static TransportBuildValues compiled();
};

class AppTransportV2 {
 public:
  static bool compiledIn();
  static std::optional<core::crypto::Bytes> rootPublic();

  // The shared client, initialised on first use; none without a usable root
  // key. A failed initialisation is the result of every later call.
  static Task<std::shared_ptr<core::V2Client>> client();
  // The client for this request, or none when the transport is not built in
  // or the fallback permit sends this version to the legacy channel.
  static Task<std::shared_ptr<core::V2Client>> active();

  // At most one refresh of the compression dictionaries at a time.
  static Task<void> maybeRefreshDictionary();

  // "tv2-dict.json" in AppDirectories::applicationSupport(); none when the
  // platform gives no directory.
  static std::optional<std::filesystem::path> dictPath();
  // {"at": ms, "ok": bool}
  static const Json& dictMeta();

  // Other anchors than the compiled ones (tests and the developer tool), and
  // forgetting the shared client.
  static void setBuildValues(TransportBuildValues values);
  static void resetForTests();

 private:
  static Task<std::shared_ptr<core::V2Client>> init();
  static Task<void> loadDictionaries(core::V2Client& client);
  static Task<void> refreshDictionary();
  static void setDictMeta(std::int64_t at, bool ok);
  static void writeDictionaryFile(const core::V2Client& client, std::int64_t at, bool ok);
};

// The transport's HTTP over the application's HTTP client, bound to one
// optional cancellation token.
class ClientV2Http final : public core::V2Http {
 public:
  explicit ClientV2Http(std::optional<core::CancelToken> cancel = std::nullopt) : cancel_(std::move(cancel)) {}
  Task<core::V2HttpResult> get(std::string url) override;
  Task<core::V2HttpResult> postBytes(std::string url, core::crypto::Bytes bytes) override;

 private:
  std::optional<core::CancelToken> cancel_;
};

// The transport client's state in the system setting "transportV2State".
class SettingsV2StateStore final : public core::V2StateStore {
 public:
  std::optional<Json> load() override;
  Task<void> save(Json state) override;
};

}  // namespace zvk::api
