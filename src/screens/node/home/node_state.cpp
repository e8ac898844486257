#include "screens/node/home/node_state.h"

#include "api/global_data/network.h"
#include "appdata/app_data.h"
#include "psox/android_antiblock.h"
#include "psox/node_search.h"
#include "shell/node_labels.h"

namespace zvk::screens::node {

namespace {

std::string addressOf(const Json& node) {
  auto it = node.find("server_ip");
  if (it == node.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The cached latency, or null; a node never given one is left without the key.
void takeCachedDelay(Json& node) {
  const auto result = api::Network::getLastPingResult(addressOf(node), psox::AndroidAntiblock::probePort(node));
  if (result) node["delay"] = *result;
  else if (node.contains("delay")) node["delay"] = nullptr;
}

// One row per node map of each group; anything else in the list is skipped.
std::vector<GroupState> readGroups(const Json& groups, std::int64_t selectedId, bool& found) {
  std::vector<GroupState> out;
  if (!groups.is_array()) return out;
  for (const auto& group : groups) {
    if (!group.is_object()) continue;
    GroupState state;
    for (const char* key : {"group_id", "name", "description"}) {
      auto it = group.find(key);
      state.group[key] = it != group.end() ? *it : Json();
    }
    auto list = group.find("node_list");
    if (list != group.end() && list->is_array()) {
      for (const auto& node : *list) {
        if (!node.is_object()) continue;
        auto shared = std::make_shared<Json>(node);
        takeCachedDelay(*shared);
        ItemState row{.node = shared,
                      .searchableText = psox::node_search::buildNodeSearchableText(node)};
        if (selectedId > 0 && !found && shell::nodeIdOf(node) == selectedId) {
          found = true;
          appdata::AppData::selectNode(node);
        }
        state.items.push_back(std::move(row));
      }
    }
    out.push_back(std::move(state));
  }
  return out;
}

Selection restoreOne(const SettingsReader& settings, const FilterKeys& keys, const std::vector<std::string>& options,
                     std::vector<std::pair<std::string, Json>>& writes) {
  auto restored = restoreSavedSelection(settings(keys.selected), settings(keys.snapshot), options);
  if (restored.snapshotToWrite) writes.emplace_back(keys.snapshot, std::move(*restored.snapshotToWrite));
  return restored.selection;
}

}  // namespace

int NodeState::visibleNodeCount() const {
  int n = 0;
  for (const auto& g : filteredGroups) n += static_cast<int>(g.items.size());
  return n;
}

int NodeState::totalNodeCount() const {
  int n = 0;
  for (const auto& g : groupList) n += static_cast<int>(g.items.size());
  return n;
}

bool NodeState::hasStructuredFilter() const {
  return selections.onlyShowCollected || hasPartialSelection(selections.categories, options.categories) ||
         hasPartialSelection(selections.countries, options.countries) ||
         hasPartialSelection(selections.tags, options.tags) || hasPartialSelection(selections.rates, options.rates);
}

NodeStateBuild buildNodeState(const Json& groups, const SettingsReader& settings) {
  NodeStateBuild build;
  NodeState& s = build.state;
  const std::int64_t selectedId = shell::nodeIdOf(appdata::AppData::selectedNode());
  bool found = false;
  s.groupList = readGroups(groups, selectedId, found);
  if (selectedId > 0 && !found) {
    appdata::AppData::selectNode(Json::object());
    build.selectionCleared = true;
  }
  s.options = extractFilterOptions(s.groupList, shell::buildCountryCodeDisplayMapFromEnum(appdata::AppData::enumData));
  const Json keyword = settings(kKeywordKey);
  s.searchKeyword = keyword.is_null() ? std::string() : filterText(keyword);
  s.selections.onlyShowCollected = settings(kOnlyCollectedKey) == true;
  s.selections.categories = restoreOne(settings, kCategoryKeys, s.options.categories, build.settingWrites);
  s.selections.countries = restoreOne(settings, kCountryKeys, s.options.countries, build.settingWrites);
  s.selections.tags = restoreOne(settings, kTagKeys, s.options.tags, build.settingWrites);
  s.selections.rates = restoreOne(settings, kRateKeys, s.options.rates, build.settingWrites);
  s.searchController = ui::TextController::make(s.searchKeyword);
  refilter(s);
  return build;
}

NodeStateBuild rebuildNodeState(const NodeState& old, const Json& groups, const SettingsReader& settings) {
  NodeStateBuild build = buildNodeState(groups, settings);
  NodeState& s = build.state;
  s.searchKeyword = old.searchKeyword;
  s.searchController = old.searchController ? old.searchController : s.searchController;
  s.selections.onlyShowCollected = old.selections.onlyShowCollected;
  s.selections.categories = mergeSelection(old.selections.categories, old.options.categories, s.options.categories);
  s.selections.countries = mergeSelection(old.selections.countries, old.options.countries, s.options.countries);
  s.selections.tags = mergeSelection(old.selections.tags, old.options.tags, s.options.tags);
  s.selections.rates = mergeSelection(old.selections.rates, old.options.rates, s.options.rates);
  refilter(s);
  return build;
}

void refilter(NodeState& s) {
  s.filteredGroups = applyFilters(s.groupList, s.searchKeyword, s.selections, s.options);
  s.flatList = computeFlatList(s.filteredGroups);
}

std::vector<FlatRow> computeFlatList(const std::vector<GroupState>& groups) {
  std::vector<FlatRow> out;
  for (const auto& group : groups) {
    out.emplace_back(GroupHeaderState{group.group, group.isFirst});
    const std::size_t n = group.items.size();
    for (std::size_t j = 0; j < n; ++j) {
      ItemState row = group.items[j];
      row.isFirst = j == 0;
      row.isLast = j + 1 == n;
      out.emplace_back(std::move(row));
    }
  }
  return out;
}

void writeNodeField(const ItemState& row, const std::string& key, Json value) {
  if (!row.node) return;
  const std::int64_t id = shell::nodeIdOf(*row.node);
  (*row.node)[key] = value;
  if (id <= 0 || !appdata::AppData::nodeGroupList.is_array()) return;
  for (auto& group : appdata::AppData::nodeGroupList) {
    if (!group.is_object()) continue;
    auto list = group.find("node_list");
    if (list == group.end() || !list->is_array()) continue;
    for (auto& node : *list)
      if (node.is_object() && shell::nodeIdOf(node) == id) node[key] = value;
  }
  if (!appdata::AppData::localData.is_object()) return;
  auto selected = appdata::AppData::localData.find("selectedNode");
  if (selected != appdata::AppData::localData.end() && selected->is_object() && shell::nodeIdOf(*selected) == id)
    (*selected)[key] = std::move(value);
}

}  // namespace zvk::screens::node
