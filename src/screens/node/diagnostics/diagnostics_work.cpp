#include "screens/node/diagnostics/diagnostics_work.h"

#include <utility>

#include "shell/app_data_store.h"

namespace zvk::screens::diagnostics {

DiagnosticsWork::DiagnosticsWork(DiagnosticsSetup setup, std::string trigger)
    : setup_(std::move(setup)), trigger_(std::move(trigger)) {}

DiagnosticsWork::~DiagnosticsWork() {
  if (run()) run()->close();
}

DiagnosticsRun DiagnosticsWork::makeRun() {
  // A run's tasks may outlive the screen by a moment; its changes then reach nobody.
  auto onChange = [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) publish();
  };
  return setup_.newRun(executor_, trigger_, onChange);
}

void DiagnosticsWork::begin(asio::any_io_executor executor, std::function<void(RunView)> publish) {
  executor_ = std::move(executor);
  publish_ = std::move(publish);
  current_ = makeRun();
  this->publish();
}

void DiagnosticsWork::close() {
  publish_ = {};
  if (run()) run()->close();
}

void DiagnosticsWork::renew() {
  if (run()) run()->close();
  current_ = makeRun();
}

void DiagnosticsWork::publish() const {
  if (publish_) publish_(snapshot());
}

RunView DiagnosticsWork::snapshot() const {
  RunView view;
  if (!run()) return view;
  const troubleshoot::DiagRun& r = *run();
  for (const auto& check : r.checks()) {
    CheckRow row{.id = check.id, .title = check.title, .result = r.result(check.id)};
    row.advice = r.isAdvice(check.id);
    row.affected = r.affected(check.id);
    row.undoable = applied.count(check.id) > 0;
    view.rows.push_back(std::move(row));
  }
  view.completed = r.completed();
  view.mainId = r.mainId();
  view.platformCurrent = platformCurrent();
  view.current = r.current();
  view.connectionHealthy = r.connectionHealthy();
  view.adviceCount = r.adviceCount();
  return view;
}

DiagnosticsLink::DiagnosticsLink(const DiagCtx& ctx) : work_(ctx.state().work) {
  work_->begin(ctx.runtime()->executor(),
               [ctx](RunView view) { ctx.dispatch(DiagnosticsAction::runChanged(std::move(view))); });
  // Another account signing in (or signing out) makes the run stale without a change of its own.
  appData_ = shell::AppDataStore::shared()->listen([work = std::weak_ptr<DiagnosticsWork>(work_)] {
    if (auto w = work.lock()) w->publish();
  });
}

DiagnosticsLink::~DiagnosticsLink() { work_->close(); }

}  // namespace zvk::screens::diagnostics
