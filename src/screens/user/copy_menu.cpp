#include "screens/user/copy_menu.h"

#include "shell/clipboard_helper.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens {

Task<void> offerCopyMenu(ui::Runtime* runtime, std::string anchorKey, std::string text, std::string tip) {
  if (!runtime) co_return;
  auto chosen = runtime->navigator().showMenu({{.value = "copy", .label = "复制", .icon = "copy"}},
                                              {.anchorKey = std::move(anchorKey)});
  const auto value = co_await chosen.wait();
  if (!value || *value != Json("copy")) co_return;
  shell::CopyOptions options{.successTip = std::move(tip)};
  auto copying = shell::ClipboardHelper::copy(std::move(text), std::move(options));
  co_await std::move(copying);
}

}  // namespace zvk::screens
