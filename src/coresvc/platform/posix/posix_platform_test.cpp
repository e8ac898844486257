// The posix stand-in against a real sandbox directory: the drive mapping and
// the pipe's socket file.
#include "coresvc/platform/posix/posix_platform.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zvk::coresvc {
namespace {

namespace fs = std::filesystem;

class PosixStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvk-posix-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    box_ = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(box_, ec);
  }
  std::string box_;
};

TEST_F(PosixStandIn, DriveMappingBothWays) {
  PosixPlatform p({box_, box_ + "/pipe"});
  EXPECT_EQ(p.toWindows(box_ + "/a/b"), u"C:\\a\\b");
  EXPECT_EQ(p.toWindows(box_), u"C:\\");
  EXPECT_EQ(p.toWindows(box_ + "x/a"), u"");
  EXPECT_EQ(p.toWindows("/elsewhere"), u"");
  // A name that is not UTF-8 has no Windows form; it must not read as the drive root.
  EXPECT_EQ(p.toWindows(box_ + "/\xff"), u"");
  EXPECT_EQ(p.toWindows(box_ + "/a/\xC0\x80"), u"");
  EXPECT_EQ(p.toPosix(u"C:\\a\\b"), box_ + "/a/b");
  EXPECT_EQ(p.toPosix(u"D:\\a"), "");
}

TEST_F(PosixStandIn, PipeSocketIsOpenToEveryLocalUser) {
  // The mode comes with the socket's creation, whatever the umask, so that no
  // later change by path can be sent elsewhere.
  struct UmaskFor {
    mode_t before;
    ~UmaskFor() { umask(before); }
  } restore{umask(077)};
  PosixPlatform p({box_, box_ + "/pipe"});
  ASSERT_TRUE(p.createPipe());
  struct stat st{};
  ASSERT_EQ(lstat((box_ + "/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  PosixPlatform second({box_, box_ + "/pipe"});
  EXPECT_FALSE(second.createPipe());  // first instance only
}

}  // namespace
}  // namespace zvk::coresvc
