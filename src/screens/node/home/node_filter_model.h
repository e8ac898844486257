// The node list's filters: the options each dimension takes from the node
// groups, the restore of a saved selection, the filter itself and the carry of
// a selection over a reload. Pure functions over rows; nothing here touches the
// settings or the global data.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::screens::node {

// One node row. `node` is shared by every copy of the row, so a latency or a
// favourite written through one is seen by all of them.
struct ItemState {
  std::shared_ptr<Json> node;
  std::string searchableText;
  bool isFirst = false;
  bool isLast = false;
};

// One node group: {group_id, name, description} of the API group and its rows.
struct GroupState {
  Json group = Json::object();
  std::vector<ItemState> items;
  bool isFirst = false;
};

// A selection of one dimension; nullopt is "never chosen" (no filtering).
using Selection = std::optional<std::set<std::string>>;

struct FilterOptions {
  std::vector<std::string> categories, countries, tags, rates;
  // A country option (the node's whole image_url) -> its display name.
  std::map<std::string, std::string> countryFilterNames;
};

struct FilterSelections {
  bool onlyShowCollected = false;
  Selection categories, countries, tags, rates;
};

// `countryDisplay`: lower-case country code -> display name (from the enumeration data).
FilterOptions extractFilterOptions(const std::vector<GroupState>& groups, const Json& countryDisplay);

// What restoring one dimension gives: the selection, and the snapshot to store
// when a saved selection had none (the current options then become it).
struct RestoredSelection {
  Selection selection;
  std::optional<Json> snapshotToWrite;
};
// `saved` and `snapshot` are the stored values as they are (any JSON).
RestoredSelection restoreSavedSelection(const Json& saved, const Json& snapshot,
                                        const std::vector<std::string>& options);

// Fewer entries selected than there are options; false when either is absent.
bool hasPartialSelection(const Selection& selected, const std::vector<std::string>& options);

// The groups with at least one passing row, holding only those rows (sharing
// their nodes); the first one returned has isFirst set.
std::vector<GroupState> applyFilters(const std::vector<GroupState>& groups, const std::string& keyword,
                                     const FilterSelections& selections, const FilterOptions& options);

// A selection carried over a reload: everything selected stays everything;
// otherwise what is kept plus what is new.
std::set<std::string> mergeSelection(const Selection& previous, const std::vector<std::string>& previousOptions,
                                     const std::vector<std::string>& newOptions);

// The row's node map, or an empty one (never a copy).
const Json& nodeOf(const ItemState& row);

// A JSON value as the filters compare it: texts as they are, null as "",
// anything else in its JSON form.
std::string filterText(const Json& value);

}  // namespace zvk::screens::node
