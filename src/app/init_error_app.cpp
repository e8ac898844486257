/*
 * Turns a start-up error into a short message and draws the screen that shows it.
 * `initErrorMessage` appends the brief from `initErrorBrief` to a fixed explanation, and
 * `makeInitErrorApp` shows whatever message it is given beside a close button that works once.
 */
#include "app/init_error_app.h"

#include "core/util/text.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::app {

namespace {

// The first `count` characters of UTF-8 text, and whether it was longer.
std::pair<std::string, bool> firstCharacters(const std::string& text, std::size_t count) {
  // Counts lead bytes, so the cut never splits a UTF-8 sequence. With "é中" and a count of 1, "é"
  // raises `seen` to 1, its second byte is skipped, and the lead byte of "中" at index 2 finds the
  // count reached: the first two bytes return with true. Text of exactly `count` characters runs
  // to the end and returns false.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && seen++ == count) return {text.substr(0, i), true};
  }
  return {text, false};
}

}  // namespace

std::string initErrorBrief(const std::string& initError) {
  const auto trimmed = core::text::trimUnicode(initError);
  if (trimmed.empty()) return {};
  // The first trim drops leading blank lines, which would otherwise make the first line empty;
  // this one drops spaces left before the line break. Without a line break, `find` gives npos and
  // the whole text is kept.
  const auto line = core::text::trimUnicode(trimmed.substr(0, trimmed.find('\n')));
  auto [head, longer] = firstCharacters(line, 180);
  return longer ? head + "..." : head;
}

std::string initErrorMessage(const std::string& initError) {
  std::string message = "应用初始化失败，可能是另一个实例正在运行。\n\n请关闭其他实例后重试。";
  if (const auto brief = initErrorBrief(initError); !brief.empty()) message += "\n\n错误详情：" + brief;
  return message;
}

std::shared_ptr<ui::BuilderPage> makeInitErrorApp(std::string message, std::function<void()> onClose) {
  using namespace ui;
  // Shared by all copies of the handler and kept outside the builder, so a rebuild does not arm
  // the button again.
  auto closing = std::make_shared<bool>(false);
  return BuilderPage::make([message = std::move(message), onClose = std::move(onClose), closing](const BuilderContext&) {
    auto close = [onClose, closing] {
      if (*closing) return;
      *closing = true;
      // The flag is already set here, so a press arriving while `onClose` runs is ignored.
      if (onClose) onClose();
    };
    const Element card = container(
        {.maxWidth = 420,
         .padding = Insets::all(32),
         .fill = kWhite,
         .radius = Corners::all(shell::corner::dialog),
         .shadow = shell::plain::cardShadow},
        column({icon("error", 80, shell::plain::error), gap(16), text("初始化失败", {.size = 24, .weight = 700}), gap(16),
                text(message, {.size = 16, .align = "center"}), gap(24),
                button(text("关闭应用", {.size = 16, .color = kWhite}), close,
                       {.variant = ButtonStyle::Variant::filled, .fill = shell::plain::error, .radius = 8,
                        .padding = Insets::symmetric(24, 12)})},
               {.main = Align::center, .cross = Align::center, .shrinkWrap = true}));
    return container({.fill = shell::plain::ground, .align = Align::center}, center(card)).withKey("init-error");
  });
}

}  // namespace zvk::app
