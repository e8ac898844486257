/*
 * Holds the compiled-in Chinese and English texts and connects them to a message catalog. Table
 * entries are functions of a JSON argument array, so constant texts and texts with inserted values
 * are called in the same way. Loading a locale normalises its name, marks the matching table
 * initialised and makes that name the catalog's default, which later messages read. Objects built
 * on the same catalog share that default, so loading another locale through it switches them all.
 */
#include "ui/l10n/trans_localizations.h"

#include "ui/page/runtime.h"

namespace zvk::ui {

namespace {

// The returned function owns its copy of the text and ignores the arguments.
MessageFn fixed(std::string text) {
  return [text = std::move(text)](const Json&) { return text; };
}

std::string arg(const Json& args, std::size_t i) {
  // A missing argument becomes empty text, so the message still appears, with a gap.
  if (!args.is_array() || args.size() <= i) return {};
  // Strings are taken as they are because dump() would put quotes around them; the number 503
  // becomes "503".
  return args[i].is_string() ? args[i].get<std::string>() : args[i].dump();
}

long long count(const Json& args) {
  // A missing or non-numeric count is treated as 0 and so selects the zero form.
  if (!args.is_array() || args.empty() || !args[0].is_number()) return 0;
  return args[0].get<long long>();
}

}  // namespace

// The table is built on the first call and lives until the program ends, which keeps the returned
// reference valid for the catalog. The tests pin the number of entries, so adding one here means
// updating that count too.
const MessageTable& zhCnMessages() {
  static const MessageTable table = {
      {"linuxPortBusy",
       [](const Json& a) {
         return "本机端口 " + arg(a, 0) + " 已被占用，自动换端口也未成功。请关闭占用程序或在高级设置更换端口。";
       }},
      {"linuxCoreMissing", fixed("未找到代理核心，请重新安装客户端后再连接。")},
      {"linuxStartFailed", fixed("代理服务未能启动，请重新连接或检查高级设置。")},
      {"homeEmptyApiFailure", fixed("网络或接口异常，请重试")},
      {"homeEmptyApiCode", [](const Json& a) { return "接口请求失败（错误码 " + arg(a, 0) + "）"; }},
      {"homeEmptyLoginRequired", fixed("登录已失效，请重新登录")},
      {"homeEmptyPlanExpired", fixed("套餐已过期")},
      {"homeEmptyPermissionDenied", fixed("当前账号没有访问权限")},
      {"homeEmptyAccountRestricted", fixed("账号受限，暂不可用")},
      {"homeEmptyNoNodes", fixed("暂无可用节点")},
      {"homeEmptyNoAccount", fixed("暂无个人资料")},
      {"homeEmptyLoading", fixed("正在加载数据…")},
      {"homeEmptyLastUpdated", [](const Json& a) { return "上次成功更新时间：" + arg(a, 0); }},
      {"homeEmptyNeverUpdated", fixed("上次成功更新时间：暂无记录")},
      {"homeEmptyRetry", fixed("重试")},
      {"homeEmptyLogin", fixed("重新登录")},
      {"remainingEmailsMessage",
       [](const Json& a) {
         const std::string n = std::to_string(count(a));
         return plural(count(a), {.zero = "没有未读邮件", .one = "有" + n + " 封未读邮件", .other = "有" + n + " 封未读邮件"},
                       "zh_CN");
       }},
      {"common.brandNameEn", fixed("泽卡罗")},
      {"guidePage.experienceNow", fixed("立即体验")},
      {"common.network.exception", fixed("网络异常，请稍后重试")},
      // Asked for by the guide's start button and the tap hints.
      {"experience", fixed("立即体验")},
      {"tapOrClick", fixed("点击")},
  };
  return table;
}

// Names are matched exactly, table by table. "common.network.exception" has no entry here, so
// asking for it in en_US gives the caller's default text and not the Chinese entry.
const MessageTable& enUsMessages() {
  static const MessageTable table = {
      {"linuxPortBusy",
       [](const Json& a) {
         return "Local port " + arg(a, 0) +
                " is in use. The automatic retry also failed. Close the other app or change the port in Advanced "
                "Settings.";
       }},
      {"linuxCoreMissing", fixed("Proxy core missing. Reinstall the app and reconnect.")},
      {"linuxStartFailed", fixed("The proxy service could not start. Reconnect or check Advanced Settings.")},
      {"homeEmptyApiFailure", fixed("Network or service error. Please retry.")},
      {"homeEmptyApiCode", [](const Json& a) { return "Request failed (error " + arg(a, 0) + ")."; }},
      {"homeEmptyLoginRequired", fixed("Your session has ended. Please sign in again.")},
      {"homeEmptyPlanExpired", fixed("Your plan has expired.")},
      {"homeEmptyPermissionDenied", fixed("Your account does not have access.")},
      {"homeEmptyAccountRestricted", fixed("Your account is currently restricted.")},
      {"homeEmptyNoNodes", fixed("No nodes are available.")},
      {"homeEmptyNoAccount", fixed("No profile information is available.")},
      {"homeEmptyLoading", fixed("Loading data…")},
      {"homeEmptyLastUpdated", [](const Json& a) { return "Last successful update: " + arg(a, 0); }},
      {"homeEmptyNeverUpdated", fixed("Last successful update: unavailable")},
      {"homeEmptyRetry", fixed("Retry")},
      {"homeEmptyLogin", fixed("Sign in again")},
      {"remainingEmailsMessage",
       [](const Json& a) {
         const std::string n = std::to_string(count(a));
         // A count of 1 gives "There is 1 email left"; 2 has no form of its own and falls to
         // "There are 2 emails left".
         return plural(count(a),
                       {.zero = "There are no emails left", .one = "There is " + n + " email left",
                        .other = "There are " + n + " emails left"},
                       "en_US");
       }},
      {"brandNameEn", fixed("ZevkaroApp")},
      {"experienceNow", fixed("Experience now")},
      {"experience", fixed("Experience now")},
      {"tapOrClick", fixed("Click")},
  };
  return table;
}

// The comparison is exact, so a bare "en" gets the Chinese table. The catalog avoids this by
// passing the resolved name, "en_US".
const MessageTable& findGeneratedMessagesFor(const std::string& locale) {
  return locale == "en_US" ? enUsMessages() : zhCnMessages();
}

std::shared_ptr<MessageCatalog> makeMessageCatalog() {
  // A name added here also needs a branch in findGeneratedMessagesFor, or it would be served the
  // Chinese table.
  return std::make_shared<MessageCatalog>(std::vector<std::string>{"en_US", "zh_CN"});
}

// Both parameters are references, so the catalog and the name must stay alive until the task has
// finished.
Task<bool> initializeMessages(MessageCatalog& catalog, const std::string& localeName) {
  auto resolved = catalog.resolve(localeName);
  if (!resolved) co_return false;
  // The tables are compiled in: loading completes at once.
  catalog.registerFinder(findGeneratedMessagesFor);
  // The resolved name is marked, not the requested one: "en" marks "en_US", which is also what a
  // later lookup of "en" resolves to and checks.
  catalog.addLocale(*resolved);
  co_return true;
}

// Gives a usable object without running a coroutine. The catalog is filled before it is stored,
// because the member only allows const access. Only zh_CN is initialised, so asking this object
// for en_US yields the default text.
TransLocalizations::TransLocalizations()
    : catalog_([] {
        auto c = makeMessageCatalog();
        c->registerFinder(findGeneratedMessagesFor);
        c->addLocale("zh_CN");
        return c;
      }()) {}

// Returns a copy that shares the runtime's catalog. With a null runtime or nothing loaded, each
// call builds a fresh Chinese catalog.
TransLocalizations TransLocalizations::of(const Runtime* runtime) {
  if (runtime && runtime->localizations()) return *runtime->localizations();
  return TransLocalizations();
}

// The catalog and locale are taken by value, so the coroutine keeps them alive itself.
Task<TransLocalizations> TransLocalizations::load(std::shared_ptr<MessageCatalog> catalog, Locale locale) {
  // The region is replaced before the name is joined: "de" with "DD" becomes "de_DE".
  const std::string country = replaceDeprecatedRegionCode(locale.countryCode);
  std::string name = country.empty() ? replaceDeprecatedLanguageCode(locale.languageCode)
                                     : locale.languageCode + "_" + country;
  name = canonicalizedLocale(name);
  // The result is not checked. For "fr_FR" nothing is initialised, yet the name still becomes the
  // default, and lookups then show the callers' default texts.
  co_await initializeMessages(*catalog, name);
  catalog->setDefaultLocale(name);
  co_return TransLocalizations(catalog);
}

std::string TransLocalizations::message(const std::string& name, const std::string& defaultText, const Json& args,
                                        const std::string& locale) const {
  return catalog_->lookup(name, defaultText, args, locale);
}

std::string TransLocalizations::homeEmptyLastUpdated(const std::string& time) const {
  // The default text is built with the same time as the argument, so the value is shown even when
  // no entry is found.
  return message("homeEmptyLastUpdated", "上次成功更新时间：" + time, Json::array({time}));
}

std::string TransLocalizations::homeEmptyApiCode(long long code) const {
  return message("homeEmptyApiCode", "接口请求失败（错误码 " + std::to_string(code) + "）", Json::array({code}));
}

std::string TransLocalizations::remainingEmailsMessage(long long n) const {
  const std::string text = std::to_string(n);
  // The plural chosen here serves only as the default text; a table entry picks its own form again
  // from the count in the arguments.
  return message("remainingEmailsMessage",
                 plural(n, {.zero = "没有未读邮件", .one = "有" + text + " 封未读邮件", .other = "有" + text + " 封未读邮件"},
                        "zh_CN"),
                 Json::array({n}));
}

// The country plays no part: "zh" with "TW" is accepted, and its messages resolve to the zh_CN
// table.
bool TransLocalizationsDelegate::isSupported(const Locale& locale) const {
  const std::string language = replaceDeprecatedLanguageCode(locale.languageCode);
  return language == "en" || language == "zh";
}

}  // namespace zvk::ui
