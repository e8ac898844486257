// Api::diagnoseService: the troubleshooter's check of the service through the
// current root, then through the alternatives, with the clock offset.
#include "api/roots/service_diagnosis.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "api/api.h"
#include "api/request/url.h"
#include "api/roots/http_race.h"
#include "core/async/clock.h"
#include "core/util/datetime.h"
#include "core/util/json_fields.h"
#include "core/util/json_parse.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

using namespace std::chrono_literals;

constexpr auto kCurrentBudget = 2600ms;
constexpr auto kAlternativeBudget = 4s;
constexpr std::size_t kAlternatives = 4;

// Only https roots without user information, query or fragment are probed.
bool probeable(const std::string& root) {
  if (Api::isMerchantBlacklisted(root)) return false;
  const auto url = Url::parse(root);
  return url && url->secure() && !url->host.empty() && !url->hasUserInfo && !url->hasQuery && !url->hasFragment;
}

std::string serverTimeText(const Json& answer) {
  const Json value = core::Tools::getValue(answer, {"data", "app_image_text_data", "server_time"});
  if (value.is_null()) return {};
  return core::field::textOf(value);
}

// What one diagnosis holds on to; its attempts may outlive the call.
struct DiagnosisRun {
  std::function<bool()> isCurrent;
  core::CancelToken token;
  std::string current;  // the normalised root when the diagnosis began
  std::string user;

  // The merchant id is fixed in this build, so it cannot change meanwhile.
  bool stillSame() const {
    return !token.cancelled() && isCurrent() && Api::userToken() == user &&
           Api::normalizeRootUrl(Api::getApiRootUrl()) == current;
  }
};

using RootDiagnosis = std::pair<std::string, ServiceDiagnosis>;

Task<std::optional<ServiceDiagnosis>> probeRoot(std::shared_ptr<const DiagnosisRun> run, std::string root,
                                                core::CancelToken attempt, std::chrono::milliseconds budget) {
  if (!probeable(root)) co_return std::nullopt;
  auto& clock = core::Clock::current();
  const std::int64_t t0 = clock.wallMs();
  auto body = co_await Api::probeWithUserApp(root, attempt, budget);
  if (!body || !run->stillSame()) co_return std::nullopt;
  const Json answer = core::parseJson(*body);
  if (!answer.is_object() || !Api::isResponseOk(answer)) co_return std::nullopt;
  const auto serverMs = core::Datetime::parseServerTime(serverTimeText(answer));
  const std::int64_t t1 = clock.wallMs();
  ServiceDiagnosis result;
  result.alternate = root != run->current && Api::forcedApiUrl().empty();
  result.available = true;
  result.offsetSeconds = clockOffsetSeconds(serverMs, t0, t1);
  co_return result;
}

Task<std::optional<RootDiagnosis>> probeAlternative(std::shared_ptr<const DiagnosisRun> run, std::string root,
                                                    core::CancelToken attempt) {
  auto result = co_await probeRoot(run, root, attempt, kAlternativeBudget);
  if (!result) co_return std::nullopt;
  co_return RootDiagnosis{std::move(root), *result};
}

}  // namespace

std::optional<std::int64_t> clockOffsetSeconds(std::optional<std::int64_t> serverMs, std::int64_t t0Ms,
                                               std::int64_t t1Ms) {
  if (!serverMs) return std::nullopt;
  const std::int64_t midpoint = t0Ms + (t1Ms - t0Ms) / 2;
  return (*serverMs - midpoint) / 1000;
}

Task<ServiceDiagnosis> Api::diagnoseService(std::function<bool()> isCurrent, core::CancelToken cancelled) {
  if (!isCurrent()) co_return ServiceDiagnosis::failure();
  auto run = std::make_shared<DiagnosisRun>();
  run->isCurrent = std::move(isCurrent);
  run->current = normalizeRootUrl(getApiRootUrl());
  run->user = userToken();
  const auto registration = cancelled.onCancel([token = run->token] { token.cancel(); });

  RaceProbe<ServiceDiagnosis> first = [run](std::string root, core::CancelToken attempt) {
    return probeRoot(run, std::move(root), std::move(attempt), kCurrentBudget);
  };
  if (auto result = co_await firstHttpSuccess<ServiceDiagnosis>({run->current}, std::move(first), kCurrentBudget,
                                                                run->token)) {
    co_return *result;
  }
  if (!run->stillSame()) co_return ServiceDiagnosis::failure();

  std::vector<std::string> others = pickRaceCandidates(kAlternatives);
  others.push_back(builtInDefaultRoot());
  std::vector<std::string> candidates;
  for (auto& root : others) {
    root = normalizeRootUrl(root);
    if (root == run->current || std::find(candidates.begin(), candidates.end(), root) != candidates.end()) continue;
    candidates.push_back(std::move(root));
  }
  RaceProbe<RootDiagnosis> second = [run](std::string root, core::CancelToken attempt) {
    return probeAlternative(run, std::move(root), std::move(attempt));
  };
  auto winner = co_await firstHttpSuccess<RootDiagnosis>(std::move(candidates), std::move(second), kAlternativeBudget,
                                                        run->token);
  if (!winner || !run->stillSame()) co_return ServiceDiagnosis::failure();
  if (winner->second.alternate) setRuntimeApiRootUrl(winner->first);
  co_return winner->second;
}

}  // namespace zvk::api
