/*
 * Works out which filter options the node groups offer, which of them are selected after a restore
 * or a reload, and which rows pass. Options and selections are compared as the strings filterText
 * makes, so every path has to go through it for a number or a text to match. extractFilterOptions
 * yields the lists that the restore, the merge and applyFilters take as their options. Inputs are
 * untyped JSON, and a wrong type is mostly read as an absent value instead of raising an error.
 */
#include "screens/node/home/node_filter_model.h"

#include <unordered_set>

#include "core/util/text.h"
#include "core/util/unicode_lower.h"
#include "psox/node_search.h"
#include "shell/node_labels.h"

namespace zvk::screens::node {

namespace {

// Returns a reference into `map`, or to a shared null when the key is missing or `map` is no
// object. The caller must keep `map` alive while using it, so don't pass a temporary.
const Json& field(const Json& map, const char* key) {
  static const Json kNull;
  if (!map.is_object()) return kNull;
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

// First-seen order without duplicates.
class OptionList {
 public:
  // Appends to the caller's vector through a reference, so the vector has to outlive this object.
  explicit OptionList(std::vector<std::string>& out) : out_(out) {}
  void add(std::string value) {
    if (seen_.insert(value).second) out_.push_back(std::move(value));
  }

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

// Anything but a list gives an empty set; callers that must tell "no list" from "empty list" test
// the JSON themselves.
std::set<std::string> textEntries(const Json& list) {
  std::set<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (entry.is_null()) continue;
    std::string t = filterText(entry);
    if (!t.empty()) out.insert(std::move(t));
  }
  return out;
}

bool contains(const std::set<std::string>& set, const std::string& value) { return set.count(value) > 0; }

// `keyword` must already be in lower case. tagFilter and rateFilter may be true only when that
// selection exists, because the set is dereferenced without a check; hasPartialSelection
// guarantees it.
bool nodePasses(const ItemState& row, const std::string& keyword, const FilterSelections& sel, bool tagFilter,
                bool rateFilter) {
  const Json& node = nodeOf(row);
  if (!keyword.empty()) {
    const std::string text = row.searchableText.empty() ? psox::node_search::buildNodeSearchableText(node)
                                                        : row.searchableText;
    if (text.find(keyword) == std::string::npos) return false;
  }
  if (sel.onlyShowCollected && field(node, "is_collected") != true) return false;
  // A node without an image passes whatever countries are selected.
  if (sel.countries) {
    const std::string image = filterText(field(node, "image_url"));
    if (!image.empty() && !contains(*sel.countries, image)) return false;
  }
  // One selected tag is enough, and a node without tags passes. With {"IPLC"} selected, tags 4K
  // and IPLC pass while 4K alone fails.
  if (tagFilter) {
    const Json& tags = field(node, "tag_list");
    if (tags.is_array() && !tags.empty()) {
      bool any = false;
      for (const auto& tag : tags) any = any || (!tag.is_null() && contains(*sel.tags, filterText(tag)));
      if (!any) return false;
    }
  }
  // No node is spared here: each one gets a rate category, so an empty rate selection hides them
  // all.
  if (rateFilter && !contains(*sel.rates, shell::getRateCategory(field(node, "flow_calc_rate")))) return false;
  return true;
}

}  // namespace

const Json& nodeOf(const ItemState& row) {
  static const Json kEmpty = Json::object();
  return row.node ? *row.node : kEmpty;
}

std::string filterText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

FilterOptions extractFilterOptions(const std::vector<GroupState>& groups, const Json& countryDisplay) {
  FilterOptions out;
  OptionList categories(out.categories), countries(out.countries), tags(out.tags), rates(out.rates);
  for (const auto& group : groups) {
    // A null name offers no category, but an empty text does become an option.
    const Json& name = field(group.group, "name");
    if (!name.is_null()) categories.add(filterText(name));
  }
  for (const auto& group : groups) {
    for (const auto& row : group.items) {
      const Json& node = nodeOf(row);
      const std::string image = filterText(field(node, "image_url"));
      if (!image.empty()) {
        countries.add(image);
        // The last node that yields a name for an image sets it. The node's own country_name goes
        // before the display table, which is asked only for local flag codes.
        const std::string country = core::text::trim(filterText(field(node, "country_name")));
        if (!country.empty()) {
          out.countryFilterNames[image] = country;
        } else if (shell::isLocalFlagCode(image)) {
          const Json& known = field(countryDisplay, core::text::toLower(image).c_str());
          if (known.is_string()) out.countryFilterNames[image] = known.get<std::string>();
        }
      }
      const Json& tagList = field(node, "tag_list");
      if (tagList.is_array()) {
        for (const auto& tag : tagList) {
          if (tag.is_null()) continue;
          std::string t = filterText(tag);
          if (!t.empty()) tags.add(std::move(t));
        }
      }
      rates.add(shell::getRateCategory(field(node, "flow_calc_rate")));
    }
  }
  return out;
}

// Example with options A, B, C: saved {A} and snapshot {A, B} keep A, leave B out because it was
// known and not saved, and add C because the snapshot lacks it, giving {A, C}.
RestoredSelection restoreSavedSelection(const Json& savedValue, const Json& snapshotValue,
                                        const std::vector<std::string>& options) {
  const std::set<std::string> current(options.begin(), options.end());
  if (!savedValue.is_array()) return {current, std::nullopt};
  const std::set<std::string> saved = textEntries(savedValue);
  const std::set<std::string> snapshot = textEntries(snapshotValue);
  std::set<std::string> kept;
  for (const auto& option : current)
    if (contains(saved, option)) kept.insert(option);
  // Without a snapshot nothing can be told to be new, so only saved options stay. With no options
  // either, no snapshot is written, as an empty one would make every later option look new.
  if (!snapshotValue.is_array() && !current.empty()) return {kept, Json(options)};
  bool allSaved = !snapshot.empty();
  for (const auto& entry : snapshot) allSaved = allSaved && contains(saved, entry);
  if (allSaved) return {current, std::nullopt};
  // Options new since the snapshot start selected; the ones left out stay out.
  for (const auto& option : current)
    if (!contains(snapshot, option)) kept.insert(option);
  return {kept, std::nullopt};
}

// Compares counts, not members, so the selection is expected to be drawn from `options`.
bool hasPartialSelection(const Selection& selected, const std::vector<std::string>& options) {
  return selected && selected->size() < options.size();
}

std::vector<GroupState> applyFilters(const std::vector<GroupState>& groups, const std::string& keywordText,
                                     const FilterSelections& sel, const FilterOptions& options) {
  std::vector<GroupState> out;
  const std::string keyword = core::text::toLowerUnicode(keywordText);
  const bool tagFilter = hasPartialSelection(sel.tags, options.tags);
  const bool rateFilter = hasPartialSelection(sel.rates, options.rates);
  for (const auto& group : groups) {
    const std::string name = filterText(field(group.group, "name"));
    // An unnamed group is never dropped by category, even with nothing selected.
    if (sel.categories && !name.empty() && !contains(*sel.categories, name)) continue;
    GroupState shown{.group = group.group, .items = {}, .isFirst = false};
    for (const auto& row : group.items)
      if (nodePasses(row, keyword, sel, tagFilter, rateFilter)) shown.items.push_back(row);
    if (!shown.items.empty()) out.push_back(std::move(shown));
  }
  // Set after filtering, since the first input group may have been dropped.
  if (!out.empty()) out.front().isFirst = true;
  return out;
}

// Selected {A} of {A, B} over new options {A, B, C} gives {A, C}. A missing selection counts as
// zero entries: with no earlier options that equals "everything", otherwise just the new options
// are selected.
std::set<std::string> mergeSelection(const Selection& previous, const std::vector<std::string>& previousOptions,
                                     const std::vector<std::string>& newOptions) {
  const std::size_t prevCount = previous ? previous->size() : 0;
  if (prevCount == previousOptions.size()) return {newOptions.begin(), newOptions.end()};
  const std::set<std::string> before(previousOptions.begin(), previousOptions.end());
  std::set<std::string> out;
  for (const auto& option : newOptions)
    if ((previous && contains(*previous, option)) || !contains(before, option)) out.insert(option);
  return out;
}

}  // namespace zvk::screens::node
