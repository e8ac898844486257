// The application's localised messages: the zh_CN and en_US tables and the
// lookups that fall back to the caller's default text. zh_CN is the default.
#pragma once

#include <memory>
#include <string>

#include "core/async/async.h"
#include "ui/l10n/intl.h"

namespace zvk::ui {

class Runtime;

// "zh_CN" and "en_US".
const MessageTable& zhCnMessages();
const MessageTable& enUsMessages();
// "en_US" -> the en_US table; any other name -> the zh_CN table.
const MessageTable& findGeneratedMessagesFor(const std::string& locale);
// Resolves the name against the available tables and initialises it; false when none matches.
Task<bool> initializeMessages(MessageCatalog& catalog, const std::string& localeName);
// A catalog of the two tables, nothing initialised yet.
std::shared_ptr<MessageCatalog> makeMessageCatalog();

class TransLocalizations {
 public:
  // The zh_CN tables.
  TransLocalizations();
  explicit TransLocalizations(std::shared_ptr<const MessageCatalog> catalog) : catalog_(std::move(catalog)) {}

  // The localisations of the runtime's window; zh_CN tables when none were loaded.
  static TransLocalizations of(const Runtime* runtime);
  // Initialises the locale's table, makes it the default locale and gives the lookups.
  static Task<TransLocalizations> load(std::shared_ptr<MessageCatalog> catalog, Locale locale);

  // The message of that name in the current locale, else the default text.
  std::string message(const std::string& name, const std::string& defaultText, const Json& args = Json::array(),
                      const std::string& locale = {}) const;

  std::string homeEmptyLastUpdated(const std::string& time) const;
  std::string homeEmptyApiCode(long long code) const;
  std::string remainingEmailsMessage(long long count) const;

  const std::string& locale() const { return catalog_->defaultLocale(); }

 private:
  std::shared_ptr<const MessageCatalog> catalog_;
};

class TransLocalizationsDelegate {
 public:
  explicit TransLocalizationsDelegate(std::shared_ptr<MessageCatalog> catalog) : catalog_(std::move(catalog)) {}
  // English and Chinese, after replacing deprecated language codes.
  bool isSupported(const Locale& locale) const;
  Task<TransLocalizations> load(const Locale& locale) const { return TransLocalizations::load(catalog_, locale); }
  bool shouldReload(const TransLocalizationsDelegate&) const { return false; }

 private:
  std::shared_ptr<MessageCatalog> catalog_;
};

}  // namespace zvk::ui
