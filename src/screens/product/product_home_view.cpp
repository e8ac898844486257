// The plan page's screen: the card, the group tabs, the plan pager, the
// privileges, the payment methods and the buy bar.
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/product/product_home_page.h"
#include "screens/user/asset_names.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"

namespace zvk::screens::product {

using namespace ui;
using shell::Look;
using Ctx = Context<ProductState>;
namespace A = ProductAction;

namespace {

// Returns a copy, so callers bind the result to a const reference, which keeps that temporary
// alive until their function ends. A missing, null or wrongly typed field becomes an empty array,
// and the loops over it then run zero times.
Json arrayOr(const Json& v) {
  static const Json empty = Json::array();
  return v.is_array() ? v : empty;
}

// A network picture for an http value longer than 9 characters, an asset for a plain name, else none.
std::optional<Element> recordImage(const Json& value, const std::string& folder, ImageOptions options) {
  if (!value.is_string()) return std::nullopt;
  const std::string v = value.get<std::string>();
  if (v.size() > 9 && v.starts_with("http")) return image(ImageSource::url(v), std::move(options));
  if (auto path = assetPath("assets/images/" + folder + "/", v)) return image(ImageSource::asset(*path), std::move(options));
  return std::nullopt;
}

// The tabs are expanded cells and share the row's width; with no groups the row is empty. A tap
// only dispatches the index, and the highlight moves when the view is built again with a new
// tabIndex.
Element tabs(const ProductState& s, const Look& look, const Ctx& ctx) {
  Elements items;
  const Json& groups = arrayOr(s.productGroupList);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const bool selected = static_cast<int>(i) == s.tabIndex;
    // A group named "VIP" with three plans reads "VIP(3)"; one without a product_list array reads
    // "VIP(0)".
    const std::string label = core::field::text(groups[i], "level_name") + "(" +
                              std::to_string(arrayOr(core::field::member(groups[i], "product_list")).size()) + ")";
    // The underline keeps its 24 by 3 box in an unselected tab and only turns transparent, so the
    // label does not shift when the selection changes. The handler captures i by value because it
    // runs long after the loop has ended.
    items.push_back(expanded(
        container({.height = 44, .align = Align::center},
                  column({text(label, {.size = 15, .weight = selected ? 600 : 400,
                                       .color = selected ? look.accentText : look.mutedGrey, .maxLines = 1}),
                          gap(4),
                          container({.width = 24, .height = 3, .fill = selected ? look.accentText : kTransparent,
                                     .radius = Corners::all(2)})},
                         {.main = Align::center, .shrinkWrap = true}))
            .onTap([ctx, i] { ctx.dispatch(A::selectTab(Json(static_cast<int>(i)))); })
            .withKey("product_tab_" + std::to_string(i))));
  }
  return padding(Insets::symmetric(12, 0), row(std::move(items)));
}

// Builds the card as stacked layers, in the order background, text, badge, so the push order
// decides what covers what. The index and count only shape the margin and the key.
Element planCard(const Json& plan, std::size_t i, std::size_t count, const Look& look) {
  const std::int64_t days = core::field::integer(plan, "contain_vip_days");
  // A plan with 30 days gets " (+30天)" after its name; zero or fewer days add a single space.
  const std::string title = core::field::text(plan, "name") + (days >= 1 ? " (+" + std::to_string(days) + "天)" : std::string(" "));
  const std::string price = priceText(core::field::member(plan, "price_current"));
  Elements layers;
  // Without a usable picture this layer is left out and the card's own fill shows behind the text.
  // In the dark look the picture's brightness is set to 0.4.
  if (auto bg = recordImage(core::field::member(plan, "image_url_background"), "product",
                            {.fit = Fit::fill, .brightness = look.dark ? std::optional<double>(0.4) : std::nullopt})) {
    layers.push_back(positioned({.left = 0, .top = 0, .right = 0, .bottom = 0}, std::move(*bg)));
  }
  layers.push_back(padding(
      Insets::all(16),
      column({text(title, {.size = 17, .weight = 600, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true}), gap(6),
              text(core::field::text(plan, "promote_text"), {.size = 13, .color = look.bodyLarge, .maxLines = 1}),
              text(core::field::text(plan, "promote_tips"), {.size = 12, .color = look.mutedGrey, .maxLines = 1}), gap(14),
              row({text("￥" + price + "元", {.size = 24, .weight = 600, .color = look.bodyLarge}), gap(8),
                   text(core::field::text(plan, "price_convert_text"), {.size = 12, .color = look.mutedGrey})},
                  {.cross = Align::end, .shrinkWrap = true})},
             {.cross = Align::start})));
  const std::string badge = core::field::text(plan, "discount_text");
  // A missing discount must not leave an empty green label in the corner, so the badge is added
  // only when it has text.
  if (!badge.empty()) {
    layers.push_back(positioned({.top = 0, .right = 0},
                                container({.padding = Insets::symmetric(8, 3), .fill = look.successGreen,
                                           .radius = Corners{0, 12, 0, 10}},
                                          text(badge, {.size = 11, .color = look.onAccent}))));
  }
  // The outer edges get no margin: of three cards the first has 0 left and 5 right, the middle one
  // 5 and 5, the last 5 and 0, and a lone card has none. Clipping cuts the background and the
  // badge to the rounded corners.
  return container({.height = 160, .margin = Insets{i == 0 ? 0.0 : 5.0, 0, i + 1 == count ? 0.0 : 5.0, 0},
                    .fill = look.card, .radius = Corners::all(12), .clip = true},
                   stack(std::move(layers)))
      .withKey("plan_card_" + std::to_string(i));
}

// Shows the plans of the selected tab as a pager. It has no height of its own when the tab index
// does not match a controller.
Element cards(const ProductState& s, const Look& look, const Ctx& ctx) {
  // This check keeps the controller lookup below in range. With tabIndex 0 and no controllers, 0
  // >= 0 holds and the pager is left out. The sign is tested first because the cast would turn a
  // negative index into a huge unsigned number.
  if (s.tabIndex < 0 || static_cast<std::size_t>(s.tabIndex) >= s.productPageControllers.size()) return gap(0);
  const Json& plans = arrayOr(s.tab("product_list"));
  Elements pages;
  for (std::size_t i = 0; i < plans.size(); ++i) pages.push_back(planCard(plans[i], i, plans.size(), look));
  // The 160 here equals the height set in planCard, so change both together. Pages are pushed in
  // product_list order, which makes the page number passed to selectProduct the plan's position in
  // that list.
  return padding(Insets::symmetric(12, 6),
                 sizedBox(std::nullopt, 160,
                          pageView(s.productPageControllers[static_cast<std::size_t>(s.tabIndex)], std::move(pages),
                                   [ctx](int page) { ctx.dispatch(A::selectProduct(page)); })
                              .withKey("plan_pager")));
}

// The card is drawn even for an empty list: its header then reads "VIP特权(0)", the compare link
// still works and no icon row follows.
Element privileges(const ProductState& s, const Look& look, const Ctx& ctx) {
  const Json& list = arrayOr(s.tab("privilege_list"));
  Elements icons;
  for (const auto& p : list) {
    Elements parts;
    if (auto img = recordImage(core::field::member(p, "image_url"), "privilege",
                               {.width = 40, .height = 40, .brightness = look.dark ? std::optional<double>(0.8) : std::nullopt})) {
      parts.push_back(std::move(*img));
    } else {
      // The empty box has the picture's size, so names stay on one level whether or not a record
      // has an image.
      parts.push_back(sizedBox(40, 40));
    }
    parts.push_back(gap(4));
    parts.push_back(text(core::field::text(p, "name"), {.size = 12, .color = look.bodyLarge, .maxLines = 1}));
    // The record is captured by value because list is a local copy that dies when this function
    // returns. The action carries the record itself, not an index.
    icons.push_back(container({.width = 72}, column(std::move(parts), {.shrinkWrap = true}))
                        .onTap([ctx, p] { ctx.dispatch(A::tapPrivilegeIcon(p)); }));
  }
  // The compare link asks the navigator directly, while the privilege icons go through a
  // dispatched action.
  auto header = row({expanded(text("VIP特权(" + std::to_string(list.size()) + ")",
                                   {.size = 15, .weight = 600, .color = look.bodyLarge})),
                     row({text("查看特权对比", {.size = 12, .color = look.accentText}), icon("forward", 14, look.accentText)},
                         {.shrinkWrap = true})
                         .onTap([ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/product/compare"); })
                         .withKey("privilege_compare")});
  // The ui:: prefix is needed because the local variable list hides the widget function of that
  // name.
  return shell::card(look, column({header, gap(10), list.empty() ? gap(0) : ui::list(std::move(icons), {.horizontal = true}).withKey("privilege_list")},
                                  {.cross = Align::stretch, .shrinkWrap = true}));
}

// Draws one row per payment method below a header with a help link. The methods come from
// s.product, not from the tab, and productHomeView reads the same field to decide whether buying
// is possible.
Element payments(const ProductState& s, const Look& look, const Ctx& ctx) {
  const Json& methods = arrayOr(s.product("payment_method_list"));
  std::string title = "选择支付方式";
  // The count appears only when there is a choice: one method gives the plain title, three give
  // "选择支付方式(3)".
  if (methods.size() >= 2) title += "(" + std::to_string(methods.size()) + ")";
  Elements items{row({expanded(text(title, {.size = 15, .weight = 600, .color = look.bodyLarge})),
                      row({icon("info", 14, look.mutedGrey), gap(3), text("支付遇到问题", {.size = 12, .color = look.mutedGrey})},
                          {.shrinkWrap = true})
                          .onTap([ctx] { ctx.dispatch(A::tapPaymentQuestion()); })
                          .withKey("payment_question")}),
                 gap(8)};
  // The header stays and this text takes the place of the rows, as the loop below then adds
  // nothing.
  if (methods.empty()) {
    items.push_back(center(text("— 此套餐暂无支付方式 —", {.size = 13, .color = look.mutedGrey})));
  }
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const Json& m = methods[i];
    Elements name{text(core::field::text(m, "name"), {.size = 14, .color = look.bodyLarge})};
    const std::string tag = core::field::text(m, "discount_text");
    if (!tag.empty()) {
      name.push_back(gap(6));
      name.push_back(container({.padding = Insets::symmetric(5, 1), .fill = look.successGreen, .radius = Corners::all(4)},
                               text(tag, {.size = 10, .color = look.onAccent})));
    }
    Elements lines{row(std::move(name), {.shrinkWrap = true})};
    const std::string description = core::field::text(m, "description");
    if (!description.empty()) lines.push_back(text(description, {.size = 12, .color = look.mutedGrey}));
    // The comparison is made in int, so a negative paymentIndex matches no row and leaves them all
    // unselected.
    const bool selected = static_cast<int>(i) == s.paymentIndex;
    Elements parts;
    if (auto img = recordImage(core::field::member(m, "image_url"), "payments", {.width = 24, .height = 24})) {
      parts.push_back(std::move(*img));
    } else {
      parts.push_back(sizedBox(24, 24));
    }
    parts.push_back(gap(10));
    parts.push_back(expanded(column(std::move(lines), {.cross = Align::start})));
    // The placeholder icon follows the same selected flag, so the choice can still be read when
    // the asset is not shown.
    parts.push_back(image(ImageSource::asset(std::string("assets/images/") +
                                             (selected ? "pay_selected_icon.png" : "pay_not_selected_icon.png")),
                          {.width = 20, .height = 20,
                           .placeholder = icon(selected ? "check_circle" : "circle", 20,
                                               selected ? look.brandAccent : look.mutedGrey)}));
    // The separator goes before each row but the first, so none trails after the last.
    if (i > 0) items.push_back(gap(1));
    // The "selected" property puts the choice on the row element itself, where it can be read
    // without inspecting the pictures.
    items.push_back(container({.padding = Insets::symmetric(0, 10)}, row(std::move(parts)))
                        .onTap([ctx, i] { ctx.dispatch(A::selectPayment(static_cast<int>(i))); })
                        .withKey("payment_" + std::to_string(i))
                        .set("selected", selected));
  }
  return shell::card(look, column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}));
}

}  // namespace

// Builds the whole screen from the state and changes nothing in it: taps, page changes and pulls
// leave here as actions or navigator calls. The tabs, pager, privileges and payment rows are
// rebuilt from the same state, so they agree on the current indexes.
Element productHomeView(const ProductState& s, const Ctx& ctx, ViewService<ProductState>& views) {
  core::Logger::get("/product/home/view")
      .log("重构: 商品购买, " + std::to_string(s.tabIndex) + "-" + std::to_string(s.productIndex) + "-" +
           std::to_string(s.paymentIndex));
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const std::string title = core::field::text(s.user, "product_buy_text");
  auto bar = shell::appBar(look, {.title = title, .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  RefreshHeader header{.pull = "下拉刷新", .release = "释放更新", .refreshing = "更新中…", .completed = "完成更新",
                       .subtitle = "上次更新: " + shell::Tools::formatServerTimeDisplay(
                                                       s.serverTime, "加载中")};
  // These sections scroll together inside the pull-to-refresh area. The user info block is not
  // built here but requested from the view service by its name.
  auto content = list({views.buildComponent("userInfoComponent"), tabs(s, look, ctx), cards(s, look, ctx), gap(8),
                       privileges(s, look, ctx), payments(s, look, ctx), gap(20)},
                      {.scrollbar = true})
                     .withKey("product_list");
  const bool canBuy = !arrayOr(s.product("payment_method_list")).empty();
  // The callback stays an empty std::function when the product has no payment method, so the
  // button has no way to dispatch tapBuyButton. While a purchase is running, netIsBuying is passed
  // on as the loading flag.
  std::function<void()> press;
  if (canBuy) press = [ctx] { ctx.dispatch(A::tapBuyButton()); };
  auto buy = container({.padding = Insets{16, 10, 16, 14}, .fill = look.card},
                       shell::StaticWidget::gradientCupertinoButton(
                           "立即购买 (￥" + getFinalPrice(s) + "元)",
                           {.isLoading = s.netIsBuying, .onPressed = std::move(press), .look = ctx.runtime()})
                           .withKey("buy_button"));
  // Only the refresh area is expanded; the buy bar is its sibling below, so it stays in view while
  // the content scrolls.
  return shell::pageScaffold(
      look, std::move(bar),
      column({expanded(pullToRefresh(s.refreshController, [ctx] { ctx.dispatch(A::pullToRefresh()); }, std::move(content),
                                     header)),
              std::move(buy)},
             {.cross = Align::stretch}),
      "product_home");
}

}  // namespace zvk::screens::product
