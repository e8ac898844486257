/*
 * Keeps a short queue of detection reports for the current owner and hands them to the send
 * operation one at a time. Entry points wrap their work in queued, which runs one task at a time,
 * and nearly all of it ends in drain: load the owner's queue, prune, send from the front, save,
 * then arm a timer for the next retry or expiry. Since the owner can change during any wait, it is
 * compared again before results are recorded. WindowsDiagnosticReports holds the process-wide
 * instance, creates it on first use and routes other reports past it.
 */
#include "diag/outbox/diagnostic_report_outbox.h"

#include <algorithm>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/crypto/digest.h"
#include "core/util/regex.h"
#include "diag/extra_sentry_features.h"

namespace zvk::diag {

namespace {

// Indexed by step_, which stops at 4, so the last wait repeats for all further refusals.
constexpr std::int64_t kBackoffMs[] = {60'000, 120'000, 240'000, 480'000, 900'000};

bool validRunId(const Json& value) {
  static const core::Regex re("^[0-9a-f]{32}$");
  return value.is_string() && re.search(value.get_ref<const std::string&>());
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). A three-byte Chinese
// character thus counts once.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

template <class List>
auto findId(List& list, const std::string& id) {
  return std::find_if(list.begin(), list.end(), [&id](const auto& entry) { return entry.first == id; });
}

}  // namespace

DiagnosticReportOutbox::DiagnosticReportOutbox(asio::any_io_executor executor, Operations operations)
    : executor_(std::move(executor)), ops_(std::move(operations)) {}

// Tasks still waiting for their turn and a wake that already fired hold their own copy of the
// flag, and return on false before touching the destroyed object.
DiagnosticReportOutbox::~DiagnosticReportOutbox() {
  *alive_ = false;
  wake_.cancel();
}

// Returns the key under which a report is queued and recognised as a duplicate. A missing field
// reads as null and fails its comparison, so incomplete reports yield nothing instead of throwing.
std::optional<std::string> DiagnosticReportOutbox::reportKey(const Json& report) {
  if (!report.is_object() || report.value("type", Json()) != "self_diagnose" ||
      report.value("reason", Json()) != "detection") {
    return std::nullopt;
  }
  const auto context = report.find("context");
  if (context == report.end() || !context->is_object()) return std::nullopt;
  if (context->value("schema", Json()) != "diag_v1" || context->value("platform", Json()) != "windows") {
    return std::nullopt;
  }
  const auto id = context->find("run_id");
  if (id == context->end() || !validRunId(*id)) return std::nullopt;
  return id->get<std::string>();
}

// The token only proves that somebody is signed in and is not hashed, so a renewed token keeps the
// same queue. User 42 hashes the text ["1001",42].
std::optional<std::string> DiagnosticReportOutbox::ownerId(std::int64_t userId, const std::string& token) {
  if (userId <= 0 || token.empty()) return std::nullopt;
  return core::crypto::toHex(core::crypto::sha256(Json::array({"1001", userId}).dump()));
}

std::int64_t DiagnosticReportOutbox::now() const {
  return ops_.clock ? ops_.clock() : core::Clock::current().wallMs();
}

// A time in the future counts as expired too, so entries don't linger after the clock is set back.
// An age of exactly kExpiryMs is already too old.
bool DiagnosticReportOutbox::expired(std::int64_t t) const {
  const auto n = now();
  return t > n || n - t >= kExpiryMs;
}

// New entries are appended, so erasing from the front drops the oldest. The result tells whether
// anything went, which lets drain save only after a change.
bool DiagnosticReportOutbox::prune() {
  const auto before = pending_.size() + delivered_.size();
  std::erase_if(pending_, [this](const auto& e) { return expired(e.second.created); });
  std::erase_if(delivered_, [this](const auto& e) { return expired(e.second); });
  while (pending_.size() > kLimit) pending_.erase(pending_.begin());
  while (delivered_.size() > kLimit) delivered_.erase(delivered_.begin());
  return pending_.size() + delivered_.size() != before;
}

Task<void> DiagnosticReportOutbox::persist() {
  Json delivered = Json::object();
  for (const auto& [id, t] : delivered_) delivered[id] = t;
  Json pending = Json::array();
  for (const auto& [id, entry] : pending_) pending.push_back(Json::array({entry.created, entry.report}));
  Json stored = {{"owner", loadedOwner_ ? Json(*loadedOwner_) : Json()}, {"delivered", delivered}, {"pending", pending}};
  // Invalid UTF-8 in a report is replaced while dumping; the strict handler would throw and the
  // queue would not be saved.
  co_await ops_.save(stored.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Task<void> DiagnosticReportOutbox::queued(std::function<Task<void>()> task) {
  // Copied before the wait, because the object may be gone when the turn comes. The turn is held
  // until this frame ends, which keeps tasks from overlapping.
  auto alive = alive_;
  auto turn = co_await chain_.acquire();
  if (!*alive) co_return;
  try {
    co_await task();
  } catch (...) {
    // A failed task ends; the chain goes on.
  }
}

Task<void> DiagnosticReportOutbox::loadForCurrentOwner() {
  const auto owner = ops_.owner();
  if (loaded_ && owner == loadedOwner_) co_return;
  std::optional<std::string> text;
  // The store is read for the first owner only. On a later change of owner text stays empty, so
  // the new owner starts with empty lists and the save below overwrites the former queue.
  if (!loaded_) text = co_await ops_.load();
  // If the owner changed during the load, loaded_ stays false and the next task reads the store
  // again.
  if (ops_.owner() != owner) co_return;
  loaded_ = true;
  loadedOwner_ = owner;
  pending_.clear();
  delivered_.clear();
  backoffUntil_.reset();
  step_ = 0;
  if (owner && text && codePoints(*text) <= kMaxStoredChars) {
    const Json stored = Json::parse(*text, nullptr, false);
    if (stored.is_object() && stored.value("owner", Json()) == *owner) {
      if (const auto d = stored.find("delivered"); d != stored.end() && d->is_object()) {
        for (const auto& [key, value] : d->items()) {
          if (delivered_.size() >= kLimit) break;
          if (validRunId(Json(key)) && value.is_number_integer()) delivered_.emplace_back(key, value.get<std::int64_t>());
        }
      }
      if (const auto p = stored.find("pending"); p != stored.end() && p->is_array()) {
        std::size_t taken = 0;
        for (const auto& element : *p) {
          if (!element.is_array()) continue;
          // Malformed arrays use up a place as well, so at most five arrays are examined; elements
          // of other types are skipped uncounted.
          if (taken++ >= kLimit) break;
          if (element.size() != 2 || !element[0].is_number_integer() || !element[1].is_object()) continue;
          const auto key = reportKey(element[1]);
          // Delivered ids were read first, so a report stored in both lists is not sent again.
          if (!key || findId(delivered_, *key) != delivered_.end() || findId(pending_, *key) != pending_.end()) continue;
          pending_.emplace_back(*key, Entry{element[0].get<std::int64_t>(), element[1]});
        }
      }
    }
  }
  prune();
  co_await persist();
}

void DiagnosticReportOutbox::schedule() {
  if (ops_.owner() != loadedOwner_ || pending_.empty()) return;
  // The front entry is the oldest and expires first. Offline, expiry is the one reason to wake;
  // online, an earlier retry wins: a report refused right after creation wakes after 60,000 ms,
  // not 24 hours.
  std::int64_t at = pending_.front().second.created + kExpiryMs;
  if (online_ && backoffUntil_ && *backoffUntil_ < at) at = *backoffUntil_;
  const auto delay = std::max<std::int64_t>(0, at - now());
  auto alive = alive_;
  wake_.arm(executor_, core::Clock::Ms(delay), [this, alive] {
    if (!*alive) return;
    core::spawnDetached(executor_, queued([this] { return drain(); }));
  });
}

Task<void> DiagnosticReportOutbox::drain() {
  wake_.cancel();
  co_await loadForCurrentOwner();
  if (loadedOwner_ != ops_.owner()) co_return;
  try {
    if (prune()) co_await persist();
    while (online_ && ops_.owner() == loadedOwner_ && !pending_.empty()) {
      if (backoffUntil_ && now() < *backoffUntil_) break;
      // A copy, not a reference: the entry is erased from pending_ below, and its id and creation
      // time are still needed afterwards.
      const auto [id, entry] = pending_.front();
      bool accepted = false;
      try {
        accepted = co_await ops_.send(entry.report);
      } catch (...) {
        accepted = false;
      }
      // The reply belongs to the former owner, so nothing is recorded under the new one, whatever
      // the service answered.
      if (ops_.owner() != loadedOwner_) co_return;
      if (!accepted) {
        // The wait is taken before the step rises: the first refusal waits 60,000 ms and leaves
        // step 1. The loop then ends, so reports behind the refused one wait too.
        backoffUntil_ = now() + kBackoffMs[step_];
        if (step_ < 4) ++step_;
        break;
      }
      backoffUntil_.reset();
      step_ = 0;
      if (auto it = findId(pending_, id); it != pending_.end()) pending_.erase(it);
      // Keeps the creation time, not the time of delivery, so the id is forgotten 24 hours after
      // the report was made.
      delivered_.emplace_back(id, entry.created);
      prune();
      co_await persist();
    }
  } catch (...) {
    // A failed save still leaves a wake for what remains in the queue; queued then swallows the
    // exception.
    schedule();
    throw;
  }
  schedule();
}

Task<void> DiagnosticReportOutbox::syncOwner() { co_await queued([this] { return drain(); }); }

Task<void> DiagnosticReportOutbox::networkChanged(bool online) {
  // Set at once, outside the chain, so a drain under way stops after its current send. The
  // back-off is reset inside the chain, where no drain can be using it.
  online_ = online;
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): queued holds it in its frame until the task ends
  std::function<Task<void>()> task = [this, online]() -> Task<void> {
    if (online) {
      step_ = 0;
      backoffUntil_.reset();
    }
    co_await drain();
  };
  co_await queued(std::move(task));
}

Task<void> DiagnosticReportOutbox::submit(Json report, std::string ownerId) {
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): queued holds it in its frame until the task ends
  std::function<Task<void>()> task = [this, report = std::move(report), ownerId = std::move(ownerId)]() -> Task<void> {
    if (ops_.owner() != ownerId) co_return;
    co_await loadForCurrentOwner();
    const auto id = reportKey(report);
    if (ops_.owner() == ownerId && loadedOwner_ == ownerId && id) {
      // Pruning first lets an expired delivered id go, so that it can't block a new report with
      // the same key.
      prune();
      if (findId(pending_, *id) == pending_.end() && findId(delivered_, *id) == delivered_.end()) {
        pending_.emplace_back(*id, Entry{now(), report});
        prune();
        // Saved before the send below, so the report is in the store while its delivery is still
        // open.
        co_await persist();
      }
    }
    co_await drain();
  };
  co_await queued(std::move(task));
}

std::vector<std::string> DiagnosticReportOutbox::pendingIds() const {
  std::vector<std::string> out;
  for (const auto& [id, entry] : pending_) out.push_back(id);
  return out;
}

std::vector<std::string> DiagnosticReportOutbox::deliveredIds() const {
  std::vector<std::string> out;
  for (const auto& [id, t] : delivered_) out.push_back(id);
  return out;
}

namespace {

struct Reports {
  WindowsDiagnosticReports::Wiring wiring;
  std::unique_ptr<DiagnosticReportOutbox> outbox;
  bool listening = false;
  bool synced = false;
  std::optional<std::string> lastOwner;
};

Reports& reports() {
  static Reports r;
  return r;
}

}  // namespace

void WindowsDiagnosticReports::wire(Wiring wiring) {
  auto& r = reports();
  r = Reports{};
  r.wiring = std::move(wiring);
}

DiagnosticReportOutbox* WindowsDiagnosticReports::outbox() {
  auto& r = reports();
  // Without a load operation or an executor the result is null, and callers have to check for it.
  if (!r.outbox && r.wiring.load && r.wiring.executor) {
    r.outbox = std::make_unique<DiagnosticReportOutbox>(
        r.wiring.executor, DiagnosticReportOutbox::Operations{r.wiring.load, r.wiring.save, r.wiring.owner,
                                                              r.wiring.send, nullptr});
  }
  return r.outbox.get();
}

void WindowsDiagnosticReports::sync() {
  try {
    auto& r = reports();
    auto* box = outbox();
    if (!box) return;
    if (!r.listening && r.wiring.listen) {
      r.listening = true;
      // The callback looks the outbox up when it runs instead of holding a pointer, since wire and
      // resetForTests destroy the instance.
      r.wiring.listen([executor = r.wiring.executor](bool online) {
        if (auto* b = outbox()) core::spawnDetached(executor, b->networkChanged(online));
      });
    }
    const auto owner = r.wiring.owner ? r.wiring.owner() : std::nullopt;
    // synced tells a first call with nobody signed in from a repeated one; lastOwner is empty in
    // both cases.
    if (r.synced && owner == r.lastOwner) return;
    r.synced = true;
    r.lastOwner = owner;
    core::spawnDetached(r.wiring.executor, box->syncOwner());
  } catch (...) {
  }
}

Task<void> WindowsDiagnosticReports::submit(Json report) {
  auto& r = reports();
  const auto owner = r.wiring.owner ? r.wiring.owner() : std::nullopt;
  if (!owner) co_return;
  sync();
  if (auto* box = outbox()) co_await box->submit(std::move(report), *owner);
}

Task<void> WindowsDiagnosticReports::sendReport(Json payload) {
  try {
    auto& r = reports();
    const std::string token = r.wiring.userToken ? r.wiring.userToken() : std::string();
    if (token.empty() || !payload.is_object()) co_return;
    ExtraSentryFeatures::diagnosis(payload);
    const auto commit = r.wiring.buildCommit ? r.wiring.buildCommit() : std::nullopt;
    if (commit && !commit->empty()) {
      for (const char* part : {"tags", "context"}) {
        Json& section = payload[part];
        // Indexing has just created a missing section as null, which becomes an object here. A
        // section of another type, such as a string, is left unstamped.
        if (section.is_null()) section = Json::object();
        if (section.is_object()) section["build_commit"] = *commit;
      }
    }
    if (payload.value("reason", Json()) == "detection") {
      co_await submit(std::move(payload));
    } else if (r.wiring.post) {
      co_await r.wiring.post(std::move(payload));
    }
  } catch (...) {
    // A report that cannot leave is dropped; the outbox keeps detections.
  }
}

void WindowsDiagnosticReports::resetForTests() { reports() = Reports{}; }

}  // namespace zvk::diag
