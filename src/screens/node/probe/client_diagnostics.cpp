#include "screens/node/probe/client_diagnostics.h"

#include <memory>

#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::probe {

using namespace ui;

namespace {

struct Guard {
  bool open = false;
  std::optional<std::string> lastKey;
};

Guard& guard() {
  static Guard g;
  return g;
}

}  // namespace

bool ClientDiagnostics::isOpen() { return guard().open; }

void ClientDiagnostics::resetForTests() { guard() = Guard{}; }

void ClientDiagnostics::showClientDiagnosticsFailure(const std::string& message, const std::optional<std::string>& key) {
  Guard& g = guard();
  if (g.open) return;
  if (key && g.lastKey == key) return;
  // A keyless failure is remembered too, so the next keyless one shows again.
  g.lastKey = key;
  if (message.empty()) return;
  auto pressed = std::make_shared<bool>(false);
  shell::Tools::showToast(message, 6500, [message, pressed](const BuilderContext& toast) -> Element {
    const shell::Look& look = shell::UiTheme::of(toast.runtime());
    auto open = [pressed, toast] {
      if (*pressed) return;
      *pressed = true;
      // The troubleshooter opens over the home screen, when it is still there.
      if (shell::Global::scaffoldContext.expired() || !toast.runtime()) return;
      toast.runtime()->spawn(openClientDiagnostics(toast.navigator(), true), "client.diagnostics.open");
      toast.close();
    };
    return container({.maxWidth = 420, .padding = Insets::symmetric(14, 10),
                      .fill = look.toastCard,
                      .radius = Corners::all(shell::corner::card), .shadow = look.cardShadow},
                     row({expanded(text(message, {.size = 13, .color = look.bodyLarge})), gap(12),
                          shell::StaticWidget::gradientCupertinoButton(
                              "连接排障", {.btnFontSize = 14, .height = 34, .onPressed = open, .width = 72,
                                           .look = toast.runtime()})
                              .withKey("diagnostics_toast_button")}))
        .withKey("diagnostics_toast");
  });
}

Task<void> ClientDiagnostics::openClientDiagnostics(RouteNavigator* nav, bool fromToast) {
  Guard& g = guard();
  if (!nav || g.open) co_return;
  g.open = true;
  try {
    auto closed = shell::RouteNavigator::jump(nav, std::string("/node/diagnostics?trigger=") +
                                                       (fromToast ? "fail_toast" : "probe_button"));
    co_await closed.wait();
  } catch (...) {
    guard().open = false;
    throw;
  }
  guard().open = false;
}

}  // namespace zvk::screens::probe
