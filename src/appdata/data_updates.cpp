/*
 * Forwards each request to the function installed for it and falls back to false or to doing
 * nothing where none is set. One set of functions serves the whole process, and install replaces
 * all of them at once.
 */
#include "appdata/data_updates.h"

#include <utility>

namespace zvk::appdata {

namespace {

DataUpdates::Seams& seams() {
  static DataUpdates::Seams s;
  return s;
}

}  // namespace

void DataUpdates::install(Seams next) { seams() = std::move(next); }

Task<bool> DataUpdates::update(bool isInit, DataUpdateRequest request) {
  // Copied: the seams may be replaced while the update runs.
  const auto target = seams().update;
  if (!target) co_return false;
  co_return co_await target(isInit, std::move(request));
}

bool DataUpdates::apply(const Json& raw) { return seams().apply ? seams().apply(raw) : false; }

Task<void> DataUpdates::saveSettings() {
  const auto target = seams().saveSettings;
  if (target) co_await target();
}

Task<void> DataUpdates::saveSettingsData() {
  const auto target = seams().saveSettingsData;
  if (target) co_await target();
}

}  // namespace zvk::appdata
