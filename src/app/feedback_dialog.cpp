/*
 * Builds the feedback dialog and follows it from opening to closing. `show` creates the text
 * controller and a page whose local JSON holds the `submitting` flag; `content` draws from both on
 * each rebuild. Pressing submit sets the flag, sends the text with the event id, and then either
 * closes the page or clears the flag. A separate task waits on the route's result and reports the
 * closing to `SentryUnhandledFeedback`, so the buttons need not do it.
 */
#include "app/feedback_dialog.h"

#include <memory>

#include "core/async/async.h"
#include "diag/crash/unhandled_feedback.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/controllers.h"
#include "ui/nav/builder_page.h"
#include "ui/nav/route_navigator.h"

namespace zvk::app {

using namespace ui;

namespace {

Element content(const BuilderContext& ctx, const std::string& eventId, const std::shared_ptr<TextController>& editor) {
  Runtime* rt = ctx.runtime();
  const shell::Look& look = shell::UiTheme::of(rt);
  const bool submitting = ctx.local() && ctx.local()->value("submitting", false);
  auto decoration = shell::DecorationCss::input("请描述问题（选填）", look.fieldFill, look.fieldFill, look.fieldFill,
                                                {.borderRadius = 12, .focusedBorderColor = look.fieldFocus});
  decoration.contentPadding = Insets::all(12);
  auto field = shell::DecorationCss::fieldOptions(decoration);
  field.multiline = true;
  // Five 20-high lines plus the 12 of padding above and below: 100 + 24 = 124. Change it together
  // with `contentPadding`.
  field.height = 5 * 20 + 24;  // five lines
  field.style.size = 14;
  field.style.color = look.bodyLarge;

  // Captures are copies, as the handler outlives this build.
  auto submit = [ctx, eventId, editor] {
    Json* local = ctx.local();
    // Reads the flag afresh: the `submitting` captured at build time would still be false for a
    // second press that arrives before the redraw.
    if (!local || local->value("submitting", false)) return;
    (*local)["submitting"] = true;
    ctx.rebuild();
    if (diag::SentryUnhandledFeedback::submit(eventId, editor->text())) {
      shell::Tools::showToast("反馈已提交，感谢支持");
      ctx.close();
      return;
    }
    // The dialog stays with the user's text, to try again.
    (*local)["submitting"] = false;
    ctx.rebuild();
    shell::Tools::showToast("反馈提交失败，请稍后重试");
  };
  // While submitting, both buttons get an empty handler, so the dialog's own buttons can neither
  // send twice nor close it midway.
  Elements items{
      text("遇到了一点问题", {.size = 18, .weight = 700, .color = look.dialogTitle}),
      gap(8),
      text("我们已经记录异常。请描述你刚刚的操作步骤，便于我们更快修复。", {.size = 13, .color = look.bodySmall}),
      gap(14),
      textField(editor, field).withKey("feedback_text"),
      gap(16),
      shell::StaticWidget::gradientCupertinoButton(
          "提交反馈", {.isLoading = submitting, .onPressed = submitting ? std::function<void()>() : submit, .look = rt})
          .withKey("feedback_submit"),
      gap(10),
      shell::StaticWidget::gradientCupertinoButton(
          "暂不反馈", {.gradientStyle = look.outlineButton, .height = 42,
                       .onPressed = submitting ? std::function<void()>() : [ctx] { ctx.close(); }, .look = rt})
          .withKey("feedback_later"),
  };
  return container({.maxWidth = 420, .padding = Insets::all(20), .fill = shell::StaticDialog::dialogBackgroundColor(rt),
                    .radius = Corners::all(shell::corner::dialog)},
                   column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey("feedback_dialog");
}

// Takes the result by value so that it lives in the coroutine's frame for the whole wait.
Task<void> whenClosed(RouteResult result) {
  co_await result.wait();
  diag::SentryUnhandledFeedback::dialogClosed();
}

}  // namespace

// With no route on the navigator it returns before anything is created or spawned, so a false
// leaves no task waiting.
bool FeedbackDialog::show(Runtime& runtime, const std::string& eventId) {
  auto& nav = runtime.navigator();
  if (nav.depth() == 0) return false;
  // Made outside the builder, so the typed text survives each rebuild.
  auto editor = TextController::make();
  auto page = BuilderPage::make(
      [eventId, editor](const BuilderContext& ctx) { return content(ctx, eventId, editor); }, Json{{"submitting", false}});
  // Closed by any means (a button, outside, back), the prompt may come again.
  runtime.spawn(whenClosed(nav.showDialog(page, {.dismissOnTouchOutside = true})), "feedbackDialog");
  return true;
}

}  // namespace zvk::app
