#include "screens/node/rules/app_picker.h"

#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {

using namespace ui;

PagePtr AppPickerPage::make(Json chosen) {
  Json local{{"chosen", chosen.is_array() ? chosen : Json::array()}};
  return BuilderPage::make(
      [](const BuilderContext& ctx) {
        const shell::Look& look = shell::UiTheme::of(ctx.runtime());
        Json& chosen = (*ctx.local())["chosen"];
        const std::string count = std::to_string(chosen.size());
        auto confirm = [ctx] {
          Json answer = Json::array();
          for (const auto& name : (*ctx.local())["chosen"]) answer.push_back(Json{{"packageName", name}, {"appName", name}});
          ctx.close(std::move(answer));
        };
        Element confirmButton = textButton("确定 (" + count + ")", chosen.empty() ? std::function<void()>() : confirm,
                                           {.color = chosen.empty() ? look.mutedGrey : look.brandAccent})
                                    .withKey("apps_confirm");
        Element bar = shell::appBar(look, {.title = "选择应用 (" + count + ")",
                                           .onBack = [ctx] { ctx.close(); }});
        Elements body{text("用户应用 0", {.size = 12, .color = look.mutedGrey})};
        if (!chosen.empty()) {
          body.push_back(textButton("清空选择", [ctx] {
            (*ctx.local())["chosen"] = Json::array();
            ctx.rebuild();
          }, {.color = look.brandAccent}));
        }
        body.push_back(icon("apps", 36, look.mutedGrey));
        body.push_back(text("暂无应用", {.size = 14, .color = look.bodyLarge}));
        body.push_back(text("若刚授权权限，请点击重试", {.size = 12, .color = look.mutedGrey}));
        return shell::pageScaffold(look, column({std::move(bar), padding({16, 8, 16, 8}, confirmButton)},
                                                {.cross = Align::stretch}),
                                   center(column(std::move(body), {.gap = 8, .shrinkWrap = true})), "app_picker");
      },
      std::move(local));
}

}  // namespace zvk::screens::rules
