#include "api/global_data/data_update_policy.h"

#include <algorithm>

#include "appdata/app_data.h"
#include "core/async/clock.h"

namespace zvk::api {

const std::vector<std::pair<std::string, std::int64_t>>& DataUpdatePolicy::fields() {
  static const std::vector<std::pair<std::string, std::int64_t>> table = {
      {"app_title", 86400},          {"user_data", 0},           {"unread_message_data", 300},
      {"ui_visible_data", 600},      {"page_link_data", 3600},   {"app_version_data", 3600},
      {"enum_data", 86400},          {"enum_data_hot", 300},     {"app_image_text_data", 86400},
      {"product_group_list", 3600},  {"faq_group_list", 86400},  {"node_group_list", 60},
  };
  return table;
}

std::int64_t DataUpdatePolicy::nowSeconds() { return core::Clock::current().monotonicMs() / 1000; }

bool DataUpdatePolicy::needsUpdate(const std::string& field) {
  const auto& table = fields();
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == field; });
  const std::int64_t interval = entry == table.end() ? 0 : entry->second;
  if (interval == 0) return true;
  const auto last = lastUpdate_.find(field);
  if (last == lastUpdate_.end()) return true;
  return nowSeconds() > last->second + interval;
}

std::vector<std::string> DataUpdatePolicy::getFieldsToUpdate() {
  std::vector<std::string> out;
  for (const auto& [field, interval] : fields()) {
    if (needsUpdate(field)) out.push_back(field);
  }
  return out;
}

std::vector<std::string> DataUpdatePolicy::getFieldsToUpdateWithLocalCheck() {
  std::vector<std::string> out = getFieldsToUpdate();
  const auto raw = appdata::AppData::localData.find("apiRawData");
  if (raw == appdata::AppData::localData.end() || raw->is_null()) return out;
  const Json document = appdata::AppData::getApiBodyByRaw(*raw);
  if (!document.is_object()) return out;
  const auto data = document.find("data");
  if (data == document.end() || data->is_null() || !data->is_object()) return out;
  for (const auto& [field, interval] : fields()) {
    if (!data->contains(field) && std::find(out.begin(), out.end(), field) == out.end()) out.push_back(field);
  }
  return out;
}

void DataUpdatePolicy::markExpired() { lastUpdate_.erase("unread_message_data"); }

void DataUpdatePolicy::markExpiredByPermissionUpdate() {
  for (const char* field : {"unread_message_data", "ui_visible_data", "page_link_data", "app_image_text_data",
                            "product_group_list", "node_group_list"}) {
    lastUpdate_.erase(field);
  }
}

void DataUpdatePolicy::stamp(const std::string& field) { lastUpdate_[field] = nowSeconds(); }

}  // namespace zvk::api
