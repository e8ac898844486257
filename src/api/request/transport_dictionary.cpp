// The refresh of the transport's compression dictionaries from the API, and
// the dictionary file that keeps them across starts.

#include <cstdio>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "core/async/clock.h"
#include "core/async/shared_pending.h"
#include "core/crypto/base64.h"
#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"

namespace zvk::api {

namespace {

core::Logger& log() { return core::Logger::get("/common/AppTransportV2"); }

// A function-local static, so every call of maybeRefreshDictionary goes through the same pending
// object.
core::SharedPending<bool>& refreshPending() {
  static core::SharedPending<bool> pending;
  return pending;
}

}  // namespace

Task<void> AppTransportV2::maybeRefreshDictionary() {
  co_await refreshPending().run([]() -> Task<bool> {
    co_await refreshDictionary();
    // The value only fills the bool of the pending object; callers learn nothing from it about
    // whether the refresh worked.
    co_return true;
  });
}

// Asks the API for a newer dictionary when the last attempt is old enough, gives it to the client,
// then records the outcome in memory and on disk. Failures are logged, not thrown. A return before
// the request leaves the recorded time untouched, so the next call tries again.
Task<void> AppTransportV2::refreshDictionary() {
  std::shared_ptr<core::V2Client> client;
  try {
    client = co_await active();
  } catch (const std::exception& e) {
    log().log(std::string("刷新压缩字典失败：") + e.what());
    co_return;
  }
  if (!client) co_return;
  const auto now = core::Clock::current().wallMs();
  const auto& meta = dictMeta();
  const bool wasOk = meta.value("ok", false);
  // After a success the wait is 86400 * 1000 = 86,400,000 ms, one day; after a failure 3,600,000
  // ms, one hour. Without a recorded "at" the time counts from 0, so the refresh is due at once.
  const std::int64_t interval = (wasOk ? 86400 : 3600) * 1000LL;
  if (now - meta.value("at", std::int64_t{0}) < interval) co_return;

  bool ok = false;
  try {
    const auto ids = client->dictionaryIds();
    RequestOptions options;
    // Tells the service the last id in the client's list, or 0 when it holds none.
    options.params = Json{{"have", ids.empty() ? 0 : ids.back()}};
    options.ignoreOkMessage = true;
    options.ignoreErrorMessage = true;
    std::string method = "GET";
    std::string path = "/user/app/transport-dict";
    const auto answer = co_await Api::invokeRequest(std::move(method), std::move(path), options);
    const Json data = answer.is_object() ? answer.value("data", Json()) : Json();
    if (Api::isResponseOk(answer) && data.is_object() && data.contains("id") && data["id"].is_number_integer()) {
      const auto id = data["id"].get<std::int64_t>();
      if (id >= 1) {
        const Json dict = data.value("dict", Json());
        if (dict.is_string() && !dict.get<std::string>().empty()) {
          auto bytes = core::crypto::base64Decode(dict.get<std::string>());
          if (!bytes) throw std::runtime_error("dictionary is not Base64");
          std::vector<std::pair<std::int64_t, core::crypto::Bytes>> held;
          for (auto& [heldId, heldBytes] : client->dictionaries()) {
            // An entry with the same id is left out, so the new bytes replace it instead of
            // standing beside it.
            if (heldId != id) held.emplace_back(heldId, heldBytes);
          }
          held.emplace_back(id, std::move(*bytes));
          client->useDictionaries(held);
        }
        const auto now_ids = client->dictionaryIds();
        // Success means the client now lists the id. An answer with an id but no "dict" therefore
        // also succeeds when that dictionary is already held.
        ok = std::find(now_ids.begin(), now_ids.end(), id) != now_ids.end();
      }
    }
  } catch (const std::exception& e) {
    log().log(std::string("刷新压缩字典失败：") + e.what());
    ok = false;
  }
  // Recorded after a failed request too, which is what holds the next attempt back for an hour.
  setDictMeta(now, ok);
  writeDictionaryFile(*client, now, ok);
}

void AppTransportV2::writeDictionaryFile(const core::V2Client& client, std::int64_t at, bool ok) {
  const auto file = dictPath();
  // Without a path the dictionaries stay in memory only.
  if (!file) return;
  try {
    Json dicts = Json::array();
    for (const auto& [id, bytes] : client.dictionaries()) {
      dicts.push_back({{"id", id}, {"b64", core::crypto::base64Encode(bytes)}});
    }
    const auto text = Json{{"at", at}, {"ok", ok}, {"dicts", std::move(dicts)}}.dump();
    // Whole on the disk before it replaces the old file, whatever the platform.
    auto& files = core::fs::FileSystem::system();
    files.createDirectories(core::fs::textOf(file->parent_path()));
    const auto temporary = core::fs::textOf(*file) + ".tmp";
    {
      // The inner block ends the handle's life before the rename; a crash midway leaves the
      // previous file in place.
      auto out = files.open(temporary, core::fs::OpenMode::truncate);
      out->writeAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      out->sync();
    }
    files.rename(temporary, core::fs::textOf(*file));
  } catch (const std::exception& e) {
    // A failed save is only logged, and the client keeps the dictionaries it has.
    log().log(std::string("保存压缩字典失败：") + e.what());
  }
}

}  // namespace zvk::api
