// The localisation library under the application's message tables: locale
// names and their canonical form, deprecated codes, locale resolution against
// the available tables, plural selection and message lookup with a default.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::ui {

struct Locale {
  std::string languageCode;
  std::string countryCode;
  // "zh_CN", or "en" without a country.
  std::string toString() const { return countryCode.empty() ? languageCode : languageCode + "_" + countryCode; }
};

// "in" -> "id", "iw" -> "he", "ji" -> "yi", "jw" -> "jv", "mo" -> "ro"; others unchanged.
std::string replaceDeprecatedLanguageCode(const std::string& code);
// "BU" -> "MM", "DD" -> "DE", "FX" -> "FR", "TP" -> "TL", "YD" -> "YE", "ZR" -> "CD".
std::string replaceDeprecatedRegionCode(const std::string& code);
// "en-us" -> "en_US", "zh_cn" -> "zh_CN", "en" -> "en", "C" -> "en_ISO".
std::string canonicalizedLocale(const std::string& name);
// The language part: "zh_CN" -> "zh".
std::string shortLocale(const std::string& name);

// The forms of a plural message; zero, one and two are taken for exactly that
// count when given, then the locale's plural rule picks one or other.
struct PluralForms {
  std::optional<std::string> zero, one, two, few, many;
  std::string other;
};
std::string plural(long long count, const PluralForms& forms, const std::string& locale);

// A message table: name -> the text for the message's arguments.
using MessageFn = std::function<std::string(const Json& args)>;
using MessageTable = std::map<std::string, MessageFn>;

// The tables that have been initialised, the table finder, and the default locale.
class MessageCatalog {
 public:
  using Finder = std::function<const MessageTable&(const std::string& locale)>;

  explicit MessageCatalog(std::vector<std::string> available) : available_(std::move(available)) {}

  // The available locale that a name resolves to: itself, its canonical form,
  // its language alone, or the first available locale of that language.
  std::optional<std::string> resolve(const std::string& name) const;

  // Registers the table finder once; later calls keep the first.
  void registerFinder(Finder finder);
  bool hasFinder() const { return static_cast<bool>(finder_); }
  void addLocale(const std::string& resolved) { initialised_.insert(resolved); }
  bool initialised(const std::string& resolved) const { return initialised_.count(resolved) > 0; }

  const std::string& defaultLocale() const { return defaultLocale_; }
  void setDefaultLocale(std::string name) { defaultLocale_ = std::move(name); }

  // The message of that name in the locale (the default locale when empty), or
  // the default text when the locale has no table or the table has no entry.
  std::string lookup(const std::string& name, const std::string& defaultText, const Json& args = Json::array(),
                     const std::string& locale = {}) const;

 private:
  std::vector<std::string> available_;
  std::set<std::string> initialised_;
  Finder finder_;
  std::string defaultLocale_ = "zh_CN";
};

}  // namespace zvk::ui
