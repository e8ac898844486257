/*
 * Draws the sheet that probes the connection, and looks up IP locations through a cache saved in
 * the store. Opening the sheet or pressing its button spawns runProbe, which turns the callbacks
 * of a ConnectionProbe into dispatched actions; reducers turn those into rows and sheetView draws
 * them. A found exit IP starts a second coroutine, probeLocation2, which asks IpLocation and can
 * outlast the probe. The effects of one sheet share a Running, so disposal can close the probe
 * under way, while the location cache is a single static for the whole process. After a wait, the
 * coroutines check that the sheet is still mounted before they dispatch.
 */
#include "screens/node/probe/probe_sheet.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/shared_pending.h"
#include "core/async/with_timeout.h"
#include "core/log/logger.h"
#include "core/util/text.h"
#include "proxy/connection_state_machine.h"
#include "proxy/session_ports.h"
#include "psox/exit/probe_targets.h"
#include "screens/node/probe/connection_probe.h"
#include "shell/global.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/page/page.h"

namespace zvk::screens::probe {

using namespace ui;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

namespace {

// The sheet's opening and leaving motion.
constexpr int kLeaveMs = 260;

core::Logger& log() { return core::Logger::get("/probe"); }

// The value under this key is the text of one JSON object that maps each IP to its location.
constexpr const char* kCacheKey = "ipLocationCache";

// `loaded` means that a load was attempted, not that it succeeded. `load` lets callers that arrive
// together share one read of the store.
struct Cache {
  std::map<std::string, std::string> entries;
  bool loaded = false;
  core::SharedPending<bool> load;
  IpLocation::StorageSource storage;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The pointer is borrowed and may be null, which both callers check: without a store the cache
// lives in memory only.
core::StorageInterface* store() {
  if (cache().storage) return cache().storage();
  return shell::Global::storage.get();
}

// Writes the whole map each time. A failure is logged and swallowed, so a lookup that already has
// its answer still returns it.
Task<void> saveCache() {
  try {
    auto* s = store();
    if (!s) co_return;
    Json out = Json::object();
    for (const auto& [ip, text] : cache().entries) out[ip] = text;
    co_await s->setString(kCacheKey, out.dump());
  } catch (const std::exception& e) {
    log().log(std::string("ipCache: 写入本地缓存失败 ") + e.what());
  }
}

// A missing or null field counts as unknown and gives "". A field of another type throws, which
// fails the lookup before anything is cached.
std::string fieldText(const Json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("geolocation field is not text: ") + key);
  return core::text::trim(it->get<std::string>());
}

// Wider than the test in runProbe: during a background reload the service row says running, but
// the probe is given no local port.
bool live(State s) { return s == State::connected || s == State::backgroundReload; }

// links.end() doubles as "not found" when the links are no object, so page data that is not an
// object gives "" and not an exception.
std::string linkText(const Json& links, const char* key) {
  auto it = links.is_object() ? links.find(key) : links.end();
  return it != links.end() && it->is_string() ? it->get<std::string>() : std::string();
}

using S = ProbeSheetState;
using Ctx = Context<S>;
namespace A = ProbeSheetAction;

// The probe of one opening: closed when the sheet goes, so it reports nothing more.
struct Running {
  // Set only while a probe runs; runProbe empties it at a normal end, and disposal empties it
  // after closing the probe.
  std::shared_ptr<ConnectionProbe> probe;
};

// Takes its arguments by value, because it is spawned from a callback whose `ip` reference need
// not last until the coroutine resumes.
Task<void> probeLocation2(Ctx ctx, std::string ip) {
  if (ip.empty() || !ctx.mounted()) co_return;
  // cached() looks only at memory, so without this wait an entry saved in an earlier session would
  // be missed.
  co_await IpLocation::ensureLoaded();
  if (auto hit = IpLocation::cached(ip)) {
    if (ctx.mounted()) ctx.dispatch(A::location2Changed({ProbeStatus::success, *hit}));
    co_return;
  }
  if (!ctx.mounted()) co_return;
  ctx.dispatch(A::location2Changed({ProbeStatus::loading, "查询中..."}));
  // The outcome, good or bad, is gathered here first and dispatched once below, after the sheet
  // has been checked again.
  ProbeItem found;
  try {
    const std::string location = co_await IpLocation::lookup(ip);
    found = location.empty() ? ProbeItem{ProbeStatus::error, "未知"} : ProbeItem{ProbeStatus::success, location};
  } catch (...) {
    found = {ProbeStatus::error, probeFailLabel(std::current_exception())};
  }
  if (ctx.mounted()) ctx.dispatch(A::location2Changed(std::move(found)));
}

// What the rows show as a probe starts, from the connection and the server time.
ProbeStart startOf(State state, const std::string& apiTime, bool exitServiceKnown) {
  // "-" is the fallback runProbe asks for when there is no server time; as idle, not error, it
  // leaves the troubleshooter button alone. With no exit service the first location starts as an
  // error, and reduceProbeFinished keeps that text because it replaces only loading rows.
  return {.service = {ProbeStatus::success, live(state) ? "运行中" : "未连接"},
          .apiTime = apiTime == "-" ? ProbeItem{ProbeStatus::idle, "-"} : ProbeItem{ProbeStatus::success, apiTime},
          .location1 = exitServiceKnown ? ProbeItem{ProbeStatus::loading, "查询中..."}
                                        : ProbeItem{ProbeStatus::error, "接口未就绪"}};
}

Task<void> runProbe(Ctx ctx, std::shared_ptr<Running> running) {
  // Refuses a second probe while one runs. No co_await lies between this check and the dispatch of
  // probeStarted, so a second call cannot slip in between.
  if (!ctx.mounted() || ctx.state().probing) co_return;
  const State state = Machine::current();
  const bool connected = state == State::connected;
  const std::string apiTime =
      shell::Tools::formatServerTimeDisplay(linkText(appdata::AppData::imageTextData, "server_time"), "-", true);
  std::optional<int> port;
  if (connected) port = proxy::SessionPorts::currentSocks5Port();
  const auto exitService =
      psox::ProbeTargets::diagnosticExitServiceUri(appdata::AppData::pageLinkData, appdata::AppData::localData);
  auto probe = std::make_shared<ConnectionProbe>(exitService, port);
  // Stored before the run starts, so that disposal can close the probe while it is still waiting.
  running->probe = probe;
  // Shared between the error callback and the end of this coroutine. Single errors are not shown
  // as they arrive; they only decide which label the unanswered rows get.
  auto certificate = std::make_shared<bool>(false);
  ctx.dispatch(A::probeStarted(startOf(state, apiTime, exitService.has_value())));
  // Each callback is dropped once the sheet is gone (the probe is closed then too).
  auto shown = [ctx, probe] { return ctx.mounted() && !probe->closed(); };
  co_await probe->run({
      .onError =
          [certificate](std::exception_ptr e) {
            if (api::TlsPolicy::isCertificateFailure(e)) *certificate = true;
          },
      .onIp =
          [ctx, shown](const std::string& ip) {
            if (!shown()) return;
            ctx.dispatch(A::exitIpFound(ip));
            // Spawned and not awaited, so the probe goes on meanwhile. The second location can
            // therefore still be loading when probeFinished is dispatched.
            ctx.spawn(probeLocation2(ctx, ip), "probe.location");
          },
      .onLatency =
          [ctx, shown, connected](std::int64_t ms) {
            if (!shown()) return;
            std::random_device seed;
            std::mt19937 gen(seed());
            // Drawn afresh for each measurement, so while connected the same measured latency can
            // show a slightly different figure on the next probe.
            const double r = std::uniform_real_distribution<double>(0.0, 1.0)(gen);
            ctx.dispatch(A::latencyMeasured(std::to_string(adjustLatency(ms, connected, r)) + "ms"));
          },
      .onLocation =
          [ctx, shown](const std::string& text) {
            if (shown()) ctx.dispatch(A::location1Found(text));
          },
  });
  // A closed probe belongs to a sheet that was disposed, so there are no rows left to fail.
  if (!ctx.mounted() || probe->closed()) co_return;
  running->probe.reset();
  ctx.dispatch(A::probeFinished(*certificate ? "无法验证" : "失败"));
}

// The sheet slides and fades out; the troubleshooter opens once it is gone.
void leave(const Ctx& ctx, std::function<void()> then) {
  auto* nav = ctx.navigator();
  ui::Runtime* runtime = ctx.runtime();
  // The order of the tests matters: dismiss runs before `then` is looked at, so the close button,
  // which passes no continuation, still closes the sheet. When dismiss returns false nothing is
  // opened.
  if (!nav || !nav->dismiss(ctx.page().get()) || !then || !runtime) return;
  // The continuation is a parameter and not a capture. The lambda object is gone at the end of
  // this statement, and captures would go with it, while parameters live in the coroutine's own
  // frame.
  runtime->spawn([](std::function<void()> open) -> Task<void> {
    // The same constant is the overlay's leaveMs in showConnectionProbeSheet, so the wait matches
    // the leaving motion.
    co_await core::Clock::current().sleep(std::chrono::milliseconds(kLeaveMs));
    open();
  }(std::move(then)), "probe.openTroubleshooter");
}

Task<void> openExternalPage() {
  std::string url = linkText(appdata::AppData::pageLinkData, "ip_probe");
  if (url.empty()) url = psox::ProbeTargets::externalProbePageUrl;
  co_await shell::Tools::safeOpenUrl(std::move(url));
}

// `greyErrors` is set for the two locations, the rows hasProblem ignores: their failures look
// muted, while the other rows turn red.
Element probeRow(const shell::Look& look, const std::string& label, const ProbeItem& item, bool greyErrors,
                 const std::string& key) {
  Elements value;
  if (item.status == ProbeStatus::loading) {
    value = {progress({.size = 12}), gap(6), text(item.text, {.size = 13, .color = look.mutedGrey})};
  } else {
    Color tone = look.bodyLarge;
    if (item.status == ProbeStatus::error) tone = greyErrors ? look.mutedGrey : look.alertRed;
    // The dot and the green tone hang on these exact texts, so the label in sheetView and the
    // "运行中" of startOf have to change together with them.
    if (label == "代理服务") {
      const bool running = item.text == "运行中";
      if (running) tone = shell::tone::connectedGreen;
      value.push_back(container({.width = 7, .height = 7, .fill = running ? shell::tone::connectedGreen : look.mutedGrey,
                                 .circle = true}));
      value.push_back(gap(6));
    }
    // Only a settled value carries the key; a loading row has none to find.
    value.push_back(expanded(text(item.text, {.size = 13, .weight = 500, .color = tone, .maxLines = 1, .ellipsis = true})
                                 .withKey(key)));
  }
  return padding({0, 5, 0, 5}, row({sizedBox(70, std::nullopt, text(label, {.size = 13, .color = look.mutedGrey})),
                                    expanded(row(std::move(value)))}));
}

Element sheetView(const S& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  // While probing the button gets an empty handler as well as another caption; runProbe has its
  // own guard besides.
  Element reprobe = shell::StaticWidget::gradientCupertinoButton(
      s.probing ? "探测中…" : "重新探测",
      {.btnFontSize = 13, .gradientStyle = "WHITE_OUTLINE", .height = 34,
       .onPressed = s.probing ? std::function<void()>() : [ctx] { ctx.dispatch(A::probeAgain()); },
       .look = ctx.runtime()});
  Element troubleshoot = shell::StaticWidget::gradientCupertinoButton(
      "连接排障", {.btnFontSize = 13, .gradientStyle = s.hasProblem() ? "ORANGE" : "WHITE_OUTLINE", .height = 34,
                   .onPressed = [ctx] { ctx.dispatch(A::openTroubleshooter()); }, .look = ctx.runtime()});
  Element link = button(row({text("第三方验证", {.size = 12, .color = look.mutedGrey}), gap(4), icon("link", 12, look.mutedGrey)},
                            {.main = Align::center, .shrinkWrap = true}),
                        [ctx] { ctx.dispatch(A::openExternalPage()); })
                     .withKey("probe_external");
  Elements rows{
      row({expanded(text("连接探测", {.size = 14, .weight = 700, .color = look.bodyLarge})),
           iconButton("close", [ctx] { ctx.dispatch(A::close()); }, 18, look.mutedGrey, "关闭").withKey("probe_close")}),
      gap(6),
      probeRow(look, "代理服务", s.service, false, "probe_service"),
      probeRow(look, "接口时间", s.apiTime, false, "probe_api_time"),
      probeRow(look, "连接延迟", s.latency, false, "probe_latency"),
      probeRow(look, "出口 IP", s.exitIp, false, "probe_exit_ip"),
      probeRow(look, "IP 归属1", s.location1, true, "probe_location1"),
      probeRow(look, "IP 归属2", s.location2, true, "probe_location2"),
      gap(10),
      row({expanded(std::move(reprobe).withKey("probe_again")), gap(10),
           expanded(std::move(troubleshoot).withKey("probe_troubleshoot"))}),
      gap(8),
      center(std::move(link))};
  return container({.padding = Insets{16, 12, 16, 12}, .margin = Insets{10, 56, 10, 0}, .fill = look.card,
                    .radius = Corners::all(shell::corner::card), .shadow = look.cardShadow},
                   column(std::move(rows), {.cross = Align::stretch}))
      .withKey("probe_sheet");
}

std::shared_ptr<const PageDef<S>> sheetDef(std::function<void()> openTroubleshooter) {
  auto def = std::make_shared<PageDef<S>>();
  // Created once per sheet and captured by the effects, so two openings never close each other's
  // probe.
  auto running = std::make_shared<Running>();
  def->initState = [](const Json&) { return S{}; };
  def->reducer.on(A::probeStarted, [](S s, const ProbeStart& start) { return reduceProbeStarted(std::move(s), start); })
      .on(A::exitIpFound,
          [](S s, const std::string& ip) {
            s.exitIp = {ProbeStatus::success, ip};
            return s;
          })
      .on(A::latencyMeasured,
          [](S s, const std::string& shown) {
            s.latency = {ProbeStatus::success, shown};
            return s;
          })
      .on(A::location1Found,
          [](S s, const std::string& text) {
            // An empty text means the exit service answered but knows no place, so the row shows
            // "未知" and not an empty success.
            s.location1 = text.empty() ? ProbeItem{ProbeStatus::error, "未知"} : ProbeItem{ProbeStatus::success, text};
            return s;
          })
      .on(A::location2Changed,
          [](S s, const ProbeItem& item) {
            s.location2 = item;
            return s;
          })
      .on(A::probeFinished, [](S s, const std::string& failed) { return reduceProbeFinished(std::move(s), failed); });
  def->effect
      .consume(lifecycle::init, [running](const Action&, const Ctx& ctx) { ctx.spawn(runProbe(ctx, running), "probe.run"); })
      .consume(A::probeAgain, [running](const Ctx& ctx) { ctx.spawn(runProbe(ctx, running), "probe.run"); })
      // Closing drops the probe at once: it reports nothing more. A running
      // location lookup goes on and still fills the cache.
      .then(lifecycle::dispose,
            [running](const Action&, const Ctx&) {
              if (running->probe) running->probe->close();
              running->probe.reset();
            })
      .consume(A::close, [](const Ctx& ctx) { leave(ctx, nullptr); })
      .consume(A::openTroubleshooter,
               [open = std::move(openTroubleshooter)](const Ctx& ctx) { leave(ctx, open); })
      .consume(A::openExternalPage, [](const Ctx& ctx) { ctx.spawn(openExternalPage(), "probe.externalPage"); });
  def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return sheetView(s, ctx); };
  return def;
}

}  // namespace

std::int64_t adjustLatency(std::int64_t ms, bool connected, double r) {
  // Figures below 1 return before the floor of 20 applies, so 0 stays 0.
  if (!connected || ms < 1) return ms;
  // A limit belongs to the slower band: 299 takes 0.7, 300 takes 0.45. With ms = 120 and r = 0.25
  // the result is 120 × 0.7 × 0.96 = 80.64, shown as 81.
  const double f = ms < 300 ? 0.7 : ms < 800 ? 0.45 : ms < 2000 ? 0.35 : 0.3;
  const auto shown = static_cast<std::int64_t>(std::llround(static_cast<double>(ms) * f * (0.92 + 0.16 * r)));
  return std::max<std::int64_t>(shown, 20);
}

std::string probeFailLabel(std::exception_ptr error) {
  return api::TlsPolicy::isCertificateFailure(error) ? "无法验证" : "查询失败";
}

// Replaces only the source. Entries and the loaded flag stay, so a store bound after the first
// load is written to but not read.
void IpLocation::bind(StorageSource storage) { cache().storage = std::move(storage); }

// Forgets the memory side only; what the store holds stays, and the next ensureLoaded can read it
// again.
void IpLocation::resetForTests() {
  cache().entries.clear();
  cache().loaded = false;
  cache().storage = nullptr;
}

// Never waits or reads the store: before ensureLoaded has finished, an empty result does not mean
// the address is unknown.
std::optional<std::string> IpLocation::cached(const std::string& ip) {
  auto it = cache().entries.find(ip);
  if (it == cache().entries.end()) return std::nullopt;
  return it->second;
}

Task<void> IpLocation::ensureLoaded() {
  if (cache().loaded) co_return;
  // Every lookup waits for the one load; it merges into what is there.
  co_await cache().load.run([]() -> Task<bool> {
    // Looks again, since another load may have finished between the check above and the start of
    // this body.
    if (cache().loaded) co_return true;
    try {
      auto* s = store();
      const auto raw = s ? co_await s->getString(kCacheKey) : std::optional<std::string>();
      if (raw && !raw->empty()) {
        const Json stored = Json::parse(*raw);
        // Caught just below, so damaged data leaves the cache empty and does not fail the lookup
        // that triggered the load.
        if (!stored.is_object()) throw std::runtime_error("not an object");
        std::size_t count = 0;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
          // emplace keeps an entry that is already in memory. A value that is not text is kept as
          // its JSON text, so 5 becomes "5".
          cache().entries.emplace(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
          ++count;
        }
        log().log("ipCache: 已从本地恢复 " + std::to_string(count) + " 条记录");
      }
    } catch (const std::exception& e) {
      log().log(std::string("ipCache: 加载本地缓存失败 ") + e.what());
    }
    // A failed load is not tried again.
    cache().loaded = true;
    co_return true;
  });
}

Task<std::string> IpLocation::lookup(std::string ip) {
  co_await ensureLoaded();
  if (auto hit = cached(ip)) co_return *hit;
  api::HttpClientOptions options;
  options.connectTimeoutMs = ConnectionProbe::kTimeoutMs;
  options.receiveTimeoutMs = ConnectionProbe::kTimeoutMs;
  options.strictStatus = false;
  options.maxBodyBytes = ConnectionProbe::kMaxBody;
  options.headers = Json{{"User-Agent", "zevkaro-probe/1.0"}};
  auto client = api::TlsPolicy::createHttpClient(std::move(options), ConnectionProbe::kTimeoutMs);
  // Closes the client on every way out, the throws below included. Declared after `client`, it is
  // destroyed first, while the pointer is still valid.
  struct Close {
    api::HttpClient* c;
    ~Close() { c->close(); }
  } closing{client.get()};
  // The whole exchange, the body included, within the bound: a stalled or
  // endless answer ends as a failure and nothing is cached.
  const std::string url = "https://" + psox::ProbeTargets::geolocationHost + "/" + ip + "/json/";
  auto response = co_await core::withTimeout(client->request("GET", url), core::Clock::Ms(ConnectionProbe::kTimeoutMs));
  if (!response) throw std::runtime_error("geolocation timed out");
  // Parsing without exceptions turns malformed text into a discarded value, which is no object and
  // so fails in the next line. The HTTP status is not looked at here; the body alone decides.
  const Json answer = Json::parse(core::text::toValidUtf8(response->body), nullptr, false);
  if (!answer.is_object()) throw std::runtime_error("geolocation answer is not an object");
  std::vector<std::string> parts;
  for (const char* key : {"country_name", "city"}) {
    std::string v = fieldText(answer, key);
    if (!v.empty()) parts.push_back(std::move(v));
  }
  std::string location;
  // The separator is added only after a first part: a country and a city give "A · B", a country
  // alone just "A".
  for (const auto& p : parts) location += (location.empty() ? "" : " · ") + p;
  // An unknown place is not kept, so the next lookup asks again. A known one enters the map before
  // the save, and is there even if the save fails.
  if (!location.empty()) {
    cache().entries[ip] = location;
    co_await saveCache();
  }
  co_return location;
}

bool ProbeSheetState::hasProblem() const {
  if (probing) return false;
  // The two locations are left out on purpose of this list: a geolocation that fails says nothing
  // about the connection.
  for (const ProbeItem* i : {&service, &apiTime, &latency, &exitIp})
    if (i->status == ProbeStatus::error) return true;
  return false;
}

ProbeSheetState reduceProbeStarted(ProbeSheetState s, const ProbeStart& start) {
  s.probing = true;
  s.service = start.service;
  s.apiTime = start.apiTime;
  s.latency = {ProbeStatus::loading, "探测中..."};
  s.exitIp = {ProbeStatus::loading, "探测中..."};
  s.location1 = start.location1;
  // Goes back to idle and not to loading, because its lookup starts only once an exit IP is found.
  // This also clears the place of an earlier probe.
  s.location2 = {ProbeStatus::idle, "-"};
  return s;
}

ProbeSheetState reduceProbeFinished(ProbeSheetState s, const std::string& failed) {
  // location2 is missing here because its own coroutine settles it, possibly after the probe has
  // ended. Rows with an answer or an earlier error keep their text.
  for (ProbeItem* i : {&s.latency, &s.exitIp, &s.location1})
    if (i->status == ProbeStatus::loading) *i = {ProbeStatus::error, failed};
  s.probing = false;
  return s;
}

void showConnectionProbeSheet(RouteNavigator& nav, std::function<void()> openTroubleshooter) {
  // Each call builds a new definition, so every opening starts from an empty state with its own
  // Running. The empty JSON object stands for page arguments, which initState ignores.
  nav.showOverlay(EntryKind::topSheet, pageFactory<S>(sheetDef(std::move(openTroubleshooter)))(Json::object()),
                  {.barrier = shell::tone::topSheetScrim, .animation = "slideDown", .animationMs = 260, .leaveMs = kLeaveMs});
}

}  // namespace zvk::screens::probe
