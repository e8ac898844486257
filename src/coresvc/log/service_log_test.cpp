/*
 * Runs log_event against a fake platform and compares what its files hold afterwards. The tests
 * reach into the fake's file map directly, both to set up sizes, links and attributes and to read
 * the result. Covered are the line format, the rotation limit and the refusal to write through
 * links or into a directory.
 */
#include "coresvc/log/service_log.h"

#include <gtest/gtest.h>

#include "coresvc/platform/fake/fake_platform.h"

namespace zvk::coresvc {
namespace {

const std::u16string kLog = u"C:\\Data\\service.log";

class ServiceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    p.addDir(u"C:\\");
    p.addDir(u"C:\\Data");
    ctx.data_dir = u"C:\\Data";
  }
  FakePlatform p;
  // Declared after p, since it is built from it.
  ServiceContext ctx{p};
};

TEST_F(ServiceLog, OneLinePerEventWithTheTickCount) {
  p.now = 12345;
  log_event(ctx, "online");
  log_event(ctx, "bad_message");
  EXPECT_EQ(p.files[kLog].content, "12345 online\r\n12345 bad_message\r\n");
  EXPECT_EQ(p.files[kLog].security->dacl->size(), 2u);  // created private
}

TEST_F(ServiceLog, RotatesAtTheLimit) {
  // At 262143 bytes the file is one below the limit, so the line is appended and no .1 appears.
  p.addFile(kLog, std::string(kLogRotateBytes - 1, 'x'));
  log_event(ctx, "a");  // still below the limit before this line
  EXPECT_FALSE(p.files.count(kLog + u".1"));
  p.files[kLog].content = std::string(kLogRotateBytes, 'x');
  log_event(ctx, "b");
  // This test sets no tick; 1000 is what the fake reports then.
  EXPECT_EQ(p.files[kLog].content, "1000 b\r\n");
  EXPECT_EQ(p.files[kLog + u".1"].content.size(), kLogRotateBytes);
  // A second rotation must replace the old .1, whose content changes from x to y.
  p.files[kLog].content = std::string(kLogRotateBytes, 'y');
  log_event(ctx, "c");
  EXPECT_EQ(p.files[kLog + u".1"].content, std::string(kLogRotateBytes, 'y'));
}

TEST_F(ServiceLog, NeverWritesThroughALinkOrIntoADirectory) {
  p.addFile(kLog, "");
  p.files[kLog].links = 2;
  log_event(ctx, "online");
  EXPECT_EQ(p.files[kLog].content, "");
  // Each case undoes the previous one, so a single condition at a time has to stop the write.
  p.files[kLog].links = 1;
  p.files[kLog].reparse = true;
  log_event(ctx, "online");
  EXPECT_EQ(p.files[kLog].content, "");
  p.files[kLog].reparse = false;
  p.files[kLog].directory = true;
  log_event(ctx, "online");
  EXPECT_EQ(p.files[kLog].content, "");
}

}  // namespace
}  // namespace zvk::coresvc
