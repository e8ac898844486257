#include "screens/node/settings/developer_pages.h"

#include <cstdio>
#include <ctime>
#include <span>

#include "core/async/clock.h"
#include "core/fs/app_directories.h"
#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "core/util/local_time.h"
#include "core/util/text.h"
#include "diag/net_diagnostic_log.h"
#include "screens/node/log/log_canvas.h"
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
        container({.padding = Insets::all(12), .border = Border{look.divider, 1}, .radius = Corners::all(shell::corner::panel)},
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
  const std::string path = core::fs::joinPath(core::fs::AppDirectories::documents(), name);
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

// The shown configuration's lines: cut once per text, and coloured only when
// they come near the view (a 1-MB configuration has 50,000 of them).
struct PreviewLines {
  std::string text;
  std::vector<std::size_t> starts;  // each line's first byte
  std::size_t longest = 0;          // characters of the longest line
  std::shared_ptr<ScrollController> scroll = ScrollController::make();

  void cut(const std::string& t) {
    *this = PreviewLines{.text = t};
    for (std::size_t start = 0;;) {
      starts.push_back(start);
      const std::size_t nl = text.find('\n', start);
      const std::size_t end = nl == std::string::npos ? text.size() : nl;
      longest = std::max(longest, core::text::codePointCount(std::string_view(text).substr(start, end - start)));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  std::string_view line(std::size_t i) const {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    return std::string_view(text).substr(starts[i], end - starts[i]);
  }
};

Element previewCode(const PreviewLines& lines, const Look& look, double fontSize, double available) {
  const double width = LogCanvas::contentWidth(fontSize, lines.longest, available);
  return lineCanvas(lines.starts.size(),
                    [&lines, dark = look.dark](std::size_t i) {
                      const auto shown = lines.line(i);
                      CanvasLine out{.text = std::string(shown)};
                      for (const auto& token : jsonLineTokens(shown)) {
                        out.spans.push_back({.text = std::string(token.text), .color = jsonTokenColor(token.cls, dark)});
                      }
                      return out;
                    },
                    {.fontSize = fontSize, .lineHeight = 1.25, .followTail = false, .textColor = look.bodyLarge,
                     .controller = lines.scroll, .contentWidth = width > available ? width : 0})
      .withKey("preview_lines");
}

}  // namespace

void pushConfigPreviewPage(RouteNavigator* nav) {
  if (!nav) return;
  auto lines = std::make_shared<PreviewLines>();
  auto page = BuilderPage::make(
      [lines](const BuilderContext& b) {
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
            if (lines->starts.empty() || lines->text != t) lines->cut(t);
            const double available = (rt ? rt->metrics().width : 480) - 24;
            body = column({expanded(previewCode(*lines, look, fontSizeOf(rt), available))}, {.cross = Align::stretch})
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
