#include "screens/testing/screen_harness.h"

#include <chrono>
#include <utility>

#include "api/api.h"
#include "api/global_data/home_load_status.h"
#include "appdata/app_data.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "screens/node/rules/rule_import.h"
#include "screens/screens.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/home/scaffold_page.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/tools.h"
#include "troubleshoot/engine/diag_run.h"

namespace zvk::screens::testing {

using Machine = proxy::ConnectionStateMachine;

Json node(Json id, std::string name, std::optional<std::string> status) {
  Json n{{"node_id", std::move(id)}, {"name", std::move(name)}};
  if (status) n["connect_status"] = *status;
  return n;
}

Json group(std::string name, std::vector<Json> nodes) {
  // The vector is turned into a Json array as a whole, so a group without nodes gets an empty list
  // and not a missing one.
  return Json{{"name", std::move(name)}, {"node_list", Json(std::move(nodes))}};
}

diagnostics::DiagnosticsRun troubleshooterRun(asio::any_io_executor executor, const std::string& trigger,
                                              std::function<void()> onChange, std::vector<troubleshoot::WindowsCheck> checks,
                                              std::function<Task<void>(Json)> sendReport,
                                              std::function<Task<bool>(bool)> reconnect) {
  // The token is copied now and compared at each later question. A run made under token "a" stops
  // being current once the token is "b", and is current again if "a" returns. The run and
  // platformCurrent share this test, so they agree.
  const std::string owner = api::Api::userToken();
  auto current = [owner] { return api::Api::userToken() == owner; };
  diagnostics::DiagnosticsRun made;
  made.run = std::make_shared<troubleshoot::DiagRun>(std::move(executor), "1.0.0", std::move(onChange),
                                                     troubleshoot::DiagRunPlatform{current, [] { return false; }, {}},
                                                     trigger, std::move(checks), std::move(sendReport));
  made.platformCurrent = current;
  made.reconnect = std::move(reconnect);
  return made;
}

namespace {

// What every screen test starts from and leaves behind: no data, no
// connection, no routes, no settings, no sinks.
void resetServices() {
  // Runs at both ends of a session: at the start against what earlier code left, at the end to let
  // go of callbacks that hold a pointer to the session.
  shell::Global::resetForTests();
  shell::Global::resetDataForTests();
  shell::Global::localData = shell::Global::defaultLocalData();
  appdata::AppData::appVersion = "unknown";
  core::Settings::reset();
  shell::Routes::resetForTests();
  Machine::resetForTests();
  shell::AppDataStore::resetForTests();
  rules::forgetRecentImportsForTests();
  api::HomeLoadStatus::instance().reset();
  shell::ScaffoldConnection::install(nullptr);
  shell::ShellServices::install({});
  shell::Tools::setToastSink({});
  shell::Tools::setUrlOpener({});
}

// The troubleshooter opens on a run without checks: the app's would probe the
// internet and the runner. Its own tests give it checks of their own.
void quietTroubleshooter() {
  diagnostics::DiagnosticsSetup quiet;
  quiet.newRun = [](asio::any_io_executor executor, const std::string& trigger, std::function<void()> onChange) {
    return troubleshooterRun(std::move(executor), trigger, std::move(onChange), {}, [](Json) -> Task<void> { co_return; },
                             [](bool) -> Task<bool> { co_return false; });
  };
  shell::Routes::plug("/node/diagnostics", diagnostics::ClientDiagnosticsPage::factory(std::move(quiet)));
}

}  // namespace

// The installed callbacks capture `this`, so a session has to stay at one address; the harness
// keeps it behind a unique_ptr. Members are destroyed from the last to the first, which means the
// records go before the driver. The destructor body runs ahead of that, and uninstalls the
// callbacks while the records still exist.
struct ScreenHarness::Session {
  // The runner is installed before the driver's pages exist and outlives them.
  runner::FakeChannels channels;
  runner::ScopedChannels scopedChannels{channels};
  ui::HeadlessDriver driver;
  std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
  std::vector<std::string> toasts;
  std::vector<bool> dataUpdates;
  std::vector<std::string> dataUpdateFields;
  std::function<bool()> fetchAnswer = [] { return true; };
  std::function<bool()> raceAnswer = [] { return false; };
  int races = 0;
  int apiUrlRefreshes = 0;

  Session() {
    // Has to come first, since it would also wipe everything installed below.
    resetServices();
    Machine::install({.executor = driver.io().get_executor(), .ui = std::make_shared<shell::ScaffoldUiSink>()});
    shell::ScaffoldConnection::install(connection);
    shell::ShellServices services;
    // Only this callback records fields, while dataUpdates also grows in the next two. The two
    // lists therefore do not match by index: a forced fetch followed by an update of "user" with
    // isInit false gives {true, false} and {"user"}.
    services.updateGlobalData = [this](bool isInit, const std::string& fields) {
      dataUpdates.push_back(isInit);
      dataUpdateFields.push_back(fields);
    };
    // The tasks own what they use: a closure dies with the services it sits in.
    services.refreshGlobalData = [this](bool isInit) {
      dataUpdates.push_back(isInit);
      return []() -> Task<void> { co_return; }();
    };
    services.fetchGlobalData = [this](bool force, bool) {
      dataUpdates.push_back(force);
      // The session is passed as an argument because a coroutine keeps its parameters in its own
      // frame, while a capture would stay in the lambda, a temporary gone after this statement.
      // The answer is looked up when the body runs, and an emptied function counts as false.
      return [](Session* self) -> Task<bool> { co_return self->fetchAnswer ? self->fetchAnswer() : false; }(this);
    };
    services.raceProbe = [this]() {
      // Counted when the race is asked for, whatever it answers.
      ++races;
      return [](Session* self) -> Task<bool> { co_return self->raceAnswer ? self->raceAnswer() : false; }(this);
    };
    services.updateTrayMenu = [] {};
    services.refreshApiUrls = [this] { apiUrlRefreshes++; };
    shell::ShellServices::install(std::move(services));
    // Toasts are kept and shown, as the app shows them.
    shell::Tools::setToastSink([this](const shell::ToastRequest& t) {
      toasts.push_back(t.text);
      shell::Tools::presentToast(driver.runtime(), t);
    });
    // Web links reach the runner's URL plug-in, as in the app, so every
    // opened link is one call there.
    shell::Tools::setUrlOpener([](std::string url) -> Task<bool> {
      runner::UrlPlugin urls;
      auto pending = urls.launch(std::move(url));
      co_return co_await std::move(pending);
    });
    channels.reply(runner::kUrlPlugin, "launch", true);
    channels.reply(runner::kUrlPlugin, "canLaunch", true);
    installRoutes();
    // Plugged after installRoutes so that the quiet page is the one kept for its path, and before
    // defineOn hands the routes to the navigator.
    quietTroubleshooter();
    shell::Routes::defineOn(driver.nav());
  }

  ~Session() {
    // The pages go while the connection, services and toast sink are still installed, so anything
    // a page does on closing still finds them.
    driver.nav().clear();
    resetServices();
  }
};

ScreenHarness::ScreenHarness() : session_(std::make_unique<Session>()) {}

// Defined here because unique_ptr needs the complete Session to delete it, and the header only
// declares it.
ScreenHarness::~ScreenHarness() = default;

void ScreenHarness::fresh() {
  // The old session leaves before the new one resets and installs.
  session_.reset();
  // Assigning without the reset would build the new session first, and the old one's destructor
  // would then wipe what it had installed. References taken earlier from d(), connection() or
  // calls() are no longer valid.
  session_ = std::make_unique<Session>();
}

ui::HeadlessDriver& ScreenHarness::d() { return session_->driver; }
RecordingConnection& ScreenHarness::connection() { return *session_->connection; }
runner::FakeChannels& ScreenHarness::runner() { return session_->channels; }

void ScreenHarness::open(const std::string& pathWithQuery) {
  // Refreshed before the mount, so the page starts from the current app data even where a test
  // wrote it without a notification.
  shell::AppDataStore::shared()->refresh();
  d().mount(pathWithQuery);
  d().advance(std::chrono::milliseconds(300));
}

void ScreenHarness::setNodeGroups(std::vector<Json> groups) { setNodeGroupsJson(Json(std::move(groups))); }

void ScreenHarness::setNodeGroupsJson(Json groups) {
  shell::Global::nodeGroupList = std::move(groups);
  // Writing the global alone tells nobody: the notification reaches the store, and the pump lets
  // the driver work through what follows.
  shell::Global::dataChanges().notify();
  d().pump();
}

void ScreenHarness::setSelectedNode(Json node) {
  // The store makes this change itself, so there is no separate notification as in
  // setNodeGroupsJson.
  shell::AppDataStore::shared()->selectNode(std::move(node));
  d().pump();
}

void ScreenHarness::setProxyMode(int mode) {
  shell::AppDataStore::shared()->selectProxyMode(mode);
  d().pump();
}

void ScreenHarness::setUser(Json user) {
  // Replaces the user as a whole and leaves the other local data, such as the selected node, in
  // place.
  shell::Global::localData["user"] = std::move(user);
  shell::Global::dataChanges().notify();
  d().pump();
}

namespace {

// A field of the app data as an applied update leaves it: written, and the store told.
void apply(ui::HeadlessDriver& d, Json& field, Json value) {
  // The value replaces the field and is not merged: flags {a} followed by flags {b} leave only b.
  field = std::move(value);
  shell::Global::dataChanges().notify();
  d.pump();
}

}  // namespace

void ScreenHarness::setImageTexts(Json texts) { apply(d(), appdata::AppData::imageTextData, std::move(texts)); }

void ScreenHarness::setUiFlags(Json flags) { apply(d(), appdata::AppData::uiVisibleData, std::move(flags)); }

void ScreenHarness::setLinks(Json links) { apply(d(), appdata::AppData::pageLinkData, std::move(links)); }

void ScreenHarness::setProductGroups(Json groups) { apply(d(), appdata::AppData::productGroupList, std::move(groups)); }

void ScreenHarness::setEnums(Json enums) { apply(d(), appdata::AppData::enumData, std::move(enums)); }

void ScreenHarness::setFaqGroups(Json groups) { apply(d(), appdata::AppData::faqGroupList, std::move(groups)); }

void ScreenHarness::setUnread(std::optional<std::int64_t> count, Json message) {
  shell::AppDataStore::shared()->setUnread(count, std::move(message));
  d().pump();
}

// Only "data" is replaced, or added if absent; the other fields of the body stay.
void ScreenHarness::setApiData(Json data) { apply(d(), appdata::AppData::apiBody["data"], std::move(data)); }

void ScreenHarness::setAppVersion(std::string version) {
  appdata::AppData::appVersion = std::move(version);
  shell::Global::dataChanges().notify();
  d().pump();
}

void ScreenHarness::setConnection(appdata::ProxyConnectionState state) {
  // Forced, so a test can name the state it wants without the steps before it. The connection's
  // coreRunning does not follow; a test that needs the poll to agree sets it as well.
  Machine::forceTransition(state, "test");
  d().pump();
}

// Read from the app data and not from a record, so a choice made on the screen shows here too.
Json ScreenHarness::selectedNode() const { return appdata::AppData::selectedNode(); }
int ScreenHarness::proxyMode() const { return appdata::AppData::selectedProxyMode(); }

const std::vector<std::string>& ScreenHarness::calls() const { return session_->connection->calls; }
const std::vector<std::string>& ScreenHarness::toasts() const { return session_->toasts; }
const std::vector<bool>& ScreenHarness::dataUpdates() const { return session_->dataUpdates; }
const std::vector<std::string>& ScreenHarness::dataUpdateFields() const { return session_->dataUpdateFields; }
int ScreenHarness::apiUrlRefreshes() const { return session_->apiUrlRefreshes; }

std::function<bool()>& ScreenHarness::fetchAnswer() { return session_->fetchAnswer; }
std::function<bool()>& ScreenHarness::raceAnswer() { return session_->raceAnswer; }
int ScreenHarness::races() const { return session_->races; }

std::vector<std::string> ScreenHarness::openedLinks() const {
  std::vector<std::string> links;
  // Calls are looked up by method name alone, so the channel is checked as well. A launch without
  // a "url" is kept as an empty string, so the count of launches still holds.
  for (const auto& call : session_->channels.callsOf("launch")) {
    if (call.channel == runner::kUrlPlugin) links.push_back(call.argument.value("url", ""));
  }
  return links;
}

void ScreenHarness::answerFileDialog(const std::string& path) {
  // Both dialogs get the path, so the test need not know whether the screen opens or saves.
  runner().reply(runner::kFileDialogPlugin, "openFile", path);
  runner().reply(runner::kFileDialogPlugin, "saveFile", path);
}

void ScreenHarness::cancelFileDialog() {
  // Cancelling is a null answer, distinct from an empty path.
  runner().reply(runner::kFileDialogPlugin, "openFile", nullptr);
  runner().reply(runner::kFileDialogPlugin, "saveFile", nullptr);
}

}  // namespace zvk::screens::testing
