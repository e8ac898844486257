#include "screens/node/log/node_log_page.h"

#include <algorithm>

#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/text.h"

namespace zvk::screens {

using namespace ui;

namespace {

std::shared_ptr<const std::vector<std::string>> noLines() {
  return std::make_shared<const std::vector<std::string>>();
}

// The list emptied: the next canvas is a new one and starts at the end.
LogState emptied(LogState s) {
  s.lines = noLines();
  s.dropped = 0;
  s.scroll = ScrollController::make();
  return s;
}

}  // namespace

void LogFeed::enqueue(std::vector<std::string> lines) {
  for (auto& line : lines) pending.push_back(std::move(line));
  while (pending.size() > kMaxPending) pending.pop_front();
}

std::vector<std::string> LogFeed::take() {
  const auto n = std::min(pending.size(), kBatch);
  std::vector<std::string> batch(std::make_move_iterator(pending.begin()),
                                 std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(n)));
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
  return batch;
}

void LogFeed::stop() {
  shell::BrightnessObserver::unregister(brightness);
  brightness.reset();
  stream.reset();
  flushTimer.cancel();
  restartTimer.cancel();
  watchdog.cancel();
  pending.clear();
}

std::string NodeLogPage::normalizeLevel(const Json& level) {
  const std::string lower = level.is_string() ? core::text::toLower(level.get<std::string>()) : "warn";
  return lower == "info" || lower == "debug" ? lower : "warn";
}

std::string NodeLogPage::shownLevel(const LogState& state) {
  return state.level.empty() ? "warn" : core::text::toLower(state.level);
}

std::vector<std::string> NodeLogPage::splitLines(const std::string& event, std::size_t limit) {
  // From the end, so that a flood costs only the lines kept.
  std::vector<std::string> out;
  std::size_t end = event.size();
  while (out.size() < limit && end > 0) {
    const auto feed = event.rfind('\n', end - 1);
    const std::size_t from = feed == std::string::npos ? 0 : feed + 1;
    if (end > from) out.emplace_back(event, from, end - from);
    if (feed == std::string::npos) break;
    end = feed;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

LogState NodeLogPage::initState() {
  LogState s;
  try {
    s.enabled = core::Settings::getNode("nodeLogEnabled") == true;
    const Json level = core::Settings::getNode("nodeLogLevel");
    if (level.is_string()) s.level = level.get<std::string>();
  } catch (const std::exception&) {
    // No settings yet: the display off, "debug".
  }
  return s;
}

std::shared_ptr<const PageDef<LogState>> NodeLogPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<LogState>>();
    def->initState = [](const Json&) { return initState(); };
    def->reducer
        .on(LogAction::setEnabled,
            [](LogState s, bool on) {
              s.enabled = on;
              return emptied(std::move(s));
            })
        .on(LogAction::setLevel,
            [](LogState s, const std::string& level) {
              s.level = normalizeLevel(level);
              return emptied(std::move(s));
            })
        .on(LogAction::appendLogs,
            [](LogState s, const std::vector<std::string>& batch) {
              // Lines that arrive while paused are lost.
              if (s.paused) return s;
              const auto& old = *s.lines;
              const std::size_t total = old.size() + batch.size();
              const std::size_t drop = total > LogState::kMaxLines ? total - LogState::kMaxLines : 0;
              std::vector<std::string> next;
              next.reserve(total - drop);
              for (std::size_t i = std::min(drop, old.size()); i < old.size(); ++i) next.push_back(old[i]);
              // A batch longer than the whole list keeps its newest lines.
              const std::size_t skip = drop > old.size() ? drop - old.size() : 0;
              next.insert(next.end(), batch.begin() + static_cast<std::ptrdiff_t>(skip), batch.end());
              s.lines = std::make_shared<const std::vector<std::string>>(std::move(next));
              s.dropped += std::min(drop, old.size());
              return s;
            })
        .on(LogAction::clearLogs, [](LogState s) { return emptied(std::move(s)); })
        .on(LogAction::togglePause,
            [](LogState s) {
              s.paused = !s.paused;
              return s;
            })
        // A reduced action repaints the page: the look after a brightness change.
        .on(LogAction::updateUi, [](LogState s) { return s; });
    addLogEffects(*def);
    def->view = [](const LogState& s, const LogCtx& ctx, ViewService<LogState>&) { return buildLogView(s, ctx); };
    return def;
  }();
  return d;
}

PagePtr NodeLogPage::make(const Json& params) { return pageFactory<LogState>(def())(params); }

}  // namespace zvk::screens
