// What the troubleshooter screen keeps besides its state: the current run and
// the last change of each row that can be undone. The state's copies share it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "screens/node/diagnostics/diagnostics_page.h"
#include "troubleshoot/engine/diag_run.h"

namespace zvk::screens::diagnostics {

class DiagnosticsWork {
 public:
  struct Applied {
    std::shared_ptr<const troubleshoot::DiagFix> fix;
    troubleshoot::DiagChange change;
  };

  DiagnosticsWork(DiagnosticsSetup setup, std::string trigger);
  ~DiagnosticsWork();
  DiagnosticsWork(const DiagnosticsWork&) = delete;
  DiagnosticsWork& operator=(const DiagnosticsWork&) = delete;

  // Makes the first run on the loop; its changes and the later runs' go to
  // `publish` until `close`.
  void begin(asio::any_io_executor executor, std::function<void(RunView)> publish);
  // Closes the current run (it reports what it has when unfinished) and stops publishing.
  void close();
  // Closes the current run and makes a new one; not started.
  void renew();

  // The run with its platform's answers; empty before `begin`.
  const DiagnosticsRun& current() const { return current_; }
  const std::shared_ptr<troubleshoot::DiagRun>& run() const { return current_.run; }
  bool platformCurrent() const { return current_.platformCurrent && current_.platformCurrent(); }
  RunView snapshot() const;
  // Tells the screen what the run shows now.
  void publish() const;

  // Check id -> the last change of that row that can be undone.
  std::map<std::string, Applied> applied;
  // The first run starts after the first frame, once.
  bool firstStarted = false;

 private:
  DiagnosticsRun makeRun();

  DiagnosticsSetup setup_;
  std::string trigger_;
  asio::any_io_executor executor_;
  std::function<void(RunView)> publish_;
  // The runs' onChange reaches this object only while it lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  DiagnosticsRun current_;
};

// What the page holds from its mount to its dispose: the run's changes and
// the app data's reach the page, and leaving closes the run.
class DiagnosticsLink {
 public:
  explicit DiagnosticsLink(const DiagCtx& ctx);
  ~DiagnosticsLink();
  DiagnosticsLink(const DiagnosticsLink&) = delete;
  DiagnosticsLink& operator=(const DiagnosticsLink&) = delete;

 private:
  std::shared_ptr<DiagnosticsWork> work_;
  ui::Listenable::Subscription appData_;
};

}  // namespace zvk::screens::diagnostics
