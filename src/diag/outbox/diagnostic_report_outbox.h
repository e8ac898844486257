// The troubleshooter's detection reports, queued per signed-in user in the
// store until the service accepts them: sent oldest first while online, with
// a back-off of 1, 2, 4, 8 and 15 minutes after a refusal, each delivered at
// most once and forgotten after 24 hours. Every operation runs as one task on
// a serial chain and re-checks the owner after each wait; none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/one_shot_timer.h"
#include "core/store/serial_queue.h"
#include "core/util/json.h"

namespace zvk::diag {

class DiagnosticReportOutbox {
 public:
  static constexpr std::size_t kMaxStoredChars = 64000;
  static constexpr std::size_t kLimit = 5;
  static constexpr std::int64_t kExpiryMs = 86'400'000;

  struct Operations {
    std::function<Task<std::optional<std::string>>()> load;
    std::function<Task<void>(std::string)> save;
    std::function<std::optional<std::string>()> owner;
    // True when the service accepted the report.
    std::function<Task<bool>(Json report)> send;
    // Wall-clock milliseconds; the process clock by default.
    std::function<std::int64_t()> clock;
  };

  DiagnosticReportOutbox(asio::any_io_executor executor, Operations operations);
  ~DiagnosticReportOutbox();

  Task<void> syncOwner();
  Task<void> networkChanged(bool online);
  Task<void> submit(Json report, std::string ownerId);

  // The run id of an acceptable detection report.
  static std::optional<std::string> reportKey(const Json& report);
  // Lower-case hex SHA-256 of ["1001",<user id>] for a signed-in user.
  static std::optional<std::string> ownerId(std::int64_t userId, const std::string& token);

  std::vector<std::string> pendingIds() const;
  std::vector<std::string> deliveredIds() const;
  bool online() const { return online_; }
  bool wakePending() const { return wake_.pending(); }
  // Back-off step (0 to 4).
  int backoffStep() const { return step_; }

 private:
  struct Entry {
    std::int64_t created = 0;
    Json report;
  };
  Task<void> queued(std::function<Task<void>()> task);
  Task<void> loadForCurrentOwner();
  Task<void> drain();
  Task<void> persist();
  bool prune();
  bool expired(std::int64_t t) const;
  void schedule();
  std::int64_t now() const;

  asio::any_io_executor executor_;
  Operations ops_;
  core::box::SerialQueue chain_;
  std::vector<std::pair<std::string, Entry>> pending_;
  std::vector<std::pair<std::string, std::int64_t>> delivered_;
  core::OneShotTimer wake_;
  std::optional<std::string> loadedOwner_;
  bool loaded_ = false;
  bool online_ = true;
  std::optional<std::int64_t> backoffUntil_;
  int step_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application's one outbox, on the store key
// "windows_diagnostic_report_outbox", fed by the connectivity changes.
class WindowsDiagnosticReports {
 public:
  static constexpr char kStoreKey[] = "windows_diagnostic_report_outbox";

  struct Wiring {
    asio::any_io_executor executor;
    // Null operations: no store is available.
    std::function<Task<std::optional<std::string>>()> load;
    std::function<Task<void>(std::string)> save;
    std::function<std::optional<std::string>()> owner;
    std::function<Task<bool>(Json report)> send;
    // Starts delivering connectivity changes (online or not) to the callback.
    std::function<void(std::function<void(bool online)>)> listen;
    // For sendReport: the sign-in token (empty: nobody), the build's commit,
    // and the immediate POST "/user/client-log" of other reports.
    std::function<std::string()> userToken;
    std::function<std::optional<std::string>()> buildCommit;
    std::function<Task<void>(Json report)> post;
  };
  static void wire(Wiring wiring);

  // The troubleshooter's way out for each of its reports: nothing while
  // nobody is signed in; else recorded as the last diagnosis of the snapshot,
  // stamped with "build_commit" (the last key of "tags" and "context") when
  // the build has one, and then a "detection" report is queued here, any
  // other posted at once. Never throws; the reply is not examined.
  static Task<void> sendReport(Json payload);

  static void sync();
  static Task<void> submit(Json report);
  static DiagnosticReportOutbox* outbox();
  static void resetForTests();
};

}  // namespace zvk::diag
