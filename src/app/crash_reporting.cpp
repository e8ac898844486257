/*
 * Sets up crash reporting around one process-wide State and feeds it from the shell, the API, the
 * proxy service and the runner. init parses the DSN, fills the option hooks, makes the hub and
 * registers the sinks; beforeRootScreen then raises the ready flag that afterFirstFrame and the
 * feedback hooks test. Envelopes leave through deliver, while client log reports go through the
 * API. Most callbacks read State or the globals when they are called, so a later account, window
 * or reset takes effect without wiring again. shutdown releases the subscriptions and the window.
 */
#include "app/crash_reporting.h"

#include <memory>
#include <optional>

#include "api/api.h"
#include "api/identity/build_identity.h"
#include "api/platform/client_platform.h"
#include "api/request/tls_policy.h"
#include "api/telemetry/client_log.h"
#include "app/feedback_dialog.h"
#include "core/async/spawn.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/log/unhandled_errors.h"
#include "core/settings/settings.h"
#include "core/util/regex.h"
#include "core/util/tools.h"
#include "diag/crash/crash_report_filter.h"
#include "diag/crash/native_reports.h"
#include "diag/crash/release_health.h"
#include "diag/crash/unhandled_feedback.h"
#include "diag/extra_sentry_features.h"
#include "diag/home_empty_telemetry.h"
#include "diag/outbox/diagnostic_report_outbox.h"
#include "diag/sentry/sentry_hub.h"
#include "diag/sentry_privacy_scrubber.h"
#include "diag/storage_health_telemetry.h"
#include "diag/tracing/connection_tracing.h"
#include "proxy/proxy_service.h"
#include "proxy/telemetry/connection_telemetry.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "shell/global.h"
#include "shell/tools.h"

namespace zvk::app {

namespace {

// Feeds the dark-mode tag from two events: a metrics change carries the new value itself, while a
// resume carries none and reads it from the runtime. The runtime is held as a plain pointer, so it
// must outlive the observer.
class ThemeTagObserver final : public ui::BindingObserver {
 public:
  explicit ThemeTagObserver(ui::Runtime& runtime) : runtime_(&runtime) {}
  void didChangeMetrics(const ui::Metrics&, const ui::Metrics& after) override { diag::SystemThemeTag::update(after.dark); }
  void didChangeAppLifecycle(const std::string& state) override {
    if (state == "resumed") diag::SystemThemeTag::update(runtime_->metrics().dark);
  }

 private:
  ui::Runtime* runtime_;
};

// What has to live as long as reporting does. executor stays empty until init has parsed a DSN,
// and the detached posts below test it before they spawn; ready is raised later, by
// beforeRootScreen.
struct State {
  asio::any_io_executor executor;
  std::unique_ptr<diag::DiagnosticLogs> logs;
  std::unique_ptr<diag::ConnectionTracing> tracing;
  bool ready = false;
  runner::Subscription connectivity;
  std::shared_ptr<ThemeTagObserver> themeTag;
  core::UnhandledErrors::Registration unhandled;
  ui::Runtime* feedbackWindow = nullptr;
};

State& state() {
  static State s;
  return s;
}

core::Logger& globalLog() { return core::Logger::get("/common/Global"); }

}  // namespace

// dsn and body are taken by value because the coroutine is spawned detached and outlives its
// caller's arguments. The connect and the receive phase get the same limit, and the catch-all
// keeps a failed post from becoming an escaped error that would itself be reported.
Task<void> CrashReporting::deliver(diag::SentryDsn dsn, std::string body) {
  try {
    api::HttpClientOptions options;
    options.connectTimeoutMs = CrashReporting::kSendTimeoutMs;
    options.receiveTimeoutMs = CrashReporting::kSendTimeoutMs;
    options.headers = {{"content-type", "application/x-sentry-envelope"}, {"x-sentry-auth", dsn.authHeader()}};
    auto client = api::TlsPolicy::createHttpClient(std::move(options));
    std::string method = "POST";
    std::string url = dsn.envelopeUrl();
    co_await client->request(std::move(method), std::move(url), std::move(body));
  } catch (...) {
    // A report that cannot be delivered is dropped.
  }
}

namespace {

Task<void> postReport(Json report, bool healthTelemetry) {
  co_await api::postClientLog(std::move(report), {.healthTelemetry = healthTelemetry});
}

// Posts a ClientLogReport without toasts and without waiting.
void postClientLog(Json report) {
  // Without an executor, that is before init has accepted a DSN, the report is dropped and not
  // queued.
  if (auto& s = state(); s.executor) core::spawnDetached(s.executor, postReport(std::move(report), false));
}

Task<void> toastSafeMode() {
  co_await core::Clock::current().sleep(core::Clock::Ms(1500));
  shell::Tools::showToast("检测到启动异常，已自动切换至 Skia 兼容渲染");
}

// Derives the owner from the user id, 0 when localData has none, and the current token. It is
// passed as a function, so the outbox gets the account of the moment it asks.
std::optional<std::string> outboxOwner() {
  const auto user = core::Tools::getIntValue(shell::Global::localData, {"user", "user_id"}, 0);
  return diag::DiagnosticReportOutbox::ownerId(user, api::Api::userToken());
}

// The proxy service's trace handle over the crash-report one.
class SummaryTrace final : public proxy::ConnectionTrace {
 public:
  explicit SummaryTrace(std::shared_ptr<diag::ConnectionTraceHandle> handle) : handle_(std::move(handle)) {}
  // The crash-report side takes text, so each mark's stage and the final outcome are turned into
  // their names; offsets and the elapsed time pass through unchanged.
  void finish(const std::vector<proxy::StageMark>& marks, std::int64_t elapsedMs, proxy::StartOutcome outcome) override {
    std::vector<diag::ConnectionMark> converted;
    for (const auto& m : marks) converted.push_back({m.offsetMs, std::string(proxy::outcomeName(m.stage))});
    handle_->finish(converted, elapsedMs, std::string(proxy::outcomeName(outcome)));
  }
  void discard() override { handle_->discard(); }

 private:
  std::shared_ptr<diag::ConnectionTraceHandle> handle_;
};

// Gives the outbox its storage, sending, identity and connectivity as callbacks. It uses the
// executor passed in and not the one in State, so it works when init found no DSN.
void wireOutbox(const asio::any_io_executor& executor) {
  diag::WindowsDiagnosticReports::Wiring w;
  w.executor = executor;
  w.load = []() -> Task<std::optional<std::string>> {
    // A local copy, so the null check and the read use the same storage even if the global changes
    // while the coroutine waits. With no storage the load yields nullopt and the save below does
    // nothing.
    auto storage = shell::Global::storage;
    if (!storage) co_return std::nullopt;
    std::string key = diag::WindowsDiagnosticReports::kStoreKey;
    co_return co_await storage->getString(std::move(key));
  };
  w.save = [](std::string text) -> Task<void> {
    auto storage = shell::Global::storage;
    if (!storage) co_return;
    std::string key = diag::WindowsDiagnosticReports::kStoreKey;
    co_await storage->setString(std::move(key), std::move(text));
  };
  w.owner = outboxOwner;
  w.send = [](Json report) -> Task<bool> {
    const auto answer = co_await api::postClientLog(std::move(report));
    // Both conditions are needed: an answer that passes isResponseOk but whose message is missing
    // or differs from "ok" still counts as not sent.
    co_return api::Api::isResponseOk(answer) && answer.value("message", Json()) == "ok";
  };
  w.userToken = [] { return api::Api::userToken(); };
  w.buildCommit = [] { return CrashReporting::identity().commit; };
  // Posts with healthTelemetry set, unlike postClientLog, which passes false.
  w.post = [](Json report) { return postReport(std::move(report), true); };
  w.listen = [](std::function<void(bool)> listener) {
    // Remembers the last state so the listener hears changes only. It starts empty, so the first
    // event is passed on whatever it says. For example wifi, then ethernet, then none calls the
    // listener with true, not at all, then false; an empty list of kinds counts as offline.
    auto last = std::make_shared<std::optional<bool>>();
    // The subscription is kept in State, which holds it until shutdown or a reset drops it.
    state().connectivity = runner::Channels::current().subscribe(
        runner::kConnectivityEvents, [listener = std::move(listener), last](const Json& event) {
          const auto kinds = runner::ConnectivityPlugin::parseKinds(event);
          const bool online = std::any_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k != "none"; });
          if (*last == online) return;
          *last = online;
          listener(online);
        });
  };
  diag::WindowsDiagnosticReports::wire(std::move(w));
}

// Mixes two kinds of value: the identity, the app version and the recovery info are copied now,
// while the callbacks read settings and globals when called. The copied ones must therefore be
// final before beforeRootScreen runs this.
void wireNativeReports() {
  diag::NativeReportContext c;
  c.runDirectory = [] { return core::fs::pathOf(shell::windowsRunDirectory()); };
  c.identity = CrashReporting::identity();
  c.crashIdentity = [](const Json& fields) {
    const auto& current = api::BuildIdentity::current();
    // The crash's own fields decide the identity, since a crash may come from another build than
    // the running one; with no current identity an empty one does the conversion.
    const auto crash = (current ? *current : api::BuildIdentity{}).windowsCrash(fields);
    return diag::ReleaseIdentity{crash.version, crash.release, crash.dist, crash.commit};
  };
  c.appVersion = shell::Global::appVersion;
  c.post = postClientLog;
  c.activation = [] { return core::Settings::getSystem("softwareRenderingActivation"); };
  c.setActivation = [](Json value) {
    if (auto& s = state(); s.executor) {
      core::spawnDetached(s.executor, core::Settings::setSystem("softwareRenderingActivation", std::move(value)));
    }
  };
  c.connectionFields = [] {
    Json f = Json::object();
    f["node_enable_tun"] = core::Settings::getNode("nodeEnableTun") == true;
    f["vpn_ever_connected"] = core::Settings::getNode("vpnEverConnected") == true;
    // The comparison is turned round on purpose: the two flags above need an explicit true, this
    // one is true unless the setting is an explicit false. Three null settings thus give false,
    // false and true.
    f["auto_connect_on_open"] = core::Settings::getNode("nodeAutoConnectOnOpen") != false;
    const auto& local = shell::Global::localData;
    if (local.is_object() && local.contains("selectedProxyMode")) f["proxy_mode"] = local["selectedProxyMode"];
    const Json node = local.is_object() ? local.value("selectedNode", Json()) : Json();
    if (node.is_object()) {
      // Copies node fields under their report names, of which only name changes. Null, the empty
      // string and 0 are left out, so node_id 7, name "A" and an empty server_ip give node_id 7
      // and node_name "A" alone.
      for (const auto& [from, to] : {std::pair{"node_id", "node_id"}, {"name", "node_name"}, {"server_ip", "server_ip"}}) {
        const auto it = node.find(from);
        if (it != node.end() && !it->is_null() && *it != "" && *it != 0) f[to] = *it;
      }
    }
    return f;
  };
  Json recovery = Json::object();
  for (const auto& [k, v] : shell::Global::storageRecoveryInfo) recovery[k] = v;
  c.storageRecovery = std::move(recovery);
  diag::NativeReports::setContext(std::move(c));
}

}  // namespace

void CrashReporting::wireReports(asio::any_io_executor executor) { wireOutbox(executor); }

core::UnhandledErrors::Sink CrashReporting::escapeSink(asio::any_io_executor executor) {
  return [executor](std::string_view where, const std::exception_ptr& error) {
    diag::SentryUnhandledFeedback::onEscapedException(executor, error, std::string(where));
  };
}

// Looked up anew on each call; before a build identity is set, the result is an empty
// ReleaseIdentity.
diag::ReleaseIdentity CrashReporting::identity() {
  const auto& current = api::BuildIdentity::current();
  if (!current) return {};
  return {current->version, current->release, current->dist, current->commit};
}

diag::DiagnosticLogs* CrashReporting::logs() { return state().logs.get(); }
bool CrashReporting::ready() { return state().ready; }

// Returns false for a DSN that does not parse, for a standard exception on the way and for a hub
// that comes up disabled. The order matters: hooks go into options first, options is then moved
// into the hub, and the sinks that need the hub come last.
Task<bool> CrashReporting::init(asio::any_io_executor executor, std::string dsnText) {
  auto& s = state();
  try {
    const auto dsn = diag::SentryDsn::parse(dsnText);
    if (!dsn) co_return false;
    s.executor = executor;
    const auto id = identity();
    s.logs = std::make_unique<diag::DiagnosticLogs>(id, executor);

    diag::SentryOptions options;
    options.dsn = dsnText;
    // The transport only spawns the post, so capturing an event does not wait for the network.
    options.transport = std::make_shared<diag::SentryTransport>([executor](const diag::SentryDsn& to, std::string body) {
      core::spawnDetached(executor, deliver(to, std::move(body)));
    });
    options.beforeSendFeedback = [](Json event, diag::SentryHint& hint) {
      return diag::NativeReports::filterSentryFeedback(std::move(event), hint, identity(), shell::Global::appVersion);
    };
    options.beforeSendLog = [](Json log) { return diag::DiagnosticLogs::scrub(std::move(log)); };
    diag::ReleaseHealth::configure(options, id);
    options.beforeSendMetric = [](Json metric) { return diag::SentryConnectionMetrics::scrub(std::move(metric)); };
    // Set before ConnectionTracing::configure gets the options; 0.2 stands for about one trace in
    // five.
    options.tracesSampleRate = 0.2;
    diag::ConnectionTracing::configure(options);
    // identity() and logs() are called for each event, so the hook holds no pointer into State
    // that a reset would leave dangling.
    options.beforeSend = [](Json event, diag::SentryHint&) {
      return diag::CrashReportFilter::beforeSend(std::move(event), identity(), logs());
    };
    diag::ExtraSentryFeatures::setAccountSource([] {
      return diag::ExtraSentryFeatures::Account{
          core::Tools::getIntValue(shell::Global::localData, {"user", "user_id"}, 0), api::Api::userToken()};
    });
    diag::ExtraSentryFeatures::setConnectionFieldsSource([] { return proxy::ProxyService::collectFeedbackDiagnostics(); });
    diag::ExtraSentryFeatures::configure(options);

    // Built while options is still whole: the next line moves it away, and its contents must not
    // be relied on after that.
    s.tracing = std::make_unique<diag::ConnectionTracing>(options, "windows");
    auto hub = diag::Sentry::init(std::move(options));

    proxy::ConnectionTelemetry::setCrashSinks(
        [](proxy::StartProtocol protocol, std::optional<proxy::StartOutcome> outcome, int count, std::int64_t readyMs) {
          const auto id = identity();
          std::optional<std::string> word;
          // word stays empty when the attempt has no outcome yet, so the record keeps that apart
          // from any named outcome.
          if (outcome) word = std::string(proxy::outcomeName(*outcome));
          diag::SentryConnectionMetrics("windows").record(id.version, id.commit, std::string(proxy::protocolLabel(protocol)),
                                                          word, count, readyMs);
        },
        [](proxy::StartProtocol protocol, std::int64_t startMs, bool recovered) -> std::shared_ptr<proxy::ConnectionTrace> {
          auto& tracing = state().tracing;
          // Null means this attempt is not traced, either because a reset has dropped the tracing
          // or because start gave no handle.
          if (!tracing) return nullptr;
          const auto id = identity();
          auto handle = tracing->start(id.version, id.commit, std::string(proxy::protocolLabel(protocol)), startMs, recovered);
          if (!handle) return nullptr;
          return std::make_shared<SummaryTrace>(std::move(handle));
        });
    diag::StorageHealthTelemetry::instance().setSender([](const std::string& body, const Json& attributes) {
      // The hub is fetched for each message, since it may have been closed after this sender was
      // set.
      if (auto* h = diag::Sentry::hub()) h->log("info", body, attributes);
    });
    // true is the fallback, so prompts stay on when the remote data lacks the switch.
    diag::SentryUnhandledFeedback::setRemoteSwitch(
        [] { return core::Tools::getBoolValue(shell::Global::uiVisibleData, {"sentry_feedback_prompt"}, true); });
    // Registered after the hub exists, so an escaped error has somewhere to go. The registration
    // is kept in State, and shutdown resets it.
    s.unhandled = core::UnhandledErrors::addSink(escapeSink(executor));
    co_return hub->enabled();
  } catch (const std::exception& e) {
    core::Logger::get("/main").log(std::string("Sentry 初始化失败: ") + e.what());
  }
  co_return false;
}

// Can run again and again: beforeRootScreen calls it once, syncAccount on every account sync. It
// does nothing without a hub, and a failure must not reach those callers.
void CrashReporting::configureScope() {
  auto* hub = diag::Sentry::hub();
  if (!hub) return;
  try {
    std::optional<std::string> osVersion;
    std::optional<std::string> osBuild;
    // Has its own try so that a failed version lookup costs only the two optional values; the tags
    // and app_info are still written.
    try {
      osVersion = api::ClientPlatform::system()->osVersion();
      // Compiled once, on first use. "Windows 10 Build 19045" gives osBuild "19045"; a version
      // text without such a part leaves it empty.
      static const core::Regex build(R"(Build\s+(\d+))");
      if (const auto m = build.firstMatch(*osVersion)) osBuild = (*m)[1];
    } catch (...) {
    }
    const auto serverTime = shell::Tools::formatServerTimeDisplay(
        shell::Global::imageTextData.is_object() ? shell::Global::imageTextData.value("server_time", "") : "", "");
    Json tags = diag::SentryPrivacyScrubber::buildNonPiiTags(shell::Global::appVersion, osBuild, osVersion);
    if (const auto commit = identity().commit) tags["build_commit"] = *commit;
    auto& scope = hub->scope();
    scope.user = nullptr;
    // Scope tags persist between calls, so identifying ones set elsewhere have to be removed by
    // name before the new tags go in.
    for (const char* key : {"user_id", "backend_device_id", "device_id", "logged_in", "email", "username"}) {
      scope.removeTag(key);
    }
    // Each value must be a JSON string: get throws on any other type, and the outer catch would
    // then skip the remaining tags and app_info.
    for (const auto& [key, value] : tags.items()) scope.setTag(key, value.get<std::string>());
    scope.setContext("app_info",
                     diag::SentryPrivacyScrubber::buildAppInfoContext(api::Api::apiSuccess, shell::Global::appVersion, serverTime));
    globalLog().log("Sentry scope 已更新（无个人标识）");
  } catch (...) {
  }
}

bool CrashReporting::beforeRootScreen() {
  auto& s = state();
  if (!diag::Sentry::isEnabled()) return false;
  // Raised before the hooks go in, as they ask for the flag through the lambda below;
  // afterFirstFrame depends on it too. When reporting is off it stays false and the method returns
  // false.
  s.ready = true;
  configureScope();
  diag::SentryUnhandledFeedback::installHooks([] { return state().ready; });
  // Comes before the first native report, which needs the context's post function and run
  // directory.
  wireNativeReports();
  const bool safe = diag::NativeReports::reportWindowsSafeModeIfNeeded();
  if (safe) {
    if (auto* hub = diag::Sentry::hub()) hub->scope().setTag("windows_safe_mode", "true");
  }
  return safe;
}

void CrashReporting::installThemeTag(ui::Runtime& runtime) {
  auto& s = state();
  if (s.themeTag) return;
  s.themeTag = std::make_shared<ThemeTagObserver>(runtime);
  runtime.addObserver(s.themeTag);
  // The observer hears only later changes, so the present value is written once here.
  diag::SystemThemeTag::update(runtime.metrics().dark);
}

// The prompter captures nothing and looks the window up in State when an error occurs. Passing
// null therefore turns the dialog off, and the prompter answers false.
void CrashReporting::setFeedbackWindow(ui::Runtime* runtime) {
  state().feedbackWindow = runtime;
  diag::SentryUnhandledFeedback::setPrompter([](const std::string& eventId) {
    ui::Runtime* window = state().feedbackWindow;
    return window && FeedbackDialog::show(*window, eventId);
  });
}

void CrashReporting::afterFirstFrame(bool safeMode) {
  if (!state().ready) return;
  diag::StorageHealthTelemetry::instance().ready(shell::Global::appVersion);
  diag::NativeReports::reportStorageRecoveryIfNeeded();
  diag::NativeReports::reportNativeCrashIfNeeded();
  diag::NativeReports::reportNativeIoDiagIfNeeded();
  diag::NativeReports::reportSoftwareRenderingSurvivedIfNeeded(safeMode);
  // safeMode is the caller's value. The toast is detached and waits 1.5 seconds, so it does not
  // hold up the caller.
  if (safeMode && state().executor) core::spawnDetached(state().executor, toastSafeMode());
}

void CrashReporting::syncAccount() {
  diag::ExtraSentryFeatures::sync();
  diag::WindowsDiagnosticReports::sync();
  configureScope();
}

// Lets go of the observers and the window but leaves the hub, the logs, the tracing and the ready
// flag as they are.
void CrashReporting::shutdown() {
  auto& s = state();
  s.connectivity.reset();
  s.unhandled.reset();
  s.themeTag.reset();
  setFeedbackWindow(nullptr);
}

void CrashReporting::resetForTests() {
  diag::Sentry::close();
  diag::ExtraSentryFeatures::resetForTests();
  diag::WindowsDiagnosticReports::resetForTests();
  diag::SentryUnhandledFeedback::resetForTests();
  // The sinks read State and the hub, so they are removed before State is replaced below.
  proxy::ConnectionTelemetry::setCrashSinks(nullptr, nullptr);
  diag::SystemThemeTag::resetForTests();
  state() = State{};
}

}  // namespace zvk::app
