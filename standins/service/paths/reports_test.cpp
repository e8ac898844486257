// Feedback: submissions with the id the diagnostic report names, and the
// plain multipart image upload through the listener.
#include <gtest/gtest.h>

#include "service/feedback.h"
#include "service/paths/http_test_client.h"
#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

// Every case runs against one DemoApi, so the id counter carries over and the order of the cases
// matters.
TEST(ReportPaths, FeedbackAnswersItsIdAndTheUnreadState) {
  DemoApi api;
  const auto submit = [&](Json params) { return testing::call(api, "POST", "/user/feedback/submit", std::move(params)); };
  const Json good = {{"feedback_type", "PAYMENT_PROBLEM"}, {"content", "付款后没到账"}, {"contact", ""}};
  struct Case {
    Json params;
    bool ids;
    int code;
    Json messageId;
  };
  // The accepted cases take ids 17 and 18. With ids switched off the answer leaves the field out,
  // which the null default below turns into the expected nullptr. The last two show the order of
  // checks: an unknown type is refused before the content is looked at.
  const Case cases[] = {
      {good, true, 0, 17},
      {good, true, 0, 18},
      {good, false, 0, nullptr},
      {{{"feedback_type", "_init"}, {"content", "x"}}, true, 40040, nullptr},
      {{{"feedback_type", "OTHER"}, {"content", ""}}, true, 40041, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    api.setFeedbackMessageIds(c.ids);
    const Json answer = submit(c.params);
    EXPECT_EQ(answer["code"], c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(answer["data"].value("message_id", Json()), c.messageId);
    EXPECT_EQ(answer["data"]["count_unread_message"], 34);
    EXPECT_TRUE(answer["data"]["unread_message_data"].is_object());
  }
}

TEST(ReportPaths, ThePlainImageUploadStoresTheImageAndAnswersItsAddress) {
  StandinService service;
  service.start();
  // The leading bytes are not valid UTF-8, so an exact match further down shows that the body
  // travels as raw bytes and not as text.
  const std::string bytes = std::string("\xff\xd8\xff\xe0", 4) + "jpeg bytes";
  // The CRLF in front of each boundary belongs to the delimiter, so the stored image has to end at
  // "jpeg bytes" without it.
  const std::string multipart = "--b0\r\nContent-Disposition: form-data; name=\"complete_url\"\r\n\r\n1\r\n"
                                "--b0\r\nContent-Disposition: form-data; name=\"image_file\"; filename=\"shot.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--b0--\r\n";
  const auto answer = testing::fetch(service, {.method = "POST", .path = "/upload/image",
                                               .contentType = "multipart/form-data; boundary=b0", .body = multipart});
  const Json data = Json::parse(answer.body)["data"];
  const auto images = service.api().feedback().stored();
  ASSERT_EQ(images.size(), 1u);
  const auto& stored = images[0];
  EXPECT_EQ(stored.bytes, bytes);
  EXPECT_EQ(stored.fileName, "shot.jpg");
  EXPECT_EQ(data["origin"], FeedbackImages::urlFor(stored.sha256));
  // Counted before the second upload, which goes to the same path and would make it two.
  EXPECT_EQ(service.countReceived("/upload/image"), 1u) << "the path's faults and records apply";

  // Only the closing boundary is sent, so there is no image_file part and the handler refuses.
  const auto empty = testing::fetch(service, {.method = "POST", .path = "/upload/image",
                                              .contentType = "multipart/form-data; boundary=b0", .body = "--b0--\r\n"});
  EXPECT_EQ(Json::parse(empty.body)["code"], 40060);
}

}  // namespace
}  // namespace zvk::standins
