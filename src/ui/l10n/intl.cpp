/*
 * Turns locale names into a canonical form, matches them to the available tables and fetches
 * messages. A lookup resolves the requested name, or the default locale when none is given, then
 * needs both an initialised locale and a registered finder before it calls the entry with its
 * arguments. A miss at any of these steps gives the caller's default text, not an error. The name
 * helpers look only at length and characters, so they accept locales that do not exist.
 */
#include "ui/l10n/intl.h"

#include <algorithm>
#include <cctype>

namespace zvk::ui {

std::string replaceDeprecatedLanguageCode(const std::string& code) {
  static const std::map<std::string, std::string> table = {
      {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
  };
  auto it = table.find(code);
  return it == table.end() ? code : it->second;
}

std::string replaceDeprecatedRegionCode(const std::string& code) {
  static const std::map<std::string, std::string> table = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
  };
  auto it = table.find(code);
  return it == table.end() ? code : it->second;
}

std::string canonicalizedLocale(const std::string& name) {
  if (name == "C") return "en_ISO";
  // Two letters, a separator and a two-letter region need five characters; this also keeps the
  // indexing below in range.
  if (name.size() < 5) return name;
  if (name[2] != '-' && name[2] != '_') return name;
  std::string region = name.substr(3);
  // Only short regions are upper-cased: "zh-cn" becomes "zh_CN", while "zh-Hans" becomes "zh_Hans"
  // with its case kept.
  if (region.size() <= 3) {
    std::transform(region.begin(), region.end(), region.begin(), [](unsigned char c) { return std::toupper(c); });
  }
  return name.substr(0, 2) + "_" + region;
}

std::string shortLocale(const std::string& name) {
  if (name == "C") return "en";
  return name.size() < 2 ? name : name.substr(0, 2);
}

std::string plural(long long count, const PluralForms& f, const std::string& locale) {
  if (count == 0 && f.zero) return *f.zero;
  if (count == 1 && f.one) return *f.one;
  if (count == 2 && f.two) return *f.two;
  // Beyond the exact matches, English and Chinese both fall to "other"
  // (English "one" is exactly 1, taken above).
  (void)locale;
  return f.other;
}

std::optional<std::string> MessageCatalog::resolve(const std::string& name) const {
  auto has = [&](const std::string& n) { return std::find(available_.begin(), available_.end(), n) != available_.end(); };
  if (name.empty()) return std::nullopt;
  // The exact name is tried first, so "en-us" misses as written and then matches as "en_US".
  for (const std::string& candidate : {name, canonicalizedLocale(name), shortLocale(name)}) {
    if (has(candidate)) return candidate;
  }
  // The language alone matches the first table of that language ("en" -> "en_US").
  const std::string language = shortLocale(canonicalizedLocale(name));
  // List order decides here: "en_GB" takes the first available "en" locale, while "fr_FR" finds
  // nothing.
  for (const auto& a : available_) {
    if (shortLocale(a) == language) return a;
  }
  return std::nullopt;
}

void MessageCatalog::registerFinder(Finder finder) {
  if (!finder_) finder_ = std::move(finder);
}

std::string MessageCatalog::lookup(const std::string& name, const std::string& defaultText, const Json& args,
                                   const std::string& locale) const {
  auto resolved = resolve(locale.empty() ? defaultLocale_ : locale);
  if (!resolved || !finder_ || !initialised(*resolved)) return defaultText;
  // Held by reference, so the finder must return a table that outlives this call.
  const MessageTable& table = finder_(*resolved);
  auto it = table.find(name);
  // An entry with an empty function counts as missing, since calling it would throw.
  if (it == table.end() || !it->second) return defaultText;
  return it->second(args);
}

}  // namespace zvk::ui
