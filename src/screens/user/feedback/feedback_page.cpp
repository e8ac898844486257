/*
 * Builds the feedback form, checks and sends what was entered, and follows a stored feedback with
 * a diagnostic report. Opening the page runs initState, which fills the type list, the preselected
 * type and the reply address; view then draws from the state. Controls dispatch actions: reducers
 * set the state, while effects log and start the work. A press on the button reaches
 * submitFormData, which validates, marks the form busy and spawns submit; that coroutine waits for
 * the answer, spawns postFeedbackDiagnostics on success and clears the busy mark. An answer counts
 * only if the page is still mounted and the same account and token are in place.
 */
#include "screens/user/feedback/feedback_page.h"

#include <algorithm>

#include "api/api.h"
#include "api/request/url.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"
#include "proxy/proxy_service.h"
#include "screens/user/account/account_pieces.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/tools.h"
#include "shell/validator.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "shell/app_data_store.h"

namespace zvk::screens::feedback {

using namespace ui;
using shell::Look;
using S = FeedbackState;
using Ctx = Context<S>;
namespace A = FeedbackAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/feedback/effect"); }
core::Logger& reducerLog() { return core::Logger::get("/user/feedback/reducer"); }

// Shared by the field's maxLength and the check in submitFormData. The counter in view and the
// refusal toast spell out 300 as text, so a new limit has to change them too.
constexpr std::size_t kMaxContent = 300;

// Path and params are taken by value, since the coroutine outlives the caller's temporaries once
// it suspends. Both the form and the diagnostic report go through here.
Task<Json> postFeedback(std::string path, Json params) {
  api::RequestOptions options;
  options.params = std::move(params);
  options.ignoreOkMessage = true;
  // Only the background report sets these two options; the form request leaves them at their
  // defaults. The comparison has to come before path is moved into the call.
  if (path == "/user/client-log") {
    options.ignoreErrorMessage = true;
    options.healthTelemetry = true;
  }
  std::string method = "POST";
  co_return co_await api::Api::invokeRequest(std::move(method), std::move(path), std::move(options));
}

// Runs with the page's parameters and reads the global enum and user data at that moment, so both
// must be loaded before the page opens.
S initState(const Json& params) {
  core::Logger::get("/user/feedback/state").log("initState, 参数: " + params.dump());
  S s;
  s.feedbackTypes.push_back(Json::array({"_init", "请选择问题类型"}));
  // Enum data that is missing or not an object leaves only the placeholder in the list.
  const Json& types = shell::Global::enumData.is_object() ? shell::Global::enumData.value("feedback_type", Json()) : Json();
  if (types.is_object()) {
    for (const auto& [key, label] : types.items()) {
      // A label that is not a string is replaced by its key, so both halves of a pair are strings,
      // as typeChooser's get<std::string>() requires.
      s.feedbackTypes.push_back(Json::array({key, label.is_string() ? label.get<std::string>() : key}));
    }
  }
  // The type may arrive as a string or as an array whose first element is the key; any other shape
  // leaves "_init". The key is not checked against the list, and typeChooser shows an unlisted one
  // as it stands.
  const Json wanted = params.is_object() ? params.value("feedback_type", Json()) : Json();
  if (wanted.is_array() && !wanted.empty() && wanted[0].is_string()) s.feedbackType = wanted[0].get<std::string>();
  else if (wanted.is_string()) s.feedbackType = wanted.get<std::string>();
  const Json user = shell::Global::localData.value("user", Json::object());
  s.emailFieldController->setText(core::field::string(user, "last_valid_email"));
  s.previewThumbWidth = std::min(shell::Adapt::p(0.14), 60.0);
  // Copied once, so switching the flag later does not change a page that is already open.
  s.canUploadImage = PhotoLibrary::imageRowEnabled;
  return s;
}

// Who sent the request: an answer for another account or a closed page is dropped.
struct Owner {
  Json userId;
  std::string token;
  // A user that is missing or not an object reads as a null id, both when the owner is recorded
  // and here, so two such states match if the token is unchanged.
  bool current(const Ctx& ctx) const {
    const Json user = shell::Global::localData.value("user", Json::object());
    return ctx.mounted() && api::Api::userToken() == token &&
           (user.is_object() ? user.value("user_id", Json()) : Json()) == userId;
  }
};

// Ctx and params come by value because the coroutine runs on after submitFormData has returned.
Task<void> submit(Ctx ctx, Json params) {
  const Json user = shell::Global::localData.value("user", Json::object());
  // Recorded before the first co_await; taken afterwards it would describe whoever is signed in
  // when the answer arrives, and the comparison would prove nothing.
  const Owner owner{user.is_object() ? user.value("user_id", Json()) : Json(), api::Api::userToken()};
  try {
    const Json answer = co_await postFeedback("/user/feedback/submit", std::move(params));
    // An answer that is not OK, or that belongs to an earlier owner, changes nothing here; only
    // the busy mark below is cleared.
    if (owner.current(ctx) && api::Api::isResponseOk(answer)) {
      const Json data = answer.value("data", Json::object());
      const Json count = data.is_object() ? data.value("count_unread_message", Json()) : Json();
      // A count that is absent or not an integer is passed on as nullopt rather than as zero.
      shell::AppDataStore::shared()->setUnread(
          count.is_number_integer() ? std::optional<std::int64_t>(count.get<std::int64_t>()) : std::nullopt,
          data.is_object() ? data.value("unread_message_data", Json()) : Json());
      // Spawned instead of awaited, so the done dialog does not wait for the report. A missing
      // message_id goes along as null, which selects the report form without an id.
      ctx.spawn(postFeedbackDiagnostics(data.is_object() ? data.value("message_id", Json()) : Json()), "feedback.diagnostics");
      account::showDoneDialog(*ctx.runtime(), "反馈已提交", core::field::string(answer, "message"), "返回");
    }
  } catch (const std::exception&) {
    if (owner.current(ctx)) shell::Tools::showToast("提交失败，请重试");
  }
  // Tests only that the page is mounted, not the owner: after a change of account the answer is
  // dropped, but a page still open must get its button back.
  if (ctx.mounted()) ctx.dispatch(A::netSubmittingForm(false));
}

// Effect of the submit action. The checks run synchronously, and nothing is spawned until all of
// them have passed.
void submitFormData(const Ctx& ctx) {
  if (!ctx.mounted() || ctx.state().isSubmittingForm) return;
  log().log("_onSubmitFormData");
  const S s = ctx.state();
  // During a first pick the url list grows image by image, so sending now could leave out images
  // still on their way.
  if (s.isUploadingImage) {
    shell::Tools::showToast("图片上传中，请稍后提交");
    log().log("_onSubmitFormData, 正在上传图片，跳过.");
    return;
  }
  std::string urls;
  // The comma is added only when something is already there: two urls give "u1,u2", and no images
  // give an empty string.
  for (const auto& u : s.uploadedImageUrls) urls += (urls.empty() ? "" : ",") + u;
  Json params{{"feedback_type", s.feedbackType},
              {"content", s.contentFieldController->text()},
              {"contact", s.emailFieldController->text()},
              {"image_urls", urls}};
  const std::string contact = s.emailFieldController->text();
  // The first failing check decides the toast: type, then length, then address. 300 characters
  // pass and 301 are refused. An empty contact passes, since the address is tested only when one
  // is entered.
  const char* refusal = s.feedbackType == "_init"                                          ? "请选择问题类型"
                        : account::characterCount(s.contentFieldController->text()) > kMaxContent ? "反馈内容 300 字以内"
                        : !contact.empty() && !shell::Validator::email(contact)           ? "请输入正确的邮箱地址"
                                                                                          : nullptr;
  if (refusal) {
    shell::Tools::showToast(refusal);
    log().log("_onSubmitFormData, 表单校验不通过，跳过.");
    return;
  }
  // Marked at once, so a second press before the request starts does nothing.
  ctx.dispatch(A::netSubmittingForm(true));
  ctx.spawn(submit(ctx, std::move(params)), "feedback.submit");
}

void openCustomerService(const Ctx& ctx) {
  const std::string link = shell::Tools::resolvePageLinkUrl(core::field::string(shell::Global::pageLinkData, "cs"));
  // Only a web address with a host opens; anything else the service sent is refused.
  if (!api::Url::parse(link)) {
    shell::Tools::showToast("在线客服暂不可用");
    return;
  }
  ctx.spawn(shell::RouteNavigator::openWebview(ctx.navigator(), link), "feedback.cs");
}

// Shows the current type and opens the menu that changes it. The new value comes back through
// feedbackTypeChanged, so nothing is written to the state here.
Element typeChooser(const S& s, const Ctx& ctx, const Look& look) {
  // Starts as the key itself, which remains visible if no pair in the list matches it.
  std::string label = s.feedbackType;
  for (const auto& t : s.feedbackTypes) {
    if (t[0] == s.feedbackType) label = t[1].get<std::string>();
  }
  const bool placeholder = s.feedbackType == "_init";
  // Captures the state by value, because the tap comes after view has returned and the reference s
  // may no longer be valid.
  auto open = [ctx, s] {
    std::vector<MenuItem> items;
    for (const auto& t : s.feedbackTypes) {
      // The placeholder is not offered, so a type once chosen can be changed but not cleared.
      if (t[0] == "_init") continue;
      items.push_back({.value = t[0].get<std::string>(), .label = t[1].get<std::string>(), .checked = t[0] == s.feedbackType});
    }
    // The anchor is the key given to the container below; the two strings have to stay equal.
    auto chosen = ctx.navigator()->showMenu(std::move(items), {.anchorKey = "feedback_type"});
    // The lambda captures nothing and takes ctx and the result as parameters. Parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at the
    // end of this statement, before the menu is answered.
    ctx.spawn([](Ctx ctx, RouteResult r) -> Task<void> {
      const auto value = co_await r.wait();
      // A menu closed without a string value leaves the type as it was.
      if (value && value->is_string()) ctx.dispatch(A::feedbackTypeChanged(value->get<std::string>()));
    }(ctx, chosen), "feedback.chooseType");
  };
  return container({.height = 46, .padding = Insets::symmetric(14, 0), .fill = look.scaffoldBackground, .radius = Corners::all(8),
                    .align = Align::center},
                   row({expanded(text(label, {.size = 14, .color = placeholder ? look.mutedGrey : look.bodyLarge})),
                        icon("down", 16, look.mutedGrey)}))
      .onTap(open)
      .withKey("feedback_type");
}

// Rebuilds the whole form from the state. The text itself lives in the two controllers, which
// submitFormData reads, so the change callbacks have nothing to do.
Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("/user/feedback/view").log("重构: 问题反馈");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const bool busy = s.isSubmittingForm;
  auto contentOptions = shell::DecorationCss::fieldOptions(
      shell::DecorationCss::input("请详细描述问题，如需上传截图请在移动端操作", look.divider, look.divider, look.scaffoldBackground));
  contentOptions.multiline = true;
  contentOptions.maxLength = kMaxContent;
  contentOptions.height = 120;
  // While a submit runs, the content field is dimmed and gets no callback, and the contact field
  // is passed as not enabled.
  Elements card{typeChooser(s, ctx, look), gap(12),
                opacity(busy ? 0.6 : 1, textField(s.contentFieldController, contentOptions,
                                                  busy ? nullptr : std::function<void(const std::string&)>([](const std::string&) {}))
                                            .withKey("feedback_content")),
                padding({0, 4, 4, 0}, row({expanded(sizedBox(0, 0)),
                                           text(std::to_string(account::characterCount(s.contentFieldController->text())) + "/300",
                                                {.size = 11, .color = look.mutedGrey})})),
                gap(8),
                account::formField(look, {.controller = s.emailFieldController,
                                          .hint = "请输入邮箱，回复后将抄送给您",
                                          .key = "feedback_contact",
                                          .enabled = !busy,
                                          .onChanged = [](const std::string&) {}})};
  if (s.canUploadImage) {
    card.push_back(gap(12));
    card.push_back(feedbackImageRow(s, ctx));
  }
  card.push_back(gap(16));
  // The handler is empty during a submit or an upload; submitFormData tests both conditions again
  // on the state it finds when it runs.
  card.push_back(shell::StaticWidget::gradientCupertinoButton(
                     "提交反馈", {.isLoading = busy,
                                  .onPressed = busy || s.isUploadingImage ? std::function<void()>()
                                                                          : [ctx] { ctx.dispatch(A::submitFormData()); },
                                  .look = ctx.runtime()})
                     .withKey("feedback_submit"));
  // imageTexts starts as an empty object rather than null, so it can be dereferenced before the
  // app data store has delivered anything.
  Elements body{gap(12), account::formCard(look, column(std::move(card), {.cross = Align::stretch, .shrinkWrap = true})),
                padding({16, 0, 16, 24}, shell::StaticWidget::informationTextBox(
                                             core::field::string(*s.imageTexts, "feedback_rule_text"), ctx.runtime()))};
  std::vector<shell::AppBarAction> actions;
  if (s.customerServiceEntry) {
    actions.push_back({.onTap = [ctx] { openCustomerService(ctx); }, .key = "feedback_cs", .label = "在线客服"});
  }
  auto bar = shell::appBar(look, {.title = "问题反馈", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                  .actions = std::move(actions)});
  return shell::pageScaffold(look, std::move(bar), list(std::move(body), {.scrollbar = true}), "feedback");
}

}  // namespace

// Sends one of two report forms, depending on whether a usable message id came back. A failure is
// only logged, because the feedback itself is already stored by then.
Task<void> postFeedbackDiagnostics(Json messageId) {
  try {
    Json diagnostics = proxy::ProxyService::collectFeedbackDiagnostics();
    std::optional<std::int64_t> id;
    // The id may be an integer or a string of digits; both end up as a 64-bit integer.
    if (messageId.is_number_integer()) {
      id = messageId.get<std::int64_t>();
    } else {
      const std::string text = messageId.is_string() ? messageId.get<std::string>() : "";
      // The inner try keeps a bad id from reaching the outer catch, which would drop the whole
      // report. std::stoll throws on "abc" and on a number out of range; id then stays empty and
      // the form without an id is sent.
      try {
        std::size_t used = 0;
        const long long parsed = text.empty() ? 0 : std::stoll(text, &used);
        // The whole text must be a number: "17" uses 2 of 2 characters and counts, "17x" uses 2 of
        // 3 and does not.
        if (used == text.size() && !text.empty()) id = parsed;
      } catch (const std::exception&) {
      }
    }
    // Zero and negative ids are treated like a missing one.
    if (id && *id > 0) {
      diagnostics["message_id"] = *id;
      co_await postFeedback("/user/client-log", Json{{"type", "feedback_diag"}, {"context", std::move(diagnostics)}});
    } else {
      // A missing connection_state reads as null and so counts as not connected. This and the tags
      // are read first, since diagnostics is moved into the request at the end.
      const bool open = diagnostics.value("connection_state", Json()) == "connected";
      Json tags{{"platform", diagnostics.value("platform", Json())},
                {"event", "feedback_submit"},
                {"node_id", diagnostics.value("node_id", Json(0)).dump()},
                {"vpn_is_open", open ? "true" : "false"}};
      // The context carries this as a boolean, whereas the tags above carry the text "true" or
      // "false".
      diagnostics["vpn_is_open"] = open;
      co_await postFeedback("/user/client-log", Json{{"type", "feedback_diagnostics"},
                                                     {"reason", "user_feedback_submit"},
                                                     {"tags", std::move(tags)},
                                                     {"context", std::move(diagnostics)}});
    }
  } catch (const std::exception& e) {
    log().log(std::string("_postFeedbackDiagnostics, 异常: ") + e.what());
  }
}

// Built once on the first call and shared by each page that make() creates; what belongs to a
// single page comes from initState.
std::shared_ptr<const PageDef<S>> UserFeedbackPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = initState;
    shell::connectData(*def, &S::imageTexts, &shell::AppDataSnapshot::imageTexts);
    shell::connectFlag(*def, &S::customerServiceEntry, "mine_entry_online_cs");
    // Each reducer edits its own copy of the state and returns it. setUploadedImage replaces urls,
    // assets, thumbnails and cache together, so the indices feedbackImageRow relies on keep
    // matching.
    def->reducer
        .on(A::feedbackTypeChanged, [](S s, const std::string& key) {
          s.feedbackType = key;
          return s;
        })
        .on(A::netSubmittingForm, [](S s, bool on) {
          s.isSubmittingForm = on;
          return s;
        })
        .on(A::netUploadingImage, [](S s, bool on) {
          s.isUploadingImage = on;
          return s;
        })
        .on(A::setUploadedImage, [](S s, const UploadedImages& images) {
          s.uploadedImageUrls = images.urls;
          s.uploadedImageAssets = images.assets;
          s.uploadedImageWidgets = images.thumbnails;
          s.uploadedImageUrlCache = images.cache;
          return s;
        });
    // The actions that have a reducer get a logging handler here. submitFormData and
    // tapSelectImage have none: they alter the state through the actions they dispatch in turn.
    // pressOneImage only logs.
    def->effect
        // What the page logs as it takes each value.
        .then(A::feedbackTypeChanged,
              [](const std::string& key, const Ctx&) { reducerLog().log("_onFeedbackTypeChanged, 新值: " + key); })
        .then(A::netSubmittingForm,
              [](bool on, const Ctx&) {
                reducerLog().log(std::string("_onNetSubmittingForm, 请求中: ") + (on ? "true" : "false"));
              })
        .then(A::netUploadingImage,
              [](bool on, const Ctx&) {
                reducerLog().log(std::string("_onNetUploadingImage, 新值: ") + (on ? "true" : "false"));
              })
        .then(A::setUploadedImage,
              [](const UploadedImages& images, const Ctx&) {
                reducerLog().log("_onSetUploadedImage, 已上传图片: " + Json(images.urls).dump());
              })
        .consume(A::submitFormData, submitFormData)
        .on(A::tapSelectImage, [](Ctx ctx) { return tapSelectImage(std::move(ctx)); })
        .consume(A::pressOneImage,
                 [](const std::string& url, const Ctx&) { log().log("_onPressOneImage, 位置: " + url); });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserFeedbackPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::feedback
