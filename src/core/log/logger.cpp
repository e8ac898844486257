#include "core/log/logger.h"

#include <cstdio>
#include <map>
#include <memory>

#include "core/util/datetime.h"

namespace zvk::core {

namespace {
// The logger cache and the mute flag are the facility's only state.
struct LoggerRegistry {
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
  bool muted = true;
  Logger::Observer observer;
};

LoggerRegistry& registry() {
  static LoggerRegistry instance;
  return instance;
}
}  // namespace

Logger& Logger::get(std::string_view tag) {
  auto& reg = registry();
  auto it = reg.loggers.find(tag);
  if (it == reg.loggers.end()) {
    it = reg.loggers.emplace(std::string(tag), std::make_unique<Logger>(std::string(tag), reg.muted)).first;
  }
  return *it->second;
}

bool Logger::log(std::string_view message) {
  auto& reg = registry();
  if (reg.observer) reg.observer(tag_, message);
  if (muted_) return false;
  const std::string line = Datetime::timeFormatted() + " [" + tag_ + "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return true;
}

void Logger::unmuteAll() {
  auto& reg = registry();
  for (auto& [tag, logger] : reg.loggers) logger->muted_ = reg.muted;
}

void Logger::setGlobalMute(bool muted) { registry().muted = muted; }

bool Logger::globalMute() { return registry().muted; }

Logger::Observer Logger::setObserver(Observer observer) {
  auto previous = std::move(registry().observer);
  registry().observer = std::move(observer);
  return previous;
}

}  // namespace zvk::core
