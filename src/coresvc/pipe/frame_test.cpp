/*
 * Checks framing and its timing on the fake pipe, where time moves only as scripted events and
 * waits are run. That lets the tests compare exact clock values, which start at 1000. The fixture
 * connects one client, and the tests feed its toService buffer directly or byte by byte on a
 * schedule.
 */
#include "coresvc/pipe/frame.h"

#include <gtest/gtest.h>

#include "coresvc/platform/fake/fake_platform.h"

namespace zvk::coresvc {
namespace {

std::string header(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>(n >> 24)};
}

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    p.idleStop = false;
    client = p.clientArrives(p.now, 1);
    // Runs the arrival that was scheduled for the current time; until then beginConnect would find
    // nobody.
    p.advance(0);
    ASSERT_EQ(p.beginConnect(), ConnectStart::connected);
  }
  FakePlatform p;
  std::shared_ptr<FakePlatform::PipeClient> client;
  std::string body;
};

TEST_F(Frames, PiecesAreJoinedIntoOneFrame) {
  std::string bytes = header(5) + "hello" + header(2) + "ok";
  // Fifteen bytes at 10 ms steps end after 140 ms, well within the 2500 ms allowed.
  for (std::size_t i = 0; i < bytes.size(); ++i) p.clientSends(p.now + 10 * i, client, bytes.substr(i, 1));
  p.maxChunk = 1;
  ASSERT_TRUE(read_frame(p, body, 2500, 16777216));
  EXPECT_EQ(body, "hello");
  ASSERT_TRUE(read_frame(p, body, 2500, 16777216));
  EXPECT_EQ(body, "ok");
}

TEST_F(Frames, BadLengthsFailRightAfterTheHeader) {
  for (uint32_t n : {0u, 16777217u, 0xFFFFFFFFu}) {
    client->toService = header(n) + "{}";
    uint64_t start = p.now;
    EXPECT_FALSE(read_frame(p, body, 2500, 16777216)) << n;
    // The length is refused without waiting for more bytes, so the clock has not moved.
    EXPECT_EQ(p.now, start);
    EXPECT_EQ(client->toService, "{}");  // the body was never read
  }
  client->toService = header(10) + std::string(10, 'x');
  // A length of 10 is within kMaxFrame but above the caller's own limit of 9.
  EXPECT_FALSE(read_frame(p, body, 2500, 9));
}

TEST_F(Frames, LargestFrameIsAccepted) {
  client->toService = header(16777216) + std::string(16777216, 'a');
  ASSERT_TRUE(read_frame(p, body, 2500, 16777216));
  EXPECT_EQ(body.size(), 16777216u);
}

TEST_F(Frames, OneDeadlineForTheWholeFrame) {
  uint64_t start = p.now;
  client->toService = header(100);
  // Gaps of 400 ms would never trip a timeout that restarted with each byte. Six bytes arrive by
  // 2400 ms, and the shared deadline then ends the read at 2500.
  for (int i = 1; i <= 10; ++i) p.clientSends(start + 400 * i, client, "x");  // still trickling
  EXPECT_FALSE(read_frame(p, body, 2500, 16777216));
  EXPECT_EQ(p.now, start + 2500);
}

TEST_F(Frames, CutShortOrClosedFails) {
  client->toService = header(10) + "abc";
  p.clientCloses(p.now + 100, client);
  EXPECT_FALSE(read_frame(p, body, 2500, 16777216));
  // The close at 100 ms ends the read at once rather than at the deadline.
  EXPECT_EQ(p.now, 1100u);
}

TEST_F(Frames, StopEndsATransferAtOnce) {
  client->toService = header(10);
  p.after(300, [&] { p.setStop(); });
  EXPECT_FALSE(read_frame(p, body, 2500, 16777216));
  EXPECT_EQ(p.now, 1300u);
  // The stop stays set, so a new transfer fails before it moves anything.
  EXPECT_FALSE(write_frame(p, "x", 1000));
}

TEST_F(Frames, WriteSendsHeaderAndBodyInPieces) {
  p.maxChunk = 3;
  ASSERT_TRUE(write_frame(p, "{\"result\":\"ok\"}", 1000));
  EXPECT_EQ(client->fromService, header(15) + "{\"result\":\"ok\"}");
  EXPECT_FALSE(write_frame(p, "", 1000));
  EXPECT_FALSE(write_frame(p, std::string(16777217, 'x'), 1000));
  // Still the 4 header bytes and 15 body bytes of the first frame: the two refused writes added
  // nothing.
  EXPECT_EQ(client->fromService.size(), 19u);
}

}  // namespace
}  // namespace zvk::coresvc
