// Rule export to a text file in the documents folder, and the guide link.
#include "screens/node/rules/rule_export.h"

#include <stdexcept>

#include "api/request/url.h"
#include "core/crypto/bytes.h"
#include "core/fs/app_directories.h"
#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/rules/core_rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/tools.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {

using namespace ui;

namespace {

// The import code logs under the same channel name, so both directions appear together in the log.
core::Logger& log() { return core::Logger::get("/node/rules/effect"); }

// The text and the file name are both fixed before the sheet opens. The file therefore holds the
// rules as they were at the tap, and the time in its name is that of the tap, however long the
// user takes to choose.
Task<void> onTapExportRules(RulesCtx ctx) {
  const Json rules = ctx.state().list();
  if (rules.empty()) {
    shell::Tools::showToast("暂无规则可导出");
    co_return;
  }
  const std::string content = core::CoreRuleStorage::rulesToText(rules);
  const std::string name = exportFileName();
  Runtime* rt = ctx.runtime();
  if (!rt) co_return;
  const shell::Look& look = shell::UiTheme::of(rt);
  const std::size_t count = rules.size();
  // The theme and the count are captured by value, because the builder can run again after this
  // point. The sheet thus keeps the look it was opened with.
  const RouteResult sheet = rt->navigator().showBottomSheet([look, count](const BuilderContext& b) -> Element {
    Element option = row({icon("save", 20, look.brandAccent),
                          expanded(column({text("保存到本地", {.size = 15, .weight = 600, .color = look.bodyLarge}),
                                           text("保存txt规则文件到本机", {.size = 12, .color = look.mutedGrey})},
                                          {.cross = Align::start, .gap = 2})),
                          icon("forward", 16, look.mutedGrey)},
                         {.gap = 12})
                         .onTap([b] { b.close(Json("save")); })
                         .withKey("export_save");
    return container({.padding = Insets{20, 18, 20, 24}, .fill = look.dialogBackground, .radius = Corners::top(shell::corner::sheet)},
                     column({text("导出规则", {.size = 17, .weight = 700, .color = look.bodyLarge}),
                             text("共 " + std::to_string(count) + " 条规则", {.size = 12, .color = look.mutedGrey}), option},
                            {.cross = Align::stretch, .gap = 12}));
  });
  // Dismissing the sheet gives no value and ends the export without a message; "save" is the one
  // answer that goes on.
  const std::optional<Json> choice = co_await sheet.wait();
  if (!choice || *choice != "save") co_return;
  std::string failure;
  try {
    const std::string dir = core::fs::AppDirectories::documents();
    // The throw leads to the catch below, so a missing folder is logged and shown in the same way
    // as a failed write.
    if (dir.empty()) throw std::runtime_error("没有文档目录");
    const std::string path = core::fs::joinPath(dir, name);
    auto& fs = core::fs::FileSystem::system();
    // A fresh machine (or a new profile) may have none yet.
    fs.createDirectories(dir);
    // Truncate replaces a file of the same name, which two exports within one second would share.
    auto file = fs.open(path, core::fs::OpenMode::truncate);
    file->writeAt(0, core::crypto::asBytes(content));
    // Sync and close come before the success message, so an exception from either one skips it and
    // the failure is reported instead.
    file->sync();
    file->close();
    shell::Tools::showToast("已保存到 " + path);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    log().log("导出规则失败: " + failure);
    shell::Tools::showToast("导出失败: " + failure);
  }
}

// Two failures get two messages: no usable address, which leaves nothing to open, and an address
// that could not be opened.
Task<void> onTapGuide() {
  const auto url = resolveRulesGuideUrl();
  if (!url) {
    shell::Tools::showToast("暂时无法获取教程地址，请刷新首页后重试");
    co_return;
  }
  const bool opened = co_await shell::Tools::safeOpenUrl(*url);
  if (!opened) shell::Tools::showToast("无法打开教程，请检查系统默认浏览器设置");
}

}  // namespace

// The time uses hyphens instead of colons, since Windows does not accept a colon in a file name.
std::string exportFileName() { return "custom_rules_" + localTimeText("%Y-%m-%d-%H-%M-%S") + ".txt"; }

std::optional<std::string> resolveRulesGuideUrl() {
  const Json& docs = core::field::member(pageLinkData(), "docs");
  std::string link = core::text::trimUnicode(core::field::text(docs, "custom_rules"));
  // A missing entry and one of blanks alone both end up here, as the text is trimmed first.
  if (link.empty()) link = "p/docs/custom-rules";
  // Absolute links keep their scheme, and only http(s) passes; anything else
  // without a scheme goes behind the page links' base address.
  const auto colon = link.find(':');
  const auto slash = link.find('/');
  // A colon counts as the end of a scheme when it comes before the first slash. In "p/docs/a:b"
  // the slash is at 1 and the colon at 8, so the link is relative and gets the base address;
  // "mailto:x" has no slash, keeps its form and is left for the parser to judge.
  const bool hasScheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!hasScheme) link = shell::Tools::resolvePageLinkUrl(link);
  const auto url = api::Url::parse(link);
  if (!url || url->host.empty()) return std::nullopt;
  // The parsed form serves as a check alone; the caller gets the link text itself.
  return link;
}

// The context is moved into the coroutine's parameter, so it lives in the frame across the wait
// for the sheet. The guide needs no page state and drops it.
void addExportEffects(PageDef<RulesState>& def) {
  def.effect.on(RulesAction::tapExportRules, [](RulesCtx ctx) { return onTapExportRules(std::move(ctx)); })
      .on(RulesAction::tapGuide, [](RulesCtx) { return onTapGuide(); });
}

}  // namespace zvk::screens::rules
