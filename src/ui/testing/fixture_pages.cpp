/*
 * Builds the pages the toolkit is tried out on, and the pictures they need. The home page runs on
 * actions: its reducer makes the new state, while its effects open a page or dialog, wait for what
 * it returns and dispatch that as a further action. The detail page and the dialog are the other
 * ends of those waits and hand back a Json value on closing. The gallery has no reducer; its
 * callbacks write to a local Json object and ask for a rebuild.
 */
#include "ui/testing/fixture_pages.h"

#include "ui/element/widgets.h"
#include "ui/page/page.h"
#include "ui/testing/bench_list_page.h"

namespace zvk::ui::testing {

namespace {

constexpr Color kOrange = 0xFFF69D21;
constexpr Color kGreen = 0xFF15C073;

struct HomeState {
  int taps = 0;
  std::string name;
  std::string detailResult = "无";
  std::string dialogResult = "无";
  // A shared pointer, so every copy of the state that the reducer makes refers to the same
  // controller and the field keeps its text.
  std::shared_ptr<TextController> nameField = TextController::make();
};

// Closes with "yes" on confirmation and without a value on cancelling. The "ask" effect reads the
// value as a string, so another kind of value here needs a change there as well.
Element confirmDialog(const BuilderContext& dialog) {
  return container({.width = 280, .padding = Insets::all(20), .fill = kWhite, .radius = Corners::all(12)},
                   column({text("确定删除这条规则？", {.size = 16, .weight = 600}), gap(16),
                           row({button(text("取消"), [dialog] { dialog.close(); },
                                       {.variant = ButtonStyle::Variant::outlined, .radius = 20, .width = 100, .height = 36}),
                                button(text("确定", {.color = kWhite}), [dialog] { dialog.close(Json("yes")); },
                                       {.variant = ButtonStyle::Variant::filled, .fill = kOrange, .radius = 20,
                                        .width = 100, .height = 36})},
                               {.main = Align::between})},
                          {.cross = Align::stretch}));
}

Element primaryButton(const std::string& label, std::function<void()> onTap) {
  return button(text(label, {.size = 15, .weight = 600, .color = 0xFF0B0B0B}), std::move(onTap),
                {.variant = ButtonStyle::Variant::gradient,
                 .gradient = Gradient{0xFFFFDA23, 0xFFFFBB33},
                 .radius = 22,
                 .height = 44,
                 .padding = Insets::symmetric(20, 0)});
}

std::shared_ptr<PageDef<HomeState>> homePage() {
  auto def = std::make_shared<PageDef<HomeState>>();
  def->initState = [](const Json&) { return HomeState{}; };
  def->reducer
      .on("tap",
          [](HomeState s, const Action&) {
            s.taps++;
            return s;
          })
      .on("name",
          [](HomeState s, const Action& a) {
            // get throws unless the payload is a string, so whoever dispatches this must send one;
            // the text field's callback does.
            s.name = a.payload.get<std::string>();
            return s;
          })
      .on("detailResult",
          [](HomeState s, const Action& a) {
            s.detailResult = a.payload.get<std::string>();
            return s;
          })
      .on("dialogResult", [](HomeState s, const Action& a) {
        s.dialogResult = a.payload.get<std::string>();
        return s;
      });
  def->effect
      .on("openDetail",
          [](Action, Context<HomeState> ctx) -> Task<void> {
            // jump returns at once with a pending result, and the coroutine resumes when the
            // detail page has delivered one or ended without.
            RouteResult pending = ctx.navigator()->jump("/detail?from=home");
            auto result = co_await pending.wait();
            // The home page itself may have been left during the wait, and then there is no state
            // to update.
            if (!ctx.mounted()) co_return;
            // The detail page returns an object, so it is shown as JSON text, {"color":"blue"},
            // where the dialog's plain string is read directly in "ask". An empty result shows
            // 无结果.
            ctx.dispatch(Action("detailResult", result ? result->dump() : std::string("无结果")));
          })
      .on("ask",
          [](Action, Context<HomeState> ctx) -> Task<void> {
            LayerOptions options;
            options.animation = "slideUp";
            // showDialog takes the function, not a finished element: confirmDialog is called with
            // the context whose close settles this pending result.
            RouteResult pending = ctx.navigator()->showDialog(confirmDialog, options);
            auto result = co_await pending.wait();
            if (!ctx.mounted()) co_return;
            ctx.dispatch(Action("dialogResult", result ? result->get<std::string>() : std::string("已取消")));
          })
      .consume("toast", [](const Action&, const Context<HomeState>& ctx) {
        ctx.navigator()->showToast({.text = "已保存", .durationMs = 1500});
      });
  def->view = [](const HomeState& s, const Context<HomeState>& ctx, ViewService<HomeState>&) {
    // Turns an action name into a tap handler. The handler keeps only the pointer to the name, so
    // it must be given a literal or another string that outlives the page.
    auto dispatch = [ctx](const char* type) { return [ctx, type] { ctx.dispatch(Action(type)); }; };
    Element header = container(
        {.height = 56, .padding = Insets::symmetric(16, 0), .fill = kWhite, .align = Align::center},
        row({text("界面测试", {.size = 18, .weight = 600}), expanded(sizedBox({}, {})),
             iconButton("settings", [ctx] { ctx.navigator()->jump("/gallery"); }, 22, 0xFF666666, "全部元素")}));
    Element body = column(
        {
            text("点击次数: " + std::to_string(s.taps), {.size = 16}).withKey("taps"),
            primaryButton("点我", dispatch("tap")).withKey("tap"),
            textField(s.nameField, {.hint = "输入名字", .clearButton = true, .filled = true, .radius = Corners::all(8)},
                      [ctx](const std::string& v) { ctx.dispatch(Action("name", v)); })
                .withKey("name"),
            text(s.name.empty() ? "你好" : "你好, " + s.name, {.size = 16, .color = kGreen}).withKey("greeting"),
            primaryButton("打开详情", dispatch("openDetail")),
            text("详情结果: " + s.detailResult).withKey("detailResult"),
            primaryButton("删除", dispatch("ask")),
            text("对话框: " + s.dialogResult).withKey("dialogResult"),
            primaryButton("提示", dispatch("toast")),
        },
        {.main = Align::start, .cross = Align::stretch, .gap = 12});
    // The header stands outside the scroll, so it stays in place while the body moves.
    return column({header, scroll(padding(Insets::all(16), body))}, {.cross = Align::stretch});
  };
  return def;
}

// Query values are arrays, hence the [0], and a present "from" must hold at least one string. It
// is read once here and captured by value, since the builder runs later and repeatedly, when the
// query may be gone.
PagePtr detailPage(const Json& query) {
  const std::string from = query.contains("from") ? query["from"][0].get<std::string>() : "";
  return BuilderPage::make([from](const BuilderContext& ctx) {
    return column(
        {container({.height = 56, .padding = Insets::symmetric(8, 0), .fill = kWhite, .align = Align::center},
                   row({iconButton("back", [ctx] { ctx.navigator()->pop(); }, 24, {}, "返回"),
                        text("详情", {.size = 18, .weight = 600})})),
         padding(Insets::all(16), column({text("来源: " + from).withKey("from"),
                                          button(text("选择蓝色", {.color = kWhite}),
                                                 [ctx] { ctx.navigator()->pop(Json{{"color", "blue"}}); },
                                                 {.variant = ButtonStyle::Variant::filled, .fill = 0xFF4798EC,
                                                  .radius = 8, .height = 40, .padding = Insets::symmetric(16, 0)})},
                                         {.cross = Align::start, .gap = 12}))},
        {.cross = Align::stretch});
  });
}

// One of every element kind, for looking at the renderer.
PagePtr galleryPage(const Json&) {
  // The starting values of the page's local state. The outer list becomes a JSON object because
  // each entry is a pair led by a string, while the three names under "rows" stay an array.
  Json local{{"on", true}, {"checked", false}, {"chip", true}, {"rows", {"香港 01", "日本 02", "美国 03"}}, {"tab", 0},
             {"open", true}};
  // The controllers are made outside the builder and captured by it, so a rebuild finds the same
  // ones. Made inside, each change of a switch would reset the typed text and the page position.
  auto field = TextController::make("DOMAIN-SUFFIX,example.com\n# action: DIRECT");
  auto pages = PageController::make();
  auto refresh = RefreshController::make();
  return BuilderPage::make(
      [field, pages, refresh](const BuilderContext& ctx) {
        // A reference to the live object for reading during this build. Callbacks below that
        // capture l get a copy of it, so they toggle the value that was on show; every set
        // rebuilds, which gives the new callbacks a fresh copy.
        Json& l = *ctx.local();
        // Goes back through ctx for the live object, because it runs after the build has ended.
        // The rebuild is what makes the written value visible. As with dispatch on the home page,
        // name must be a literal.
        auto set = [ctx](const char* name, Json v) {
          (*ctx.local())[name] = std::move(v);
          ctx.rebuild();
        };
        Elements rows;
        const auto& names = l["rows"];
        for (std::size_t i = 0; i < names.size(); ++i) {
          const std::string n = names[i].get<std::string>();
          // The name serves as the key, so a row keeps its identity when it is dragged to another
          // index. This needs the names to be distinct.
          rows.push_back(row({icon("drag", 18, 0xFF999999).dragHandle(), text(n)}, {.gap = 8}).withKey(n));
        }
        // Colours a whole line at once: one starting with '#' is green, any other blue, so the
        // field's second line, "# action: DIRECT", comes out green. The span gets its own string,
        // as the view only borrows the line.
        auto highlight = [](std::string_view line) {
          return std::vector<Span>{{std::string(line), line.starts_with('#') ? std::optional<Color>(0xFF15C073) : std::optional<Color>(0xFF2196F3)}};
        };
        Element content = column(
            {
                row({iconButton("back", [ctx] { ctx.navigator()->pop(); }, 24, {}, "返回"),
                     text("全部元素", {.size = 18, .weight = 600})}),
                richText({{"富文本 "}, {"橙色", 0xFFF69D21, 600}, {" 与 "}, {"绿色", 0xFF15C073}}),
                text("很长很长的一行文字会被省略号截断，很长很长的一行文字会被省略号截断", {.size = 12, .maxLines = 1, .ellipsis = true}),
                row({image(ImageSource::asset("assets/images/logo.svg"), {.width = 40, .height = 40}),
                     image(std::vector<ImageSource>{ImageSource::url("http://127.0.0.1:1/missing.png")},
                           {.width = 40, .height = 40, .placeholder = container({.width = 40, .height = 40, .fill = 0xFFF2F4F7, .align = Align::center}, icon("globe", 12, 0xFF999999))}),
                     badge(icon("bell", 24), 3), badge(icon("server", 24), 0, true),
                     progress({.size = 22, .color = kOrange}), progress({.value = 0.7, .size = 22, .color = kGreen}).tooltip("七成")},
                    {.gap = 16}),
                progress({.ring = false, .value = 0.4, .size = 4, .color = kOrange}),
                row({switchControl(l["on"].get<bool>(), [set](bool v) { set("on", v); }, kOrange),
                     checkbox(l["checked"].get<bool>(), [set](bool v) { set("checked", v); }, kOrange),
                     chip("流媒体", [set, l] { set("chip", !l["chip"].get<bool>()); }, {.color = 0xFFE382A3, .selected = l["chip"].get<bool>()}),
                     chip("未选", {}, {.color = 0xFF4798EC})},
                    {.gap = 12}),
                container({.padding = Insets::all(12), .gradient = Gradient{0xFFFFDA23, 0xFFFFBB33}, .radius = Corners::all(12),
                           .shadow = Shadow{}},
                          text("渐变容器", {.weight = 600})),
                marquee("公告：这是一条会水平滚动的很长的公告文字，用于展示跑马灯效果，文字足够长才会滚动起来。", {.size = 13, .color = kOrange}),
                textField(field, {.multiline = true, .style = {.size = 12, .lineHeight = 1.5, .family = "monospace"},
                                  .height = 60, .lineHighlighter = highlight}),
                codeView({{{"DOMAIN", 0xFF2196F3}, {","}, {"example.com", 0xFFF69D21}}, {{"# enabled: true", 0xFF999999}}},
                         {.lineNumbers = true}),
                lineCanvas({{"12:00:01 INFO  启动完成"}, {"12:00:02 WARN  连接较慢", 0xFFF79900}, {"12:00:03 ERROR 连接失败", 0xFFE50914}},
                           {.background = 0xFF1E1E1E, .textColor = 0xB3FFFFFF}),
                reorderable(std::move(rows), [set, l](int from, int to) {
                  // Works on a copy and stores it with one set, so there is a single rebuild. The
                  // entry is saved before the erase, and to counts positions after the removal:
                  // moving 0 to 2 turns 香港, 日本, 美国 into 日本, 美国 and then, inserted at 2, into 日本,
                  // 美国, 香港.
                  Json r = l["rows"];
                  Json moved = r[static_cast<std::size_t>(from)];
                  r.erase(static_cast<std::size_t>(from));
                  r.insert(r.begin() + to, moved);
                  set("rows", r);
                }),
                sizedBox({}, 80, pageView(pages, {center(text("第一页")), center(text("第二页")), center(text("第三页"))}, {})),
                tabBar({"常见问题", "账号", "支付", "连接"}, l["tab"].get<int>(), [set](int i) { set("tab", i); }),
                expansionPanel(padding(Insets::all(10), text("如何切换节点？", {.size = 15, .weight = 500})),
                               padding(Insets::all(10), text("在节点列表中点击任意节点即可切换。", {.size = 13, .color = 0xFF666666})),
                               l["open"].get<bool>(), [set, l] { set("open", !l["open"].get<bool>()); },
                               {.fill = kWhite, .radius = Corners::all(8)}),
                animated(text("淡入的提示", {.color = kGreen}), {.type = "fadeIn", .durationMs = 400}),
                row({qrCode("https://zevkaro.example/invite?code=ABC123", 96), divider()}, {.gap = 12}),
                sizedBox({}, 90, pullToRefresh(refresh, [refresh] { refresh->refreshCompleted(); },
                                               list({text("下拉刷新的列表"), text("第二行")}, {.scrollbar = true}))),
                bottomBar({column({icon("home", 22, 0xFFF79900), text("节点", {.size = 11, .weight = 500, .color = 0xFFF79900})}),
                           column({icon("me", 22, 0xFF999999), text("我的", {.size = 11, .weight = 500, .color = 0xFF999999})})},
                          button(column({text("点击连接", {.size = 12, .weight = 600, .color = kOrange})}), [] {},
                                 {.fill = kWhite, .border = Border{kOrange, 5}, .circle = true, .width = 90, .height = 90})),
            },
            {.cross = Align::stretch, .gap = 10});
        return scroll(padding(Insets::all(12), content), {.scrollbar = true});
      },
      local);
}

}  // namespace

// The home and bench definitions are built here, at registration, whereas the detail and gallery
// functions are registered themselves and make a page from the query they are given.
void defineFixtureRoutes(RouteNavigator& nav) {
  nav.define("/", pageFactory<HomeState>(homePage()));
  nav.define("/detail", detailPage);
  nav.define("/gallery", galleryPage);
  defineBenchRoutes(nav);
}

// Answers from memory, without reading a file. A path it does not know gives nullopt, which lets
// the caller tell a missing picture from an empty one.
std::optional<std::string> fixtureAsset(const std::string& path) {
  if (path == "assets/images/logo.svg") {
    return std::string(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'><circle cx='20' cy='20' r='18' "
        "fill='#F69D21'/><text x='20' y='26' font-size='16' text-anchor='middle' fill='white'>Z</text></svg>");
  }
  // Flags of the bench page: two bands in a colour of the code.
  const std::string flags = "assets/images/flags/";
  // The 6 is a code of two characters plus ".svg". With the length fixed, the substr below yields
  // exactly two characters, so code[0] and code[1] exist; "hk.svg" matches and "hkg.svg" does not.
  if (path.rfind(flags, 0) == 0 && path.size() == flags.size() + 6 && path.ends_with(".svg")) {
    const std::string code = path.substr(flags.size(), 2);
    // Room for '#', six hexadecimal digits and the closing null.
    char fill[8];
    // The colour depends on the code alone, so a region looks the same in every run. For "hk", 104
    // * 53 = 5512 leaves 0x88 and 107 * 97 = 10379 leaves 0x8B, giving #888B80. The masks keep
    // each part to two digits, without which the text would not fit the buffer.
    std::snprintf(fill, sizeof fill, "#%02X%02X%02X", (code[0] * 53) & 0xFF, (code[1] * 97) & 0xFF, 0x80);
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 28 20'><rect width='28' height='20' rx='3' fill='" +
           std::string(fill) + "'/><rect y='10' width='28' height='10' rx='3' fill='#FFFFFF' opacity='.5'/></svg>";
  }
  return std::nullopt;
}

}  // namespace zvk::ui::testing
