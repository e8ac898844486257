/*
 * Shows a list of rules as editable text and turns the text back into a list when the user saves.
 * The page definition builds the text once from the given rules, and each edit compares the field
 * with that first text to decide whether leaving needs a question. Saving validates the text:
 * errors stop it, warnings ask first, and a text with neither closes the page at once with the
 * converted list. Leaving with changes opens a dialog whose save button takes the same validated
 * path, while its discard button closes without a list. The copy action works on the current text
 * and leaves the page open.
 */
#include "screens/node/rules/rule_text_editor.h"

#include <memory>
#include <string>

#include "core/rules/core_rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/node/rules/rule_syntax.h"
#include "shell/clipboard_helper.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;

namespace {

// Copies of this state share one controller, so the reducer and the view see the same live text
// although the state is passed by value. The first text is immutable and shared, so copying the
// state does not copy it.
struct TextEditorState {
  std::shared_ptr<TextController> controller = TextController::make();
  std::shared_ptr<const std::string> initialText = std::make_shared<const std::string>();
  bool unsaved = false;
};
using TextCtx = Context<TextEditorState>;

namespace RulesTextEditorAction {
constexpr ActionType<> edited{"RulesTextEditorAction.edited"};
}  // namespace RulesTextEditorAction

// The font shrinks in steps as the system text scale grows: a scale of 1.6 gives 11 and 2.0 gives
// 10. The larger bound must be tested first, or 2.0 would stop at 11. Without a runtime the scale
// counts as 1, giving 12.
double fontSize(const Runtime* rt) {
  const double scale = rt ? rt->metrics().textScale : 1;
  return scale >= 2.0 ? 10 : scale >= 1.5 ? 11 : 12;
}

// Lines that are neither blank nor comments once their leading blanks are gone.
std::size_t ruleLineCount(const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : core::text::split(text, '\n')) {
    const std::string t = core::text::trimUnicode(line);
    if (!t.empty() && !t.starts_with('#')) ++n;
  }
  return n;
}

// Converts without checking, so callers validate the text first. The list travels as the page's
// close result, and whoever opened the page decides what to do with it.
void doSave(const TextCtx& ctx, const std::string& text) { ctx.close(core::CoreRuleStorage::textToRules(text)); }

// A headerless dialog: title, a grey line, the issues, the buttons.
void showIssuesDialog(const TextCtx& ctx, const std::string& title, const std::string& line, const Json& issues,
                      Elements buttons) {
  Runtime* rt = ctx.runtime();
  if (!rt) return;
  const shell::Look& look = shell::UiTheme::of(rt);
  const double size = fontSize(rt);
  Elements rows;
  for (const auto& issue : issues) {
    const bool error = core::field::text(issue, "level") == "error";
    rows.push_back(text(std::string(error ? "✖ " : "⚠ ") + "第" + core::field::text(issue, "line") + "行: " +
                            core::field::text(issue, "message"),
                        {.size = size, .color = error ? tone::reject : tone::proxy}));
  }
  Elements body{text(title, {.size = 17, .weight = 700, .color = look.dialogTitle}),
                text(line, {.size = 13, .color = look.mutedGrey})};
  // An empty issue list adds no scroll box, which lets the exit question share this dialog. A long
  // list scrolls within 240 instead of pushing the buttons away.
  if (!rows.empty()) {
    body.push_back(container({.maxHeight = 240}, scroll(column(std::move(rows), {.cross = Align::start, .gap = 4}))));
  }
  shell::NoticeDialogOptions options;
  options.dialogType = shell::DialogType::noHeader;
  options.body = column(std::move(body), {.cross = Align::stretch, .gap = 10});
  options.btnOk = column(std::move(buttons), {.cross = Align::stretch, .gap = 10});
  shell::NoticeDialog(*rt, std::move(options)).show();
}

void onSave(const TextCtx& ctx) {
  // The text is read once, so the list saved after a warning comes from the same text that was
  // checked.
  const std::string text = ctx.state().controller->text();
  const Json issues = core::CoreRuleStorage::validateText(text);
  Json errors = Json::array();
  Json warnings = Json::array();
  // Any level other than "error" lands among the warnings, so an unfamiliar level asks the user
  // but does not block saving.
  for (const auto& issue : issues) (core::field::text(issue, "level") == "error" ? errors : warnings).push_back(issue);
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  // Takes down the dialog on top; the editor beneath stays open with its text.
  auto close = [ctx] { shell::RouteNavigator::back(ctx.navigator()); };
  if (!errors.empty()) {
    // Errors are listed before warnings whatever their line order, while the count in the message
    // covers the errors alone. With 1 error and 2 warnings the dialog says 1 and lists 3 rows.
    Json all = errors;
    for (const auto& w : warnings) all.push_back(w);
    showIssuesDialog(ctx, "规则校验失败", "发现 " + std::to_string(errors.size()) + " 个错误，请修正后再保存", all,
                     {shell::StaticWidget::gradientCupertinoButton("返回修改", {.onPressed = close})});
    return;
  }
  if (!warnings.empty()) {
    showIssuesDialog(ctx, "校验警告", "发现 " + std::to_string(warnings.size()) + " 个警告", warnings,
                     {shell::StaticWidget::gradientCupertinoButton("仍然保存",
                                                                   {.onPressed =
                                                                        [ctx, close, text] {
                                                                          // The dialog has to go first, since doSave then
                                                                          // closes the editor page that lies under it.
                                                                          close();
                                                                          doSave(ctx, text);
                                                                        }}),
                      shell::StaticWidget::gradientCupertinoButton("返回修改",
                                                                   {.gradientStyle = look.outlineButton, .onPressed = close})});
    return;
  }
  doSave(ctx, text);
}

void confirmExit(const TextCtx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  auto close = [ctx] { shell::RouteNavigator::back(ctx.navigator()); };
  showIssuesDialog(ctx, "有未保存的修改", "当前修改尚未保存，确定要离开吗？", Json::array(),
                   {shell::StaticWidget::gradientCupertinoButton("保存并返回",
                                                                 {.onPressed =
                                                                      [ctx, close] {
                                                                        // The question is removed before onSave runs,
                                                                        // because onSave may open a dialog of its own for
                                                                        // errors or warnings. Choosing to save therefore
                                                                        // does not guarantee that the page closes.
                                                                        close();
                                                                        onSave(ctx);
                                                                      }}),
                    shell::StaticWidget::gradientCupertinoButton("放弃修改", {.gradientStyle = look.outlineButton,
                                                                          .onPressed = [ctx, close] {
                                                                            close();
                                                                            // Closing without a value is how the opener tells a
                                                                            // discarded edit from a saved list, even an empty
                                                                            // one.
                                                                            ctx.close();
                                                                          }})});
}

Element view(const TextEditorState& s, const TextCtx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  auto copy = [ctx] {
    // Trimming affects the two ends of the whole text; blank lines and comments inside it are
    // copied as they are.
    const std::string text = core::text::trimUnicode(ctx.state().controller->text());
    if (text.empty()) {
      shell::Tools::showToast("当前没有内容可复制");
      return;
    }
    // The text is a parameter and not a capture: the lambda is a temporary, and its captures would
    // be gone once the coroutine resumes after a suspension, whereas parameters live in the
    // coroutine's own frame. The tip is counted before the text is moved away.
    ctx.spawn([](std::string text) -> Task<void> {
      shell::CopyOptions options;
      options.successTip = "已复制 " + std::to_string(ruleLineCount(text)) + " 条规则";
      co_await shell::ClipboardHelper::copy(std::move(text), std::move(options));
    }(text), "rules_text_copy");
  };
  Element bar = shell::appBar(look, {.title = "手动编辑规则",
                                     .onBack = [ctx] {
                                       if (auto* nav = ctx.navigator()) nav->maybePop();
                                     },
                                     .actions = {{"copy", "复制全部内容", copy, "rules_text_copy"},
                                                 {"save", "保存", [ctx] { onSave(ctx); }, "rules_text_save"}}});
  // Copied out as a plain bool so that the highlighter, which outlives this call, holds no
  // reference to the look.
  const bool dark = look.dark;
  Element field = textField(s.controller,
                            {.hint = "粘贴或编辑规则文本...",
                             .multiline = true,
                             .frame = false,
                             .style = {.size = fontSize(ctx.runtime()), .lineHeight = 1.5, .family = "monospace"},
                             .lineHighlighter = [dark](std::string_view line) { return ruleLineSpans(line, dark); },
                             .highlightTheme = dark ? "dark" : "light"},
                            [ctx](const std::string&) { ctx.dispatch(RulesTextEditorAction::edited()); })
                      .withKey("rules_text");
  return shell::pageScaffold(look, std::move(bar), padding({12, 8, 12, 8}, std::move(field)), "rules_text_editor");
}

// The definition is built on first use and shared by all editors opened later. What differs
// between them lives in the state that initState makes.
std::shared_ptr<const PageDef<TextEditorState>> def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<TextEditorState>>();
    def->initState = [](const Json& rules) {
      TextEditorState s;
      s.initialText = std::make_shared<const std::string>(core::CoreRuleStorage::rulesToText(rules));
      s.controller->setText(*s.initialText);
      return s;
    };
    def->reducer.on(RulesTextEditorAction::edited, [](TextEditorState s) {
      // Compares the whole text instead of just setting a flag, so typing a character and deleting
      // it again makes the page free to leave.
      s.unsaved = s.controller->text() != *s.initialText;
      return s;
    });
    def->mayPop = [](const TextEditorState& s) { return !s.unsaved; };
    def->effect.then(lifecycle::willPop, [](const Action&, const TextCtx& ctx) { confirmExit(ctx); });
    def->view = [](const TextEditorState& s, const TextCtx& ctx, ViewService<TextEditorState>&) { return view(s, ctx); };
    return std::shared_ptr<const PageDef<TextEditorState>>(def);
  }();
  return d;
}

}  // namespace

// Anything but an array, null included, opens the editor on an empty list.
PagePtr RulesTextEditorPage::make(Json rules) {
  return pageFactory<TextEditorState>(def())(rules.is_array() ? rules : Json::array());
}

}  // namespace zvk::screens::rules
