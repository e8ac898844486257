#include "screens/node/settings/developer_pages.h"

#include <cstdio>
#include <ctime>
#include <span>

#include "core/async/clock.h"
#include "core/fs/app_directories.h"
#include "core/fs/file_system.h"
#include "core/util/local_time.h"
#include "diag/net_diagnostic_log.h"
#include "screens/node/settings/json_spans.h"
#include "shell/clipboard_helper.h"
#include "shell/home/scaffold_connection.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;

double adaptiveFontSize(double pixelRatio) {
  if (pixelRatio >= 2) return 10;
  if (pixelRatio >= 1.5) return 11;
  return 12;
}

std::string previewFileName(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000);
  const auto found = core::localTime(seconds);
  if (!found) return "psox_config.json";
  const std::tm& local = *found;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return std::string("psox_config_") + buf + ".json";
}

namespace {

Task<void> copyText(std::string text, std::string tip) {
  co_await shell::ClipboardHelper::copy(std::move(text), {.successTip = std::move(tip)});
}

// Copies the text the page shows; nothing before it has one.
void copyShownText(const BuilderContext& b, std::string tip) {
  const Json* local = b.local();
  if (!local || !(*local)["text"].is_string()) return;
  if (auto* rt = b.runtime()) rt->spawn(copyText((*local)["text"].get<std::string>(), std::move(tip)), "settings.copy");
}

double fontSizeOf(Runtime* rt) { return adaptiveFontSize(rt ? rt->metrics().pixelRatio : 1); }

Element backBar(const Look& look, const BuilderContext& b, const std::string& title, std::vector<shell::AppBarAction> actions) {
  return shell::appBar(look, {.title = title,
                              .onBack = [b] { shell::RouteNavigator::back(b.navigator()); },
                              .actions = std::move(actions)});
}

// ---- configuration preview

// Written owner-only: the configuration holds the nodes' passwords.
void writePrivateFile(const std::string& path, const std::string& text) {
  auto& fs = core::fs::FileSystem::system();
  auto file = fs.open(path, core::fs::OpenMode::truncate);
  file->writeAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  file->sync();
  file->close();
}

Task<void> saveOrShare(BuilderContext page) {
  Json* local = page.local();
  if (!local) co_return;
  if (!(*local)["text"].is_string()) {
    shell::Tools::showToast("暂无配置可导出");
    co_return;
  }
  const std::string config = (*local)["text"].get<std::string>();
  const std::string name = previewFileName(core::Clock::current().wallMs());
  auto* nav = page.navigator();
  if (!nav) co_return;
  auto* rt = page.runtime();
  auto pending = nav->showBottomSheet([rt, name](const BuilderContext& sheet) {
    const Look& look = shell::UiTheme::of(rt);
    Element option =
        container({.padding = Insets::all(12), .border = Border{look.divider, 1}, .radius = Corners::all(10)},
                  row({icon("save", 22, look.brandAccent), gap(12),
                       expanded(column({text("保存到本地", {.size = 14, .weight = 600, .color = look.bodyLarge}),
                                        text("保存 JSON 配置文件到本机", {.size = 11, .color = look.bodySmall})},
                                       {.cross = Align::start})),
                       icon("forward", 18, look.trailingIcon)}));
    return container({.padding = Insets{20, 16, 20, 24}, .fill = look.dialogBackground},
                     column({text("保存配置文件", {.size = 16, .weight = 600, .color = look.bodyLarge}), gap(4),
                             text(name, {.size = 12, .color = look.bodySmall}), gap(14),
                             std::move(option).onTap([sheet] { sheet.close(Json("save")); }).withKey("preview_save_local")},
                            {.cross = Align::stretch}));
  });
  const auto answer = co_await pending.wait();
  if (!answer || *answer != "save") co_return;
  const std::string path = core::fs::AppDirectories::documents() + "/" + name;
  try {
    writePrivateFile(path, config);
    shell::Tools::showToast("已保存到 " + path);
  } catch (const std::exception& e) {
    shell::Tools::showToast(std::string("导出失败: ") + e.what());
  }
}

Task<void> generate(BuilderContext page) {
  const auto config = co_await shell::ScaffoldConnection::get().generateCurrentConfigJson();
  Json* local = page.local();
  if (!local || !page.mounted()) co_return;
  (*local)["loading"] = false;
  (*local)["text"] = config ? Json(*config) : Json();
  page.rebuild();
}

}  // namespace

void pushConfigPreviewPage(RouteNavigator* nav) {
  if (!nav) return;
  // The coloured lines are cut once, not at every build.
  auto spans = std::make_shared<std::pair<std::string, std::vector<std::vector<Span>>>>();
  auto page = BuilderPage::make(
      [spans](const BuilderContext& b) {
        auto* rt = b.runtime();
        const Look& look = shell::UiTheme::of(rt);
        const Json& l = *b.local();
        auto copy = [b] { copyShownText(b, "已复制配置到剪贴板"); };
        auto save = [b] {
          if (auto* rt = b.runtime()) rt->spawn(saveOrShare(b), "settings.previewSave");
        };
        Element body = center(progress({.color = look.brandAccent}));
        if (!l.value("loading", true)) {
          if (!l["text"].is_string()) {
            body = center(text("请先选择一个节点", {.size = 14, .color = look.bodySmall})).withKey("preview_no_node");
          } else {
            const auto& t = l["text"].get_ref<const std::string&>();
            if (spans->first != t || spans->second.empty()) *spans = {t, buildJsonSpans(t, look.dark)};
            body = scroll(codeView(spans->second, {.fontSize = fontSizeOf(rt), .lineHeight = 1.25}), {.scrollbar = true})
                       .withKey("preview_code");
          }
        }
        return shell::pageScaffold(look,
                                   backBar(look, b, "当前代理配置",
                                           {{"upload", "保存 / 分享", save, "preview_save"},
                                            {"copy", "复制配置", copy, "preview_copy"}}),
                                   std::move(body), "config_preview");
      },
      Json{{"loading", true}, {"text", nullptr}});
  nav->push(page);
  BuilderContext b{page};
  if (auto* rt = b.runtime()) rt->spawn(generate(b), "settings.previewGenerate");
}

// ---- network-diagnosis log

namespace {

std::vector<CanvasLine> logLines(const std::string& t) {
  std::vector<CanvasLine> lines;
  std::size_t start = 0;
  for (;;) {
    const auto lf = t.find('\n', start);
    lines.push_back({.text = t.substr(start, lf == std::string::npos ? std::string::npos : lf - start)});
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // The file ends with a line feed: no blank last line.
  if (lines.size() > 1 && lines.back().text.empty()) lines.pop_back();
  return lines;
}

Task<void> loadLog(BuilderContext page, std::shared_ptr<ScrollController> scroll) {
  std::string text = diag::NetDiagnosticLog::readAll();
  Json* local = page.local();
  if (!local || !page.mounted()) co_return;
  (*local)["loading"] = false;
  (*local)["text"] = std::move(text);
  page.rebuild();
  // The newest lines are at the bottom.
  const auto& shown = (*local)["text"].get_ref<const std::string&>();
  scroll->scrollToIndex(logLines(shown).size() - 1);
}

}  // namespace

void pushNetDiagnosticLogPage(RouteNavigator* nav) {
  if (!nav) return;
  auto scrollController = ScrollController::make();
  auto page = BuilderPage::make(
      [scrollController](const BuilderContext& b) {
        auto* rt = b.runtime();
        const Look& look = shell::UiTheme::of(rt);
        const Json& l = *b.local();
        auto open = [b] {
          if (auto* rt = b.runtime()) {
            rt->spawn([]() -> Task<void> {
              if (!co_await diag::NetDiagnosticLog::openInSystem()) shell::Tools::showToast("无法打开文件，请手动查看");
            }(), "settings.logOpen");
          }
        };
        auto copy = [b] { copyShownText(b, "日志已复制到剪贴板"); };
        auto clear = [b, scrollController] {
          auto* rt = b.runtime();
          if (!rt) return;
          diag::NetDiagnosticLog::clear();
          shell::Tools::showToast("日志已清空");
          rt->spawn(loadLog(b, scrollController), "settings.logLoad");
        };
        Elements parts{container(
            {.padding = Insets::all(12), .fill = look.card},
            column({text("记录了应用与后端的连接尝试与异常信息，如遇无法连接请将此日志发给客服。", {.size = 12, .color = look.bodySmall}),
                    gap(4),
                    text("文件: " + diag::NetDiagnosticLog::getFilePath(),
                         {.size = 10, .color = look.bodySmall, .maxLines = 2, .ellipsis = true})
                        .withKey("log_file_path")},
                   {.cross = Align::stretch}))};
        if (l.value("loading", true)) {
          parts.push_back(expanded(center(progress({.color = look.brandAccent}))));
        } else {
          const auto lines = logLines(l["text"].get_ref<const std::string&>());
          parts.push_back(expanded(lineCanvas(lines, {.fontSize = fontSizeOf(rt),
                                                      .lineHeight = 1.4,
                                                      .followTail = false,
                                                      .textColor = look.bodyLarge,
                                                      .controller = scrollController})
                                       .withKey("log_text")));
        }
        return shell::pageScaffold(look,
                                   backBar(look, b, "网络诊断日志",
                                           {{"open_in_new", "用系统编辑器打开", open, "log_open"},
                                            {"copy", "复制日志", copy, "log_copy"},
                                            {"delete", "清空日志", clear, "log_clear"}}),
                                   column(std::move(parts), {.cross = Align::stretch}), "net_diag_log");
      },
      Json{{"loading", true}, {"text", nullptr}});
  nav->push(page);
  BuilderContext b{page};
  if (auto* rt = b.runtime()) rt->spawn(loadLog(b, scrollController), "settings.logLoad");
}

}  // namespace zvk::screens::settings
