/*
 * Seals one API request, posts it and opens the answer, keeping what must outlast a run in state_,
 * a JSON object written through store_. init has to run first: it loads that state, applies the
 * bootstrap trust record and accepts a manifest. call then checks freshness, finds or makes an
 * operation id for certain paths, seals with a key from manifest_, posts, and acts on the status
 * inside the answer. It may go round again after a manifest refresh, a clock correction or a
 * replay. manifest_ is set by accept alone, after verification.
 */
#include "core/transport/v2_client.h"

#include <algorithm>
#include <charconv>

#include "core/async/clock.h"
#include "core/crypto/base64.h"
#include "core/crypto/digest.h"
#include "core/log/logger.h"
#include "core/transport/payload.h"
#include "core/transport/utf8.h"
#include "core/transport/v2_decompressor.h"

namespace zvk::core {

namespace {

constexpr std::int64_t kRefreshThrottleMs = 60000;
constexpr std::int64_t kRefreshAheadSec = 86400;
constexpr std::int64_t kEphemeralLifeMs = 30 * 60 * 1000;
constexpr std::int64_t kOperationLifeSec = 1800;
constexpr std::size_t kMaxDictionaryBytes = 131072;

Logger& log() { return Logger::get("/core/V2Client"); }

const std::string_view kOperationPaths[] = {"/user/order/create", "/user/order/pay", "/user/agent/withdraw",
                                            "/user/redeem/use"};

// A missing key, a value of another type and a stored 0 all read as 0, so callers need no setup of
// the state.
std::int64_t intIn(const Json& map, std::string_view key) {
  if (!map.is_object()) return 0;
  auto it = map.find(key);
  if (it == map.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

std::int64_t u64Of(ByteView bytes) {
  V2Reader reader(bytes);
  return reader.u64();
}

// The state holds this digest instead of the body, so clearOperation must get the very same path
// and body strings as operationFor to find the entry.
std::string operationKey(const std::string& path, const std::string& body) {
  return crypto::toHex(crypto::sha256(path + "\n" + body));
}

}  // namespace

V2Client::V2Client(std::int64_t merchant, Bytes rootPublicKey, Bytes bootstrapManifest, std::shared_ptr<V2Http> http,
                   std::shared_ptr<V2StateStore> store)
    : merchant_(merchant),
      root_(std::move(rootPublicKey)),
      bootstrap_(std::move(bootstrapManifest)),
      http_(std::move(http)),
      store_(std::move(store)) {}

std::int64_t V2Client::stateInt(std::string_view key) const { return intIn(state_, key); }

// Rounds down on both sides of zero: -1500 ms gives -((1500 + 999) / 1000) = -2, where plain
// division would give -1.
std::int64_t V2Client::localSec() const {
  const auto ms = Clock::current().wallMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::int64_t V2Client::trustedSec() const { return std::max(stateInt("floor"), localSec()); }

Task<void> V2Client::save() { co_await store_->save(state_); }

Task<void> V2Client::init() {
  auto loaded = store_->load();
  state_ = loaded && loaded->is_object() ? *loaded : Json::object();
  // Runs before the saved manifest is tried, since it may drop that manifest or raise the time it
  // is verified at.
  co_await applyBootstrapTrustFloor();

  auto persisted = state_.find("manifest");
  if (persisted != state_.end()) {
    // An unreadable saved manifest is skipped like one that fails verification,
    // so a corrupt state never blocks later runs.
    std::optional<Bytes> file;
    if (persisted->is_string()) file = crypto::base64Decode(persisted->get<std::string>());
    if (!file) {
      log().log("已保存的密钥清单无法读取，已跳过");
    } else {
      try {
        co_await accept(std::move(*file), false);
      } catch (const V2Error& e) {
        log().log(std::string("已保存的密钥清单被拒：") + e.what());
      }
    }
  }
  if (!manifest_ && !bootstrap_.empty()) {
    try {
      co_await accept(bootstrap_, true);
    } catch (const V2Error& e) {
      log().log(std::string("内置密钥清单被拒：") + e.what());
    }
  }
}

// Lets a newer bootstrap file overrule older saved state. With nothing saved gen reads as 0, so a
// record of generation 1 already applies; an equal or higher saved generation is left alone, as is
// the state when the file fails to parse or to verify.
Task<void> V2Client::applyBootstrapTrustFloor() {
  if (bootstrap_.empty()) co_return;
  V2TrustRecord record;
  Bytes recordFile;
  try {
    recordFile = V2KeyManifest::parse(bootstrap_).trustRecord;
    record = V2TrustRecord::verifyRoot(recordFile, merchant_, root_);
  } catch (const V2Error&) {
    co_return;
  }
  if (stateInt("gen") >= record.gen) co_return;
  state_["gen"] = record.gen;
  // Restarts the numbering, so that a low sequence number in the new generation is not taken for a
  // rollback.
  state_["seq"] = 0;
  if (record.floor > stateInt("floor")) state_["floor"] = record.floor;
  state_.erase("manifest");
  state_["fallback"] = nullptr;
  try {
    auto verified = V2TrustRecord::verify(recordFile, merchant_, trustedSec(), root_);
    if (verified.permit) state_["fallback"] = verified.permit->toMap();
  } catch (const V2Error&) {
  }
  co_await save();
}

// Returns true or throws, and changes no state until verification and the rollback check have both
// passed.
Task<bool> V2Client::accept(Bytes file, bool persist) {
  auto [manifest, record] = V2KeyManifest::verify(file, merchant_, trustedSec(), root_);
  const auto gen = stateInt("gen");
  const auto seq = stateInt("seq");
  // With generation 3, sequence 7 held, 3/7 and 4/1 pass while 3/6 and 2/9 are refused. Equality
  // must pass because init accepts the saved manifest again, whose own numbers are already in the
  // state.
  if (!(manifest.gen > gen || (manifest.gen == gen && manifest.seq >= seq))) {
    throw V2Error(V2ErrorCode::rollback, "清单代次或序号回退");
  }
  state_["gen"] = manifest.gen;
  state_["seq"] = manifest.seq;
  if (manifest.floor > stateInt("floor")) state_["floor"] = manifest.floor;
  state_["manifest"] = crypto::base64Encode(file);
  state_["fallback"] = record.permit ? record.permit->toMap() : Json(nullptr);
  manifest_ = std::move(manifest);
  if (persist) co_await save();
  co_return true;
}

Task<bool> V2Client::refreshManifest(std::string base, std::shared_ptr<V2Http> http, bool force) {
  // The throttle is an interval, so it runs on the monotonic clock.
  const auto now = Clock::current().monotonicMs();
  if (!force) {
    auto it = lastRefreshMs_.find(base);
    if (it != lastRefreshMs_.end() && now - it->second < kRefreshThrottleMs) co_return false;
  }
  // Stamped before the request, so failed and forced attempts count too: after one at 10000 ms,
  // unforced calls for this base return false until 70000 ms.
  lastRefreshMs_[base] = now;
  V2HttpResult answer;
  try {
    answer = co_await (http ? http : http_)->get(base + "/e/v2k");
  } catch (const std::exception& e) {
    log().log(std::string("密钥清单获取失败：") + e.what());
    co_return false;
  }
  if (answer.status != 200) {
    log().log("密钥清单获取失败：HTTP " + std::to_string(answer.status));
    co_return false;
  }
  // Signature, revoked key, expiry and rollback each say so in the error.
  try {
    co_return co_await accept(std::move(answer.body), true);
  } catch (const std::exception& e) {
    log().log(std::string("拉取的密钥清单被拒：") + e.what());
    co_return false;
  }
}

Task<void> V2Client::ensureFresh(const std::string& base, const std::shared_ptr<V2Http>& http) {
  if (manifest_ && trustedSec() < manifest_->expires) {
    if (manifest_->expires - trustedSec() < kRefreshAheadSec) co_await refreshManifest(base, http);
    co_return;
  }
  const bool refreshed = co_await refreshManifest(base, http, true);
  if (refreshed && manifest_ && manifest_->expires > trustedSec()) co_return;
  throw V2TransportFailure("manifest unavailable");
}

// Tries keys in falling order of preference: state 1 inside its window, state 2 already begun,
// state 1 whatever its window, then the first listed. The later steps give a client with a wrong
// clock a key instead of an error. manifest_ must be set.
V2TransportKey V2Client::pickKey() const {
  const auto& keys = manifest_->keys;
  if (keys.empty()) throw std::runtime_error("密钥清单没有传输密钥");
  const auto now = localSec();
  for (const auto& k : keys) {
    if (k.state == 1 && k.notBefore <= now && now < k.notAfter) return k;
  }
  for (const auto& k : keys) {
    if (k.state == 2 && k.notBefore <= now) return k;
  }
  for (const auto& k : keys) {
    if (k.state == 1) return k;
  }
  return keys.front();
}

// One key pair serves for up to 30 minutes, measured on the monotonic clock so that wall clock
// changes do not matter. sealRequest still draws a new nonce for each request.
crypto::X25519Key V2Client::ephemeralKey() {
  const auto now = Clock::current().monotonicMs();
  if (!ephemeral_ || now - ephemeralMadeMs_ > kEphemeralLifeMs) {
    ephemeral_ = crypto::X25519Key::generate();
    ephemeralMadeMs_ = now;
  }
  return *ephemeral_;
}

// Gives the same id to the same path and body until clearOperation or age removes it, so a repeat
// after a failed call carries the same id. Reuse does not renew t: the life runs from the first
// request.
Task<Bytes> V2Client::operationFor(const std::string& path, const std::string& body) {
  const auto key = operationKey(path, body);
  const auto now = localSec();
  Json pruned = Json::object();
  if (auto ops = state_.find("ops"); ops != state_.end() && ops->is_object()) {
    for (const auto& [k, entry] : ops->items()) {
      if (!entry.is_object() || intIn(entry, "t") < now - kOperationLifeSec) continue;
      pruned[k] = entry;
    }
  }
  if (auto it = pruned.find(key); it != pruned.end()) {
    auto op = it->find("op");
    if (op != it->end() && op->is_string()) co_return fromHex(op->get<std::string>());
  }
  auto fresh = V2Envelope::randomBytes(16);
  pruned[key] = Json{{"op", toHex(fresh)}, {"t", now}};
  state_["ops"] = std::move(pruned);
  // Saved before the id is sent; otherwise a stop in between would make the next run use another
  // id for the same operation.
  co_await save();
  co_return fresh;
}

Task<void> V2Client::clearOperation(const std::string& path, const std::string& body) {
  auto ops = state_.find("ops");
  if (ops == state_.end() || !ops->is_object()) co_return;
  Json copy = *ops;
  if (copy.erase(operationKey(path, body)) == 0) co_return;
  state_["ops"] = std::move(copy);
  co_await save();
}

// A path matches when it equals a listed one or continues it with a slash: "//user/order/pay/7"
// becomes "/user/order/pay/7" and matches, "/user/order/payment" does not.
bool V2Client::needsOperation(std::string_view path) {
  const auto start = path.find_first_not_of('/');
  const std::string normal = "/" + std::string(start == std::string_view::npos ? "" : path.substr(start));
  for (auto candidate : kOperationPaths) {
    if (normal == candidate) return true;
    if (normal.size() > candidate.size() && normal.compare(0, candidate.size(), candidate) == 0 &&
        normal[candidate.size()] == '/') {
      return true;
    }
  }
  return false;
}

Task<bool> V2Client::ping(std::string base, std::shared_ptr<V2Http> http) {
  try {
    auto result = co_await call(std::move(base), "POST", "v2/ping", "{}", "{}", std::move(http));
    co_return result.code == 0;
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<V2CallResult> V2Client::call(std::string base, std::string method, std::string path, std::string headersJson,
                                  std::string bodyJson, std::shared_ptr<V2Http> requestHttp) {
  if (root_.size() != 32) throw V2TransportFailure("not configured");
  co_await ensureFresh(base, requestHttp);
  std::optional<Bytes> operation;
  if (needsOperation(path)) operation = co_await operationFor(path, bodyJson);
  const auto payload = crypto::toBytes(joinPayload(headersJson, method, path, bodyJson));
  const auto http = requestHttp ? requestHttp : http_;

  // Each flag allows its own repeat once, so a call posts at most four times: the first try, then
  // one each after a refresh, a clock correction and a replay. Timestamp, request id and seal are
  // made anew each round, while payload and operation id stay the same.
  bool refreshed = false;
  bool corrected = false;
  bool replayed = false;
  for (;;) {
    if (!manifest_) throw V2TransportFailure("manifest unavailable");
    const auto key = pickKey();
    const auto& suites = manifest_->suites;
    const auto suite = std::find_if(suites.begin(), suites.end(), [](int s) { return s == 1 || s == 2; });
    if (suite == suites.end()) throw V2TransportFailure("no common suite");
    // Copied before the request goes out, so the answer is decoded with the dictionaries it
    // announced even if useDictionaries runs while the call is suspended.
    std::map<int, Bytes> held(dictionaries_.begin(), dictionaries_.end());
    const V2Decompressor decompressor(std::move(held));

    V2InnerRequest inner;
    // A saved offset that puts the stamp out of range sends 0: the server's
    // clock answer then mends the offset instead of every call failing.
    if (__builtin_add_overflow(Clock::current().wallMs(), stateInt("offsetMs"), &inner.ts) || inner.ts < 0) {
      inner.ts = 0;
    }
    inner.requestId = V2Envelope::randomBytes(16);
    inner.operationId = operation ? *operation : Bytes(16, 0);
    std::optional<std::int64_t> fullGen;
    if (auto it = state_.find("fullGen"); it != state_.end() && it->is_number_integer()) {
      fullGen = it->get<std::int64_t>();
    }
    inner.ext = V2Ext::capabilities(dictionaries_.empty() ? 3 : 7, fullGen, dictionaryIds(), 3);
    inner.payload = payload;
    if (inner.requestId.size() != 16 || inner.operationId.size() != 16) {
      throw V2Error(V2ErrorCode::format, "请求号/操作号必须 16 字节");
    }
    const auto sealed = V2Envelope::sealRequest(ephemeralKey(), inner, key.id, merchant_, key.publicKey, *suite);

    V2HttpResult answer;
    try {
      answer = co_await http->postBytes(base + "/e/v2", sealed.bytes);
    } catch (const std::exception& e) {
      throw V2TransportFailure("network", e.what());
    }
    if (answer.status != 200) throw V2TransportFailure("http " + std::to_string(answer.status));

    V2ResponsePlain plain;
    // co_await is not allowed inside a catch handler, so the code is carried out of it and the
    // refresh follows below.
    std::optional<int> outerCode;
    try {
      plain = V2Envelope::openResponse(answer.body, sealed.session);
    } catch (const V2OuterFailure& e) {
      outerCode = e.code();
    } catch (const V2Error& e) {
      throw V2TransportFailure("response " + std::string(v2ErrorCodeName(e.code())));
    }
    if (outerCode) {
      if (!refreshed) {
        refreshed = true;
        // This refresh is throttled: if one for the same base was tried within the last minute it
        // returns false and the failure is thrown.
        if (co_await refreshManifest(base, requestHttp)) continue;
      }
      throw V2TransportFailure(*outerCode == 0xE2 ? "suite" : "outer");
    }

    switch (plain.status) {
      case 0: {
        // Decoded before the operation is cleared: if decompression throws, the id survives and a
        // repeat sends it again.
        auto text = decodeUtf8Lossy(crypto::asText(decompressor.decode(plain)));
        if (const Bytes* gen = plain.ext[1]; gen && gen->size() == 8) {
          state_["fullGen"] = u64Of(*gen);
          co_await save();
        }
        if (operation) co_await clearOperation(path, bodyJson);
        co_return V2CallResult{0, std::move(text)};
      }
      case 1:
        if (!corrected && plain.body.size() == 8) {
          // A server time of 1005000 against a local 1000000 stores 5000, which the next round and
          // later calls add to their timestamps.
          state_["offsetMs"] = u64Of(plain.body) - Clock::current().wallMs();
          co_await save();
          corrected = true;
          continue;
        }
        throw V2TransportFailure("time");
      case 2:
        if (!replayed) {
          replayed = true;
          continue;
        }
        throw V2TransportFailure("replay");
      case 4:
        throw V2TransportFailure("unavailable");
      case 5:
        // A refusal ends the operation, so its id is dropped; status 6 and thrown failures keep it
        // for the next try.
        if (operation) co_await clearOperation(path, bodyJson);
        co_return V2CallResult{5, ""};
      case 6:
        co_return V2CallResult{6, ""};
      default:
        throw V2TransportFailure("result " + std::to_string(plain.status));
    }
  }
}

// Reads the permit stored by accept or applyBootstrapTrustFloor. Bit 2 of p must be set (3 passes,
// 1 does not), trusted time must be before until, and both version bounds are inclusive. A missing
// p reads as 0 and refuses.
bool V2Client::fallbackAllows(std::string_view version) const {
  auto it = state_.find("fallback");
  if (it == state_.end() || !it->is_object()) return false;
  const auto& permit = *it;
  if ((intIn(permit, "p") & 2) == 0) return false;
  if (trustedSec() >= intIn(permit, "until")) return false;
  const auto text = [&](const char* key) {
    auto v = permit.find(key);
    return v != permit.end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  if (cmpVersion(version, text("min")) < 0) return false;
  return cmpVersion(version, text("max")) <= 0;
}

int V2Client::cmpVersion(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view v) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (out.size() < 4) {
      const auto dot = v.find('.', start);
      const auto part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      std::int64_t n = 0;
      const auto* first = part.data();
      const auto* last = part.data() + part.size();
      if (!part.empty() && *first == '+') ++first;
      auto [ptr, ec] = std::from_chars(first, last, n);
      // The whole part must convert: 3-beta leaves characters over and counts as 0, as does a
      // number too large for 64 bits.
      out.push_back(ec == std::errc() && ptr == last && first != last ? n : 0);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    out.resize(4, 0);
    return out;
  };
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (std::size_t i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

// Replaces the whole held set, so an empty list clears it. A repeated id keeps its first place and
// takes the later bytes: ids 1, 2, 1, 3 leave 2 and 3.
void V2Client::useDictionaries(const std::vector<std::pair<std::int64_t, Bytes>>& entries) {
  std::vector<std::pair<int, Bytes>> valid;
  for (const auto& entry : entries) {
    const std::int64_t id = entry.first;
    const Bytes& bytes = entry.second;
    if (id <= 0 || id > 65535 || bytes.empty() || bytes.size() > kMaxDictionaryBytes) continue;
    auto same = std::find_if(valid.begin(), valid.end(), [&](const auto& e) { return e.first == id; });
    if (same != valid.end()) {
      same->second = bytes;
    } else {
      valid.emplace_back(static_cast<int>(id), bytes);
    }
  }
  if (valid.size() > 2) valid.erase(valid.begin(), valid.end() - 2);
  dictionaries_ = std::move(valid);
}

std::vector<int> V2Client::dictionaryIds() const {
  std::vector<int> ids;
  for (const auto& entry : dictionaries_) ids.push_back(entry.first);
  return ids;
}

}  // namespace zvk::core
