// A screen under test: every process-wide service a screen touches reset and
// installed for the harness's lifetime, the app's routes on a headless driver,
// and a record of what the screen did outside itself (toasts, opened links,
// proxy calls, data refreshes, file dialogs).
//
//   ScreenHarness h;
//   h.setNodeGroups({group("亚洲", {node(1, "东京 01")})});
//   h.open("/home/scaffold");
//   h.d().tap(Finder::text("东京 01"));
//   EXPECT_EQ(h.calls(), std::vector<std::string>{});
//
// In a loop over a table of cases, h.fresh() starts each row anew.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "runner/testing/fake_channels.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "screens/testing/recording_connection.h"
#include "ui/headless/headless_driver.h"

namespace zvk::screens::testing {

// A node map as the API gives it; no status leaves "connect_status" out.
Json node(Json id, std::string name, std::optional<std::string> status = std::nullopt);
// A node group with its "node_list".
Json group(std::string name, std::vector<Json> nodes);

// A troubleshooter run over these checks, without a platform: it belongs to
// the account signed in now (the API's user token) and sees no recent drop.
diagnostics::DiagnosticsRun troubleshooterRun(asio::any_io_executor executor, const std::string& trigger,
                                              std::function<void()> onChange, std::vector<troubleshoot::WindowsCheck> checks,
                                              std::function<Task<void>(Json)> sendReport,
                                              std::function<Task<bool>(bool)> reconnect);

class ScreenHarness {
 public:
  ScreenHarness();
  ~ScreenHarness();
  ScreenHarness(const ScreenHarness&) = delete;
  ScreenHarness& operator=(const ScreenHarness&) = delete;

  // Drops the driver, the pages and every record, and starts anew.
  void fresh();

  ui::HeadlessDriver& d();
  RecordingConnection& connection();
  // The runner the plug-ins talk to (links of other programs, file dialogs,
  // the clipboard): queue answers or faults here.
  runner::FakeChannels& runner();

  // Pushes the path and lets the start-up timers of the first 300 ms run.
  void open(const std::string& pathWithQuery);

  // The app data as an applied update leaves it: written, and the store told.
  void setNodeGroups(std::vector<Json> groups);
  void setNodeGroupsJson(Json groups);  // any shape, for malformed lists
  void setSelectedNode(Json node);
  void setProxyMode(int mode);
  void setUser(Json user);
  // The API data the screens show, by its field.
  void setImageTexts(Json texts);
  void setUiFlags(Json flags);
  void setLinks(Json links);
  void setProductGroups(Json groups);
  void setEnums(Json enums);
  void setFaqGroups(Json groups);
  void setUnread(std::optional<std::int64_t> count, Json message = Json::object());
  // The "data" of the API's answer (user_data, app_version_data...).
  void setApiData(Json data);
  void setAppVersion(std::string version);
  // The connection state as the proxy service would move it.
  void setConnection(appdata::ProxyConnectionState state);

  Json selectedNode() const;
  int proxyMode() const;

  // What the screen did.
  const std::vector<std::string>& calls() const;
  const std::vector<std::string>& toasts() const;
  // Web links and links of other programs, in the order opened.
  std::vector<std::string> openedLinks() const;
  // The global data refreshes asked for (true: the first fetch).
  const std::vector<bool>& dataUpdates() const;
  // The fields each refresh started without waiting asked for ("": the default set).
  const std::vector<std::string>& dataUpdateFields() const;
  // What an awaited data fetch answers (it may change the data first; true by
  // default) and what the endpoint race answers (false by default).
  std::function<bool()>& fetchAnswer();
  std::function<bool()>& raceAnswer();
  int races() const;
  // The endpoint-list refreshes started.
  int apiUrlRefreshes() const;

  // The next file dialog answers with this path, or is cancelled.
  void answerFileDialog(const std::string& path);
  void cancelFileDialog();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace zvk::screens::testing
