#include "api/testing/standin_api_test.h"
#include "api/telemetry/feedback_image_upload.h"

#include <gtest/gtest.h>

#include <random>

#include "api/api.h"
#include "api/telemetry/feedback_upload_v2.h"
#include "api/image/image_codec.h"
#include "api/request/multipart_form.h"
#include "api/request/tls_policy.h"
#include "core/async/clock.h"
#include "core/crypto/digest.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/async/spawn.h"
#include "service/feedback.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using core::crypto::Bytes;
using namespace std::chrono_literals;

// The log assertions ask for a message together with this tag, so a failure logged under another
// tag would not satisfy them.
constexpr const char* kTag = "/user/feedback/effect";

// Noise hardly compresses, so the PNG stays near width * height * 3 bytes: 800 x 600 gives about
// 1,440,000, above the 1,048,576 limit, and 100 x 100 about 30,000, below it. The fixed seed gives
// the same pixels on each run.
Bytes noisyPng(int width, int height) {
  RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(11);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return encodePng(image);
}

class FeedbackImageUploadTest : public test_support::StandinApiTest {
 protected:
  // service_ is static and outlives a single test, so images and poll counts left by an earlier
  // one are dropped here, after the base has done its own set-up.
  void SetUp() override {
    StandinApiTest::SetUp();
    images().reset();
  }

  static standins::FeedbackImages& images() { return service_->api().feedback(); }

  // Runs the upload with real I/O in real time; virtual waits of at most a
  // second (the polls') are jumped, the HTTP time-outs (15 s and more) never
  // come due.
  std::optional<std::string> upload(Bytes bytes, std::optional<std::string> name) {
    // The outer optional says whether the upload has ended, the inner one whether it gave a URL;
    // with a single level, a failed upload would look like one still running.
    std::optional<std::optional<std::string>> result;
    asio::co_spawn(io_, FeedbackImageUpload::upload(std::move(bytes), std::move(name)),
                   [&](std::exception_ptr, std::optional<std::string> url) { result.emplace(std::move(url)); });
    // Measured on the real clock: the virtual one moves only when this loop advances it, so it
    // could not end a hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!result && std::chrono::steady_clock::now() < deadline) {
      // Once run_for() runs out of work the context counts as stopped, and later runs would return
      // at once without this restart.
      io_.restart();
      io_.run_for(5ms);
      const auto next = clock_.nextDeadline();
      // The result is checked again because run_for() may just have delivered it; a jump after
      // that would add time to elapsed() that the upload never waited.
      if (!result && next && *next - clock_.now() <= 1s) {
        clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(*next - clock_.now()));
      }
    }
    if (!result) ADD_FAILURE() << "the upload did not finish";
    return result.value_or(std::nullopt);
  }
  // Virtual milliseconds since the fixture was built; time spent on real I/O does not count, which
  // is why the tests can compare exact values.
  std::int64_t elapsed() const { return clock_.monotonicMs() - start_; }

  core::VirtualClock clock_;
  // Declaration order matters: clock_ must exist before scoped_ refers to it and start_ reads it,
  // and it must outlive scoped_ on the way down.
  core::ScopedClock scoped_{clock_};
  std::int64_t start_ = clock_.monotonicMs();
};

TEST_F(FeedbackImageUploadTest, LargeImageIsShrunkAndUploadedThroughATicket) {
  const Bytes png = noisyPng(800, 600);
  // Without this the test could pass on an image that never needed shrinking.
  ASSERT_GT(png.size(), FeedbackUploadV2::kMaxBytes);
  images().setPendingPolls(2);

  const auto url = upload(png, "shot.png");

  const auto stored = images().stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].fileName, "shot.jpg");
  EXPECT_EQ(stored[0].contentType, "image/jpeg");
  EXPECT_LE(stored[0].bytes.size(), FeedbackUploadV2::kMaxBytes);
  // FF D8 opens every JPEG, so the PNG was really re-encoded and not just renamed.
  EXPECT_TRUE(stored[0].bytes.starts_with("\xff\xd8"));
  EXPECT_EQ(core::crypto::toHex(core::crypto::sha256(std::string_view(stored[0].bytes))), stored[0].sha256);
  EXPECT_EQ(url, standins::FeedbackImages::urlFor(stored[0].sha256));
  // Two "pending" answers, then "done": three polls a second apart.
  EXPECT_EQ(images().polls(), 3);
  // Three polls have two gaps of 1000 ms, so the first poll goes out without a wait.
  EXPECT_EQ(elapsed(), 2000);

  const auto requests = service_->received();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "feedback/upload-ticket");
  // The ticket must name the shrunk bytes, not the PNG handed in: digest and length are compared
  // with what was stored.
  EXPECT_EQ(requests[0].params["sha256"], stored[0].sha256);
  EXPECT_EQ(requests[0].params["length"], stored[0].bytes.size());
}

TEST_F(FeedbackImageUploadTest, ImageWithinTheLimitIsSentAsItIs) {
  const Bytes png = noisyPng(100, 100);
  // The name's quote and line break cannot break out of the part's header.
  const std::pair<std::optional<std::string>, const char*> names[] = {
      {"a\"b\r\n.png", "a%22b%0D%0A.png"},
      {std::nullopt, "image.jpg"},
      {"", "image.jpg"},
  };
  // Each round resets the service, so exactly one stored image is expected every time. In the
  // first name ".png" gives way to ".jpg" before the quote, CR and LF show up as %22, %0D and %0A.
  for (const auto& [name, sent] : names) {
    images().reset();
    ASSERT_TRUE(upload(png, name));
    const auto stored = images().stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].fileName, sent);
    EXPECT_EQ(stored[0].bytes, core::crypto::asText(png));
  }
  // The type stays image/jpeg, like the .jpg name, although the bytes sent here are still the PNG.
  EXPECT_EQ(images().stored()[0].contentType, "image/jpeg");
}

// Five pending answers use up kMaxPolls. Five polls have four gaps, hence 4000 ms: no wait follows
// the last answer.
TEST_F(FeedbackImageUploadTest, FivePendingAnswersEndWithoutUrl) {
  images().setPendingPolls(5);
  core::LogCapture capture;
  EXPECT_EQ(upload(noisyPng(20, 20), "a.png"), std::nullopt);
  EXPECT_EQ(images().polls(), 5);
  EXPECT_EQ(elapsed(), 4000);
  EXPECT_TRUE(capture.contains("_apiUploadImageViaTicket, upload-result 仍 pending", kTag));
}

TEST_F(FeedbackImageUploadTest, RejectedUploadOrTicketEndsWithoutUrl) {
  // Acceptance needs both a good status and the 0x10 byte: a 200 with 0x11, a 500 with 0x10 and a
  // 200 with no body all end the upload before the first poll.
  const std::pair<int, std::string> answers[] = {{200, "\x11"}, {500, "\x10"}, {200, ""}};
  for (const auto& [status, body] : answers) {
    images().reset();
    images().overrideNextUpload(status, body);
    core::LogCapture capture;
    EXPECT_EQ(upload(noisyPng(20, 20), "a.png"), std::nullopt);
    EXPECT_TRUE(capture.contains("_apiUploadImageViaTicket, /e/v2u 未接受 status=" + std::to_string(status), kTag));
    EXPECT_EQ(images().polls(), 0);
  }

  // A refused ticket stops the upload one step earlier, so no image bytes reach the service.
  core::LogCapture capture;
  service_->setFault("feedback/upload-ticket", *standins::Fault::parse("500*1"));
  EXPECT_EQ(upload(noisyPng(20, 20), "a.png"), std::nullopt);
  EXPECT_TRUE(capture.contains("_apiUploadImageViaTicket, 申请票据失败", kTag));
  EXPECT_TRUE(images().stored().empty());
}

// The root is checked before the ticket is requested: the service receives nothing at all, not
// even the image's digest.
TEST_F(FeedbackImageUploadTest, PlainHttpRootGetsNoImage) {
  Api::setRuntimeApiRootUrl(service_->plainRoot());
  core::LogCapture capture;
  EXPECT_EQ(upload(noisyPng(20, 20), "a.png"), std::nullopt);
  EXPECT_TRUE(capture.contains("_apiUploadImageViaTicket, 非 HTTPS 地址，不上传图片", kTag));
  EXPECT_TRUE(service_->received().empty());
  EXPECT_TRUE(images().stored().empty());
}

// Goes round FeedbackImageUpload and sends the multipart form by hand, so that bytes can differ
// from those the ticket was issued for. The service compares digest and length only; plain text
// passes as an image.
TEST_F(FeedbackImageUploadTest, ServiceTakesOnlyTheBytesItsTicketNames) {
  const std::string image = "not really an image";
  const auto digest = FeedbackUploadV2::digestBytes(core::crypto::asBytes(image));
  RequestOptions options;
  options.params = FeedbackUploadV2::buildTicketParams(digest.length, digest.sha256);
  const Json answer = core::runToEnd(io_, Api::invokeRequest("POST", "feedback/upload-ticket", options));
  const auto ticket = FeedbackUploadV2::parseTicket(answer);
  ASSERT_TRUE(ticket);

  auto send = [&](const std::string& bytes) {
    MultipartForm form;
    form.addField("t", *ticket);
    form.addFile("f", "x.bin", "application/octet-stream", bytes);
    auto encoded = form.encode();
    HttpClientOptions http;
    http.strictStatus = false;
    http.headers = Json{{"content-type", encoded.contentType}};
    HttpClient client(http);
    const auto response = core::runToEnd(
        io_, client.request("POST", FeedbackUploadV2::buildUploadUrl(service_->tlsRoot() + "/"), encoded.body));
    // Refusals come with status 200 too, so the verdict lies in the body's first byte.
    EXPECT_EQ(response.status, 200);
    return response.body;
  };
  // One extra character is refused with 0x11, yet the ticket survives: the right bytes are still
  // accepted by the next call.
  EXPECT_EQ(send(image + "!"), "\x11");
  EXPECT_EQ(send(image), "\x10");
  EXPECT_EQ(send(image), "\x12");  // a ticket is good for one upload
  ASSERT_EQ(images().stored().size(), 1u);
  EXPECT_EQ(images().stored()[0].bytes, image);
}

// Needs neither service nor clock, hence no fixture. "a.b.c" shows that only the last extension
// goes.
TEST(FeedbackImageUploadNameTest, JpgFileName) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"IMG_1.PNG", "IMG_1.jpg"}, {".hidden", ".hidden.jpg"}, {"a.b.c", "a.b.jpg"},
      {"noext", "noext.jpg"},     {"", "image.jpg"},          {std::nullopt, "image.jpg"},
      {"", "image.jpg"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FeedbackImageUpload::jpgFileName(name), expected);
}

}  // namespace
}  // namespace zvk::api
