// Rule import: a preset list the service names, a link the user types (both
// downloaded as one new rule set, off, at the end) and a local file, added to
// the list or replacing it.
#include <algorithm>
#include <map>

#include "api/request/http_client.h"
#include "api/request/url.h"
#include "core/async/clock.h"
#include "core/fs/file_system.h"
#include "core/log/logger.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "runner/plugins.h"
#include "screens/node/rules/rule_import.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;

namespace {

// Address -> wall-clock ms of its last successful import, for the whole
// program: a rule list imported a moment ago is not fetched again, however
// often the page was opened since.
std::map<std::string, std::int64_t>& recentImports() {
  // Built on first use and kept in memory until the program ends. The keys are full addresses, as
  // downloadAndImport resolves a relative one before it looks here.
  static std::map<std::string, std::int64_t> recent;
  return recent;
}

core::Logger& log() { return core::Logger::get("/node/rules/effect"); }

// The cut counts UTF-16 units, not bytes, so a log excerpt does not end inside a UTF-8 sequence of
// a Chinese character.
std::string firstChars(const std::string& text, std::size_t n) {
  return std::string(core::text::utf16Prefix(text, n));
}

// What the sheet must remember between rebuilds. The builder and the handlers share one instance
// through a shared_ptr; values kept inside importSheet itself would be lost each time it runs
// again. Closing the link section changes linkOpen alone, so the typed link and the action are
// still there when it is opened again.
struct ImportSheet {
  std::shared_ptr<TextController> link = TextController::make();
  std::string action = "PROXY_DEFAULT";
  bool linkOpen = false;
};

// Chips are laid out in two passes: first the three known groups in fixed order, then the unknown
// groups in the order in which they first occur. A tap closes the sheet with the whole preset as
// its answer, which downloadAndImport then reads.
Element presetChips(const shell::Look& look, const BuilderContext& ctx, const Json& presets) {
  struct Group {
    std::string key, heading;
    Color color;
  };
  const Group fixed[] = {{"proxy", "🟠 走代理", tone::proxy}, {"direct", "🟢 直连", tone::direct},
                         {"reject", "🔴 拦截", tone::rejectSoft}};
  // chipOf captures by reference and is used within this call alone. The tap handler inside it
  // outlives the call and so takes its own copies of the context and the preset.
  auto chipOf = [&](const Json& p, Color color) {
    return chip(core::field::text(p, "name"), [ctx, p] { ctx.close(p); },
                {.color = color, .selected = true})
        .withKey("preset_" + core::field::text(p, "name"));
  };
  Elements out{text("预设规则（点击标签导入）", {.size = 13, .weight = 600, .color = look.bodyLarge})};
  for (const auto& g : fixed) {
    Elements chips;
    for (const auto& p : presets) {
      if (presetGroup(p) == g.key) chips.push_back(chipOf(p, g.color));
    }
    // A group without presets gets neither a heading nor an empty line of chips.
    if (chips.empty()) continue;
    out.push_back(text(g.heading, {.size = 12, .color = g.color}));
    out.push_back(wrap(std::move(chips), 8, 8));
  }
  // Groups "ads", "proxy", "ads" leave a single "ads" here, and both of its presets land in one
  // block. These groups have no heading and take the proxy colour.
  std::vector<std::string> extra;
  for (const auto& p : presets) {
    const std::string g = presetGroup(p);
    if (g != "proxy" && g != "direct" && g != "reject" && std::find(extra.begin(), extra.end(), g) == extra.end()) {
      extra.push_back(g);
    }
  }
  for (const auto& g : extra) {
    Elements chips;
    for (const auto& p : presets) {
      if (presetGroup(p) == g) chips.push_back(chipOf(p, tone::proxy));
    }
    out.push_back(wrap(std::move(chips), 8, 8));
  }
  return column(std::move(out), {.cross = Align::start, .gap = 8});
}

// Closes with one of three answers: a preset entry, an object with name, url and action for a
// typed link, or one with source "local". onTapImportPreset tells them apart by the source field,
// so a new kind of answer has to be handled there too.
Element importSheet(const BuilderContext& ctx, const std::shared_ptr<ImportSheet>& s, const Json& presets) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  // Checked anew on each rebuild, and the text field asks for one after an edit; this is how the
  // hint and the import button keep up with the typing.
  const std::string link = core::text::trimUnicode(s->link->text());
  const bool valid = isValidImportLink(link);
  Elements body{text("导入规则", {.size = 17, .weight = 700, .color = look.bodyLarge}),
                text(presets.empty() ? "输入第三方规则链接导入" : "选择预设模板或输入第三方规则链接",
                     {.size = 12, .color = look.mutedGrey})};
  if (!s->linkOpen) {
    body.push_back(row({icon("link", 16, tone::proxy), expanded(text("从链接导入规则...", {.size = 14, .color = look.bodyLarge})),
                        icon("forward", 16, look.mutedGrey)},
                       {.gap = 8})
                       .onTap([ctx, s] {
                         // The flag has to change before the rebuild, as the builder reads it to
                         // choose between the closed row and the open section.
                         s->linkOpen = true;
                         ctx.rebuild();
                       })
                       .withKey("import_link_open"));
  } else {
    // An empty field is not marked as wrong and keeps the hint about formats, though the import
    // button has no action yet.
    const bool bad = !link.empty() && !valid;
    // The starting values are those of PROXY_DEFAULT, so just the other two actions need a branch.
    // Each branch is one statement joined by commas; splitting it at a comma without adding braces
    // would make the later assignments unconditional.
    Color actionColor = tone::proxy;
    std::string actionLabel = "走代理", actionIcon = "network";
    if (s->action == "DIRECT") actionColor = tone::direct, actionLabel = "直连", actionIcon = "arrow_forward";
    if (s->action == "REJECT") actionColor = tone::reject, actionLabel = "拦截", actionIcon = "block";
    body.push_back(row({expanded(text("从链接导入", {.size = 14, .weight = 600, .color = look.bodyLarge})),
                        iconButton("close",
                                   [ctx, s] {
                                     s->linkOpen = false;
                                     ctx.rebuild();
                                   },
                                   16, look.mutedGrey, "收起")}));
    body.push_back(container({.padding = Insets::symmetric(10, 0), .border = Border{look.divider, 1}, .radius = Corners::all(8)},
                             textField(s->link, {.hint = "https://example.com/rules/proxy.txt", .frame = false},
                                       [ctx](const std::string&) { ctx.rebuild(); })
                                 .withKey("import_link")));
    body.push_back(text(bad ? "请输入有效的 http / https 链接" : "支持 Clash / Surge / 通用规则格式（每行 TYPE,VALUE）",
                        {.size = 11, .color = bad ? tone::reject : look.mutedGrey})
                       .withKey("import_link_hint"));
    // One button steps through the three actions instead of opening a menu: PROXY_DEFAULT, REJECT,
    // DIRECT and back to PROXY_DEFAULT. An invalid link leaves the import button beside it with an
    // empty function.
    body.push_back(row({button(row({icon(actionIcon, 14, actionColor), text(actionLabel, {.size = 13, .color = actionColor})},
                                   {.gap = 4, .shrinkWrap = true}),
                               [ctx, s] {
                                 s->action = s->action == "PROXY_DEFAULT" ? "REJECT" : s->action == "REJECT" ? "DIRECT"
                                                                                                            : "PROXY_DEFAULT";
                                 ctx.rebuild();
                               },
                               {.variant = ButtonStyle::Variant::outlined, .border = Border{actionColor, 1}, .radius = 16,
                                .height = 32, .padding = Insets::symmetric(10, 0)})
                            .withKey("import_link_action"),
                        expanded(shell::StaticWidget::gradientCupertinoButton(
                                     "导入", {.height = 36,
                                              .onPressed = valid ? std::function<void()>([ctx, s] {
                                                // The text is taken from the controller at the
                                                // moment of the tap and trimmed just as for the
                                                // check above.
                                                std::string url = core::text::trimUnicode(s->link->text());
                                                // This adds the same scheme that isValidImportLink
                                                // assumed when it accepted the link: "a.b/list.txt"
                                                // is checked and sent on as https. The two must stay
                                                // alike, or an address other than the checked one
                                                // would be fetched.
                                                if (!url.starts_with("http://") && !url.starts_with("https://")) url = "https://" + url;
                                                // A typed link has no name of its own, so the rule
                                                // set is named after the local time. That is exact
                                                // to the minute, and two links imported in the same
                                                // minute can share a name; their generated ids tell
                                                // them apart.
                                                ctx.close(Json{{"name", "链接导入" + localTimeText("%y%m%d%H%M")},
                                                               {"url", url},
                                                               {"action", s->action}});
                                              })
                                                             : std::function<void()>()})
                                     .withKey("import_link_go"))},
                       {.gap = 10}));
  }
  body.push_back(row({icon("folder", 16, tone::proxy), expanded(text("从本地文件导入规则...", {.size = 14, .color = look.bodyLarge})),
                      icon("forward", 16, look.mutedGrey)},
                     {.gap = 8})
                     .onTap([ctx] { ctx.close(Json{{"source", "local"}}); })
                     .withKey("import_local"));
  if (!presets.empty()) body.push_back(presetChips(look, ctx, presets));
  return container({.padding = Insets{20, 18, 20, 24}, .fill = look.dialogBackground, .radius = Corners::top(12)},
                   scroll(column(std::move(body), {.cross = Align::stretch, .gap = 12})))
      .withKey("import_sheet");
}

// Declared ahead because onTapImportPreset hands over to it when the sheet's answer is the local
// file.
Task<void> importLocal(RulesCtx ctx);

// Turns a preset or a typed link into one stored RULE_SET. The entry is taken by value, so it
// lives in the coroutine's frame across the waits. Nothing is written to the store until the
// download has given at least one condition.
Task<void> downloadAndImport(RulesCtx ctx, Json entry) {
  std::string url = core::field::text(entry, "url");
  const std::string name = core::field::text(entry, "name");
  // Presets may name a path relative to the page links' base; typed links already carry their
  // scheme. Resolving comes first because the checks below and the table of recent imports work on
  // the full address.
  if (!url.starts_with("http://") && !url.starts_with("https://")) url = shell::Tools::resolvePageLinkUrl(url);
  if (url.empty()) {
    shell::Tools::showToast("下载地址为空");
    co_return;
  }
  // Only the web is fetched: a preset or link of another kind never leaves the client.
  if (!api::Url::parse(url)) {
    log().log("导入规则集失败: 不是 http / https 地址: " + url);
    shell::Tools::showToast("导入失败: 仅支持 http / https 链接");
    co_return;
  }
  // The reference may be kept across the waits below, as the map is static.
  auto& recent = recentImports();
  const std::int64_t now = core::Clock::current().wallMs();
  // Whole seconds are compared: an import 59,999 ms ago counts as 59 and is refused, one 60,000 ms
  // ago counts as 60 and passes.
  if (auto it = recent.find(url); it != recent.end() && (now - it->second) / 1000 < 60) {
    shell::Tools::showToast("此规则集刚刚已经导入过");
    co_return;
  }
  shell::Tools::showToast("正在下载规则「" + name + "」...");
  std::string failure;
  try {
    log().log("导入规则集: " + url);
    api::HttpClientOptions options;
    options.connectTimeoutMs = kRuleDownloadTimeoutMs;
    options.receiveTimeoutMs = kRuleDownloadTimeoutMs;
    options.maxBodyBytes = kRuleDownloadMaxBytes;
    api::HttpClient client(options);
    api::HttpResponse response = co_await client.request("GET", url);
    // The body is made valid UTF-8 before anything else reads it, since both the log excerpt and
    // the parser treat it as text.
    const std::string textBody = core::text::toValidUtf8(response.body);
    if (textBody.empty()) {
      shell::Tools::showToast("下载规则文件失败");
      co_return;
    }
    log().log("规则文件长度: " + std::to_string(core::text::utf16Length(textBody)) + ", 前200字符: " +
              firstChars(textBody, 200));
    Json children = core::CoreRuleStorage::parseRuleText(textBody);
    // Nothing parsed means that the store stays untouched. The excerpt in the log helps to see
    // what the address delivered instead of rules.
    if (children.empty()) {
      shell::Tools::showToast("规则文件解析为空，请检查文件格式");
      log().log("parseRuleText 返回空, content 前500字符: " + firstChars(textBody, 500));
      co_return;
    }
    // Counted now because the children are moved into the new rule below, and the closing message
    // still needs the number.
    const std::size_t count = children.size();
    // The list is read after the download and not taken from the page's state, so rules stored
    // while the download ran are kept.
    Json stored = co_await core::RuleStorage::loadRules();
    // The object is built before push_back adds it, so its order is the old size: with three
    // stored rules it gets 3 and goes last. It starts disabled, which is why this path, unlike the
    // local import, does not call restartProxyIfNeeded.
    stored.push_back(Json{{"id", core::CoreRuleStorage::generateId()},
                          {"type", "RULE_SET"},
                          {"value", name},
                          {"action", core::field::text(entry, "action")},
                          {"target_node_id", 0},
                          {"target_node_name", ""},
                          {"enabled", false},
                          {"order", static_cast<std::int64_t>(stored.size())},
                          {"children", std::move(children)}});
    const bool saved = co_await persistRules(std::move(stored));
    // Without a save there is no reload and no entry in the recent imports, so the same address
    // can be tried again at once.
    if (!saved) co_return;
    co_await loadAndSetRules(ctx);
    // The time is read again here, so the minute counts from the end of the import and not from
    // its start. Failed downloads do not reach this line and do not block another try.
    recent[url] = core::Clock::current().wallMs();
    shell::Tools::showToast("已导入规则「" + name + "」(" + std::to_string(count) + " 条子规则，默认关闭)");
  } catch (const api::HttpError& e) {
    // The size is written out in the message, here and in importLocal; a change to
    // kRuleDownloadMaxBytes has to be carried into both texts.
    failure = e.kind() == api::HttpError::Kind::bodyLimit ? std::string("规则文件超过 16 MB") : e.fullText();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    log().log("导入规则集失败: " + failure);
    shell::Tools::showToast("导入失败: " + failure);
  }
}

// Opens the sheet and passes its answer on: the local file to importLocal, a preset or a typed
// link to downloadAndImport.
Task<void> onTapImportPreset(RulesCtx ctx) {
  Runtime* rt = ctx.runtime();
  if (!rt) co_return;
  const Json presets = presetEntries(pageLinkData());
  // Made outside the builder, so that each rebuild of the sheet finds the same typed text and
  // chosen action.
  auto sheet = std::make_shared<ImportSheet>();
  const RouteResult shown = rt->navigator().showBottomSheet(
      [sheet, presets](const BuilderContext& b) { return importSheet(b, sheet, presets); }, {.maxHeightFraction = 0.7});
  const std::optional<Json> answer = co_await shown.wait();
  // Ends quietly if the sheet was dismissed or the page has gone in the meantime.
  if (!answer || !answer->is_object() || !ctx.mounted()) co_return;
  if (core::field::text(*answer, "source") == "local") {
    co_await importLocal(ctx);
    co_return;
  }
  co_await downloadAndImport(ctx, *answer);
}

// Reads the shape shared by the validator's issues and those parseLocalRules makes: line "3" with
// message "m" gives "第3行: m".
std::string refusedLine(const Json& issue) {
  return "第" + core::field::text(issue, "line") + "行: " + core::field::text(issue, "message");
}

// The lines left out, each with the editor's reason, above the choice.
Element refusedList(const Json& refused) {
  Elements rows{text("已跳过 " + std::to_string(refused.size()) + " 行无效规则", {.size = 13, .weight = 600, .color = tone::reject})
                    .withKey("import_refused")};
  for (const auto& issue : refused) rows.push_back(text("✖ " + refusedLine(issue), {.size = 12, .color = tone::reject}));
  // The height is capped and the rows scroll inside it, so a file with many bad lines does not
  // push the append and replace buttons out of reach.
  return container({.maxHeight = 160}, scroll(column(std::move(rows), {.cross = Align::start, .gap = 4})));
}

// Returns "append" or "replace", or nothing when the sheet is dismissed. fileName and refused are
// references, which holds because importLocal keeps both alive while it awaits the result.
Task<std::optional<std::string>> askAppendOrReplace(Runtime* rt, std::size_t count, const std::string& fileName,
                                                    const Json& refused) {
  const shell::Look& look = shell::UiTheme::of(rt);
  // Capturing by value copies the look, the file name and the refused lines into the builder, so
  // it does not depend on this frame's references.
  const RouteResult asked = rt->navigator().showBottomSheet([=](const BuilderContext& b) -> Element {
    Elements body{text("导入 " + std::to_string(count) + " 条规则", {.size = 17, .weight = 700, .color = look.bodyLarge}),
                  text("来自文件: " + fileName, {.size = 12, .color = look.mutedGrey})};
    if (!refused.empty()) body.push_back(refusedList(refused));
    body.push_back(shell::StaticWidget::gradientCupertinoButton("追加到现有规则", {.onPressed = [b] { b.close(Json("append")); }})
                    .withKey("import_append"));
    body.push_back(shell::StaticWidget::gradientCupertinoButton(
                       "替换所有规则", {.gradientStyle = look.dark ? "DARK_OUTLINE" : "WHITE_OUTLINE",
                                        .onPressed = [b] { b.close(Json("replace")); }})
                       .withKey("import_replace"));
    return container({.padding = Insets{20, 18, 20, 24}, .fill = look.dialogBackground, .radius = Corners::top(12)},
                     column(std::move(body), {.cross = Align::stretch, .gap = 12}));
  });
  const std::optional<Json> answer = co_await asked.wait();
  if (!answer || !answer->is_string()) co_return std::nullopt;
  co_return answer->get<std::string>();
}

// Decides in importLocal whether the running core is affected by the change; an empty list counts
// as not enabled.
bool anyEnabled(const Json& rules) {
  return std::any_of(rules.begin(), rules.end(), [](const Json& r) { return core::field::isTrue(r, "enabled"); });
}

// Reads a file, lets the user choose between adding and replacing, then saves and reloads. It is
// reached from its own action and from the import sheet. The store is written once, after the last
// check, so leaving at an earlier step changes nothing.
Task<void> importLocal(RulesCtx ctx) {
  std::string failure;
  try {
    runner::FileDialogRequest request;
    request.title = "导入规则";
    request.extensions = {"txt", "conf", "list", "yaml", "rules"};
    runner::FileDialogPlugin dialog;
    const runner::FileDialogResult picked = co_await dialog.openFile(std::move(request));
    // A cancelled dialog is no error and shows no message.
    if (!picked.chosen() || !ctx.mounted()) co_return;
    auto& files = core::fs::FileSystem::system();
    // The file layer's own text is for the log; the user reads why in Chinese.
    if (!files.exists(picked.path)) {
      log().log("本地导入规则失败: 文件不存在: " + picked.path);
      shell::Tools::showToast("导入失败: 文件不存在");
      co_return;
    }
    // The size is asked for before the read, so an oversized file is not loaded into memory first.
    if (files.fileSize(picked.path) > kRuleDownloadMaxBytes) {
      log().log("本地导入规则失败: 文件超过 16 MB: " + picked.path);
      shell::Tools::showToast("导入失败: 规则文件超过 16 MB");
      co_return;
    }
    const auto bytes = co_await files.readFile(picked.path);
    const std::string content = core::text::toValidUtf8(std::string(bytes.begin(), bytes.end()));
    if (core::text::trimUnicode(content).empty()) {
      shell::Tools::showToast("文件内容为空");
      co_return;
    }
    LocalRules read = parseLocalRules(content);
    // A reference into read, not a copy: the new order values set further down are written to
    // these same rules.
    Json& imported = read.rules;
    if (imported.empty()) {
      if (read.refused.empty()) {
        shell::Tools::showToast("未解析到有效规则，请检查文件格式");
      } else {
        // The list is not empty in this branch, so the subtraction cannot wrap below zero. With
        // three refused lines the message shows the first and adds "另有 2 行无效"; with one it adds
        // nothing.
        const std::size_t more = read.refused.size() - 1;
        shell::Tools::showToast("导入失败: " + refusedLine(read.refused[0]) +
                                (more > 0 ? "（另有 " + std::to_string(more) + " 行无效）" : std::string()));
      }
      co_return;
    }
    // Shows the message itself and returns true when the import must stop; a total equal to the
    // limit still passes. It is used twice: first for the file alone, which has to fit even for a
    // replace, and later for the stored and new rules together when appending.
    const auto tooMany = [](std::size_t total) {
      if (total <= kLocalImportMaxRules) return false;
      shell::Tools::showToast("导入失败: 导入后将有 " + std::to_string(total) + " 条规则，最多 " +
                              std::to_string(kLocalImportMaxRules) + " 条");
      return true;
    };
    if (tooMany(imported.size())) co_return;
    // Takes what follows the last slash or backslash. Without either, find_last_of gives npos, and
    // adding 1 wraps to 0, so the whole path is used.
    const std::string fileName = picked.path.substr(picked.path.find_last_of("/\\") + 1);
    const std::optional<std::string> how = co_await askAppendOrReplace(ctx.runtime(), imported.size(), fileName, read.refused);
    if (!how || !ctx.mounted()) co_return;
    // Loaded after the user's answer, so the list is the current one. A replace needs it as well,
    // to find out whether enabled rules are about to vanish.
    const Json stored = co_await core::RuleStorage::loadRules();
    if (*how == "append" && tooMany(stored.size() + imported.size())) co_return;
    Json next = Json::array();
    if (*how == "append") {
      next = stored;
      for (auto& rule : imported) {
        // The file's own numbering starts at 0 and would clash with the stored rules. With five
        // stored and two new ones, the new ones get 5 and 6.
        rule["order"] = static_cast<std::int64_t>(next.size());
        next.push_back(rule);
      }
    } else {
      // Copied, not moved, as the count and the check for enabled rules below still read imported.
      // The rules keep the order they got from the reader.
      next = imported;
    }
    const std::size_t count = imported.size();
    const bool saved = co_await persistRules(std::move(next));
    if (!saved) co_return;
    // The page is reloaded from the store after a successful save, and a restart of the proxy, if
    // one is needed, comes after that.
    co_await loadAndSetRules(ctx);
    // A replace also drops the enabled rules the core still routes by.
    if (anyEnabled(imported) || (*how == "replace" && anyEnabled(stored))) restartProxyIfNeeded(ctx);
    shell::Tools::showToast("已导入 " + std::to_string(count) + " 条规则");
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    log().log("本地导入规则失败: " + failure);
    shell::Tools::showToast("导入失败: " + failure);
  }
}

}  // namespace

// An explicit group wins over the action. Without one, DIRECT and REJECT map to their own groups
// and any other action, a missing one included, falls under "proxy".
std::string presetGroup(const Json& preset) {
  const std::string group = core::field::text(preset, "group");
  if (!group.empty()) return group;
  const std::string action = core::field::text(preset, "action");
  if (action == "DIRECT") return "direct";
  if (action == "REJECT") return "reject";
  return "proxy";
}

// Turns the service's list into entries that hold the same four fields, so the sheet and the
// download need not check for missing ones. Anything but an array gives an empty list, and then
// the sheet shows no preset section.
Json presetEntries(const Json& pageLinks) {
  Json out = Json::array();
  const Json& list = core::field::member(pageLinks, "rule_presets");
  if (!list.is_array()) return out;
  for (const auto& p : list) {
    if (!p.is_object()) continue;
    // A missing or null action becomes PROXY_DEFAULT, the same default the link section starts
    // with.
    Json entry{{"name", core::field::text(p, "name")},
               {"url", core::field::text(p, "url")},
               {"action", p.contains("action") && !p["action"].is_null() ? core::field::text(p, "action") : "PROXY_DEFAULT"},
               {"group", core::field::text(p, "group")}};
    // The name labels the chip and is part of its key, and the address is what gets fetched, so an
    // entry without either one is left out.
    if (entry["name"] == "" || entry["url"] == "") continue;
    out.push_back(std::move(entry));
  }
  return out;
}

// Accepts an address without a scheme by reading it as https. The host must contain a dot, so
// "localhost" fails while "a.b/list.txt" passes; this keeps the import button idle while a host is
// still being typed.
bool isValidImportLink(const std::string& input) {
  std::string t = core::text::trimUnicode(input);
  if (t.empty()) return false;
  if (!t.starts_with("http://") && !t.starts_with("https://")) t = "https://" + t;
  const auto url = api::Url::parse(t);
  return url && !url->host.empty() && url->host.find('.') != std::string::npos;
}

// Tries two readers. If textToRules finds at least one rule in the whole text, that format is used
// and checked by its own validator. Otherwise each line goes through parseRuleText, the reader
// used for downloads. In both cases the lines turned down are returned in refused with their
// numbers, for the user to see.
LocalRules parseLocalRules(const std::string& content) {
  LocalRules out;
  std::vector<std::string> lines = core::text::split(content, '\n');
  if (!core::CoreRuleStorage::textToRules(content).empty()) {
    // The validator reads the text as the reader does: its error lines are
    // dropped (kept blank so that the numbers stay) and the rest read again.
    for (const auto& issue : core::CoreRuleStorage::validateText(content)) {
      // Issues of a milder level neither remove their line nor appear among the refused ones.
      if (core::field::text(issue, "level") != "error") continue;
      const auto line = core::text::parseInt(core::field::text(issue, "line"));
      if (line && *line >= 1 && static_cast<std::size_t>(*line) <= lines.size()) lines[*line - 1].clear();
      out.refused.push_back(issue);
    }
    // This second reading can come out empty if every rule had an error. importLocal then reports
    // the first refused line.
    out.rules = core::CoreRuleStorage::textToRules(core::text::join(lines, "\n"));
    return out;
  }
  // Reading line by line gives each refusal its number, which one pass over the whole text would
  // not show. A line that yields nothing, such as a blank one, is skipped without being listed as
  // refused.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json read = core::CoreRuleStorage::parseRuleText(lines[i]);
    if (read.empty()) continue;
    const Json& c = read[0];
    if (auto message = core::CoreRuleStorage::validateValue(core::field::text(c, "type"), core::field::text(c, "value"))) {
      // Built with the same fields as a validator issue, the line number as text included, so
      // refusedLine can print either kind.
      out.refused.push_back(Json{{"line", std::to_string(i + 1)}, {"message", std::move(*message)}, {"level", "error"}});
      continue;
    }
    out.rules.push_back(
        Json{{"id", c["id"]}, {"type", c["type"]}, {"value", c["value"]}, {"order", static_cast<std::int64_t>(out.rules.size())}});
  }
  return out;
}

// The local import has an action of its own here, besides the way through the sheet. Each
// coroutine takes the context by value and so keeps it across its waits.
void addImportEffects(PageDef<RulesState>& def) {
  def.effect.on(RulesAction::tapImportPreset, [](RulesCtx ctx) { return onTapImportPreset(std::move(ctx)); })
      .on(RulesAction::tapImportLocal, [](RulesCtx ctx) { return importLocal(std::move(ctx)); });
}

// The table lasts as long as the program, so without this an import in one test would make the
// same address be refused in the next.
void forgetRecentImportsForTests() { recentImports().clear(); }

}  // namespace zvk::screens::rules
