// The crash-report set-up: the SDK options and hooks in their order, the
// envelope transport over the API client's verified HTTPS, the sinks of the
// store, the connection telemetry, the native start-up reports and the
// outbox, the non-personal scope, and the instrumented start's steps.
#pragma once

#include <string>

#include "core/async/async.h"
#include "core/log/unhandled_errors.h"
#include "diag/crash/diagnostic_logs.h"
#include "diag/crash/release_identity.h"
#include "diag/sentry/sentry_dsn.h"
#include "ui/page/runtime.h"

namespace zvk::app {

class CrashReporting {
 public:
  // Envelope posts give up after this long.
  static constexpr std::int64_t kSendTimeoutMs = 3000;

  // Makes the main hub when a DSN is configured; true when reporting is on.
  // Never throws; touches no network.
  static Task<bool> init(asio::any_io_executor executor, std::string dsn);
  static bool ready();
  // The troubleshooter's report outbox over the store, the API and the
  // runner's connectivity; with or without crash reporting.
  static void wireReports(asio::any_io_executor executor);

  // Global.configureSentryScope: the non-personal tags and app_info.
  static void configureScope();
  // Before the root screen: the ready flag, the scope, the escape hook and the
  // safe-mode report; true when the runner started in safe mode.
  static bool beforeRootScreen();
  // SystemThemeTag.install: the "system_dark" tag follows the platform's
  // brightness and is re-read on every resume. Once per process.
  static void installThemeTag(ui::Runtime& runtime);
  // The window whose navigator shows the unhandled-error feedback dialog;
  // null (the window is gone) shows none.
  static void setFeedbackWindow(ui::Runtime* runtime);
  // After the first frame: the store's health sink becomes ready, then the
  // native start-up reports.
  static void afterFirstFrame(bool safeMode);
  // After every applied global-data answer: the snapshot owner, the outbox
  // owner and the scope.
  static void syncAccount();

  // What init registers for errors that escape a page or a task: each becomes
  // an unhandled crash report that may prompt for feedback.
  static core::UnhandledErrors::Sink escapeSink(asio::any_io_executor executor);

  // Posts one envelope to the DSN's project; failures are dropped.
  static Task<void> deliver(diag::SentryDsn dsn, std::string envelope);

  // The app ends: what the set-up holds on the window, the runner's channels
  // and the error hooks is let go while they still exist.
  static void shutdown();

  static diag::ReleaseIdentity identity();
  static diag::DiagnosticLogs* logs();
  static void resetForTests();
};

}  // namespace zvk::app
