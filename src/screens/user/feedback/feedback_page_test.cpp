// The feedback page against the stand-in service: what the form refuses,
// that one press sends one request, the diagnostic report that follows, a page
// left early, and the screenshot row with a fake photo library.
#include <gtest/gtest.h>

#include "screens/user/account/account_test_fixture.h"
#include "screens/user/feedback/feedback_page.h"
#include "shell/global.h"

namespace zvk::screens::feedback {
namespace {

using ui::Finder;

// Adds the feedback types and a signed-in user to the account fixture, both of which the page
// reads as it opens.
class FeedbackPageTest : public account::testing::AccountScreensTest {
 protected:
  void SetUp() override {
    AccountScreensTest::SetUp();
    prepare();
  }
  // Kept apart from SetUp so that again() can repeat it. It has to run before h.open, because
  // initState reads the enums and the user only then.
  void prepare() {
    h.setEnums({{"feedback_type", {{"CONNECT_PROBLEM", "连接问题"}, {"PAYMENT_PROBLEM", "支付问题"}}}});
    h.setUser(Json{{"email", "demo@example.com"}, {"user_id", 10001}, {"last_valid_email", "reply@example.com"}});
  }
  // Lets one test run several cases, each from a fresh start with the same data, so counts and
  // toasts of one case do not leak into the next.
  void again() {
    fresh();
    prepare();
  }
  // Opens the menu and taps the entry by its label, while the request later carries the key.
  void chooseType(const char* label) {
    h.d().tap(Finder::key("feedback_type"));
    h.d().tap(Finder::text(label));
  }
  // rfind with position 0 is a prefix test: it accepts both "feedback_diag" and
  // "feedback_diagnostics" and leaves out client logs of other types.
  std::vector<Json> reports() const {
    std::vector<Json> out;
    for (auto& r : service_->clientLogReports()) {
      if (r.value("type", "").rfind("feedback", 0) == 0) out.push_back(r);
    }
    return out;
  }
};

// Covers a missing type, a bad address and a text of exactly the permitted length, then the
// field's own limit and a type preselected in the path.
TEST_F(FeedbackPageTest, TheFormRefusesWhatItMustAndSendsTheRest) {
  struct Case {
    const char* what;
    const char* type;  // null: the placeholder stays
    std::string content;
    const char* contact;
    const char* toast;  // null: sent
  };
  const Case cases[] = {
      {"no type", nullptr, "断线", "", "请选择问题类型"},
      {"a contact without an at sign", "连接问题", "断线", "reply.example.com", "请输入正确的邮箱地址"},
      {"300 characters, no contact", "连接问题", std::string(300, 'a'), "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exact toast list and the zero request count below hold only if each case starts from
    // nothing.
    again();
    h.open("/user/feedback");
    EXPECT_TRUE(h.d().exists(Finder::text("请选择问题类型")));
    if (c.type) chooseType(c.type);
    h.d().type(Finder::key("feedback_content"), c.content);
    // Typing an empty string clears the address prefilled from last_valid_email; the accepted case
    // therefore expects an empty contact.
    h.d().type(Finder::key("feedback_contact"), c.contact);
    h.d().tap(Finder::key("feedback_submit"));
    if (c.toast) {
      EXPECT_EQ(h.toasts(), std::vector<std::string>{c.toast});
      EXPECT_EQ(service_->countReceived("/user/feedback/submit"), 0u);
      continue;
    }
    settleOn(Finder::text("反馈已提交"));
    // The label chosen in the menu is sent as its key, CONNECT_PROBLEM. image_urls is present but
    // empty, as the screenshot row is hidden here.
    EXPECT_EQ(lastParams("/user/feedback/submit"),
              (Json{{"feedback_type", "CONNECT_PROBLEM"}, {"content", c.content}, {"contact", ""}, {"image_urls", ""}}));
  }
  // The field keeps 300 characters of a longer text.
  again();
  h.open("/user/feedback");
  h.d().type(Finder::key("feedback_content"), std::string(301, 'a'));
  EXPECT_EQ(h.d().find(Finder::key("feedback_content")).prop<std::string>("text", "").size(), 300u);
  // A preselected type.
  again();
  // The query value reaches initState as a parameter and selects the type, so the chooser shows
  // its label instead of the placeholder.
  h.open("/user/feedback?feedback_type=PAYMENT_PROBLEM");
  EXPECT_TRUE(h.d().exists(Finder::text("支付问题")));
  // The reply address comes from last_valid_email, not from the account's email, which differs in
  // the test data.
  EXPECT_EQ(h.d().find(Finder::key("feedback_contact")).prop<std::string>("text", ""), "reply@example.com");
}

// Runs the same submit twice, with and without a message id in the answer, and expects exactly one
// report each time, in the matching form.
TEST_F(FeedbackPageTest, ADiagnosticReportFollowsTheStoredFeedback) {
  struct Case {
    bool messageIds;
    const char* type;
  };
  for (const auto& c : {Case{true, "feedback_diag"}, Case{false, "feedback_diagnostics"}}) {
    SCOPED_TRACE(c.type);
    again();
    service_->api().setFeedbackMessageIds(c.messageIds);
    // The delay keeps the request pending long enough to see the loading button and try a second
    // press.
    service_->setFault("/user/feedback/submit", *standins::Fault::parse("slow:200"));
    // Home is opened first so that the dialog's return button has a page to go back to.
    h.open("/user/home");
    h.open("/user/feedback?feedback_type=CONNECT_PROBLEM");
    h.d().type(Finder::key("feedback_content"), "连不上");
    h.d().tap(Finder::key("feedback_submit"));
    // A second press while the first runs finds the button disabled.
    EXPECT_TRUE(h.d().find(Finder::key("feedback_submit")).prop<bool>("loading", false));
    EXPECT_THROW(h.d().tap(Finder::key("feedback_submit")), std::exception);
    settleOn(Finder::text("反馈已提交"));
    // The report is spawned separately from the submit, so the dialog can appear before it
    // arrives; it needs a wait of its own.
    settleRequests("/user/client-log", 1);
    EXPECT_EQ(service_->countReceived("/user/feedback/submit"), 1u);
    const auto sent = reports();
    // ASSERT rather than EXPECT, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], c.type);
    const Json& context = sent[0]["context"];
    EXPECT_EQ(context["platform"], "windows");
    if (c.messageIds) {
      EXPECT_GE(context["message_id"].get<std::int64_t>(), 17);
    } else {
      EXPECT_EQ(sent[0]["reason"], "user_feedback_submit");
      EXPECT_EQ(sent[0]["tags"]["event"], "feedback_submit");
      EXPECT_EQ(context["vpn_is_open"], false);
    }
    h.d().tap(Finder::text("返回"));
    EXPECT_EQ(h.d().nav().topPath(), "/user/home");
  }
  // The last case switched the ids off, so they are switched on again at the end.
  service_->api().setFeedbackMessageIds(true);
}

// The page is left while the answer is still delayed. The request itself still arrives, but
// Owner::current then fails on the unmounted page, so no dialog, toast or report may follow.
TEST_F(FeedbackPageTest, LeavingBeforeTheAnswerLeavesNothingBehind) {
  service_->setFault("/user/feedback/submit", *standins::Fault::parse("slow:300"));
  h.open("/user/home");
  h.open("/user/feedback?feedback_type=CONNECT_PROBLEM");
  h.d().type(Finder::key("feedback_content"), "连不上");
  h.d().tap(Finder::key("feedback_submit"));
  h.d().back();
  settleRequests("/user/feedback/submit", 1);
  EXPECT_FALSE(h.d().exists(Finder::text("反馈已提交")));
  EXPECT_TRUE(h.toasts().empty());
  EXPECT_TRUE(reports().empty());
}

// One case for each path through uploadSize: wide, square, small enough and tall. The tall one
// gives 1200 * 1000 / 5000 = 240.
TEST(FeedbackImages, AreScaledToAThousandPixelsAtMost) {
  const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
      {{3000, 2000}, {1000, 666}}, {{2000, 2000}, {1000, 1000}}, {{800, 600}, {800, 600}}, {{1200, 5000}, {240, 1000}}};
  for (const auto& [in, out] : cases) EXPECT_EQ(uploadSize(in.first, in.second), out);
}

// Two picks that share image b should make three uploads in all, not four.
TEST_F(FeedbackPageTest, APickUploadsEachNewImageOnceAndARePickOnlyTheNewOnes) {
  // Has to be set before the page opens, because initState copies it into the state.
  PhotoLibrary::imageRowEnabled = true;
  std::vector<std::string> asked;  // the sizes the uploads asked for
  auto photo = [&asked](std::string id, int w, int h) {
    return PhotoItem{.id = id, .title = id + ".PNG", .width = w, .height = h,
                     .thumbnail = [&asked, id](int tw, int th, int) -> core::crypto::Bytes {
                       // Width 133 is the preview for the row, so only the sizes requested for
                       // uploads are recorded.
                       if (tw != 133) asked.push_back(id + ":" + std::to_string(tw) + "x" + std::to_string(th));
                       return core::crypto::toBytes(std::string("not really a picture ") + id);
                     }};
  };
  // The second b is a new object with the same id and title, hence the same key, which is what
  // makes the cache hit.
  std::vector<std::vector<PhotoItem>> picks = {{photo("a", 3000, 2000), photo("b", 800, 600)},
                                               {photo("b", 800, 600), photo("c", 2000, 2000)}};
  std::size_t next = 0;
  // The picker holds references to locals of this test, so it must be removed before they go. A
  // third pick would make picks.at throw.
  PhotoLibrary::install([&](int max, std::vector<PhotoItem>) -> Task<PhotoPick> {
    EXPECT_EQ(max, 4);
    co_return PhotoPick{.items = picks.at(next++)};
  });
  h.open("/user/feedback?feedback_type=CONNECT_PROBLEM");
  h.d().tap(Finder::key("feedback_add_image"));
  settleRequests("/upload/image", 2);
  EXPECT_TRUE(h.d().exists(Finder::key("feedback_image_1")));
  EXPECT_EQ(asked, (std::vector<std::string>{"a:1000x666", "b:800x600"}));
  h.d().tap(Finder::key("feedback_add_image"));
  // The count is a running total: a and b from the first pick, then c alone.
  settleRequests("/upload/image", 3);
  EXPECT_EQ(service_->countReceived("/upload/image"), 3u) << "b was uploaded before";
  EXPECT_EQ(asked.back(), "c:1000x1000");
  EXPECT_TRUE(h.d().exists(Finder::key("feedback_image_1")));
  // A re-pick replaces the selection instead of adding to it: b and c remain, so there is no third
  // image.
  EXPECT_FALSE(h.d().exists(Finder::key("feedback_image_2")));
  h.d().type(Finder::key("feedback_content"), "截图");
  h.d().tap(Finder::key("feedback_submit"));
  settleOn(Finder::text("反馈已提交"));
  const std::string urls = lastParams("/user/feedback/submit")["image_urls"].get<std::string>();
  // One comma means two urls, those of b and c; the url of a is gone with the first selection.
  EXPECT_EQ(std::count(urls.begin(), urls.end(), ','), 1) << urls;
  // The flag and the picker are static and outlive this test, so both are put back for the tests
  // that follow.
  PhotoLibrary::imageRowEnabled = false;
  PhotoLibrary::install({});
}

}  // namespace
}  // namespace zvk::screens::feedback
