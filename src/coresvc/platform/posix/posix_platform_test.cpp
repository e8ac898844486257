// The posix stand-in against a real sandbox directory: the drive mapping, the
// pipe's socket file, and what a hostile local user can plant: an ACL that
// grants write access, a core that escapes its process group, a FIFO in the
// log's place.
#include "coresvc/platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "coresvc/log/service_log.h"
#include "coresvc/paths/access_check.h"
#include "coresvc/service/service_context.h"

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

// An access ACL as setfacl stores it: {tag, perm, id}, in the kernel's order.
struct Acl {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

bool setAcl(const std::string& path, const std::vector<Acl>& entries) {
  std::string raw(4, '\0');
  raw[0] = 2;  // version
  for (const Acl& e : entries) {
    char b[8];
    std::memcpy(b, &e.tag, 2);
    std::memcpy(b + 2, &e.perm, 2);
    std::memcpy(b + 4, &e.id, 4);
    raw.append(b, 8);
  }
  return setxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size(), 0) == 0;
}

TEST_F(PosixStandIn, AnAclOrAGroupThatLetsAnotherAccountWriteFailsTheCheck) {
  const unsigned stranger = 4242, ownGroup = getegid(), otherGroup = getegid() + 4242;
  struct Case {
    const char* name;
    mode_t mode;
    std::vector<Acl> acl;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"mode bits only", 0755, {}, true},
      {"the service's own group may write", 0775, {}, true},
      {"a user granted write",
       0755,
       {{kUserObj, 7, kNoId}, {kUser, 7, stranger}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId}},
       false},
      {"a user granted write the mask takes away",
       0755,
       {{kUserObj, 7, kNoId}, {kUser, 7, stranger}, {kGroupObj, 5, kNoId}, {kMask, 5, kNoId}, {kOther, 5, kNoId}},
       true},
      {"a user granted read",
       0755,
       {{kUserObj, 7, kNoId}, {kUser, 5, stranger}, {kGroupObj, 5, kNoId}, {kMask, 5, kNoId}, {kOther, 5, kNoId}},
       true},
      {"another group granted write",
       0755,
       {{kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kGroup, 7, otherGroup}, {kMask, 7, kNoId}, {kOther, 5, kNoId}},
       false},
      {"the service's own group granted write",
       0755,
       {{kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kGroup, 7, ownGroup}, {kMask, 7, kNoId}, {kOther, 5, kNoId}},
       true},
  };
  PosixPlatform p({box_, box_ + "/pipe"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = box_ + "/core.exe";
    fs::remove(file);
    std::ofstream(file) << "core";
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (!c.acl.empty()) {
      ASSERT_TRUE(setAcl(file, c.acl)) << std::strerror(errno);
    }
    Handle h = p.createFile(u"C:\\core.exe", win::kFileReadAttributes, 0, Disposition::openExisting, false, false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(check_acl(p.securityInfo(h), false, false), c.trusted);
    p.closeHandle(h);
  }
}

// Waits for one line written to a FIFO in the sandbox (the writer blocks until we open it).
std::string lineFrom(const std::string& fifo) {
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string out;
  if (fd < 0) return out;
  pollfd pfd{fd, POLLIN, 0};
  for (char c; poll(&pfd, 1, 30000) > 0;) {
    ssize_t n = read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
    out += c;
  }
  close(fd);
  return out;
}

bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(PosixStandIn, EndingTheJobEndsCoresThatLeftTheGroupAndTheirOrphans) {
  // A core that starts one child in a session of its own and, through another
  // that exits at once, an orphan outside its group and session.
  const std::string script = box_ + "/core.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "setsid sh -c 'echo $$ > session.fifo; exec sleep 1000' &\n"
                           "setsid sh -c 'sleep 1000 & echo $! > orphan.fifo' &\n"
                           "exec sleep 1000\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((box_ + "/session.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((box_ + "/orphan.fifo").c_str(), 0600), 0);

  PosixPlatform p({box_, box_ + "/pipe"});
  Handle job = p.createJob();
  Handle core = p.createProcessInJob(job, u"C:\\core.sh", u"\"C:\\core.sh\"", u"C:\\");
  ASSERT_NE(core, 0u);
  const pid_t session = std::atoi(lineFrom(box_ + "/session.fifo").c_str());
  const pid_t orphan = std::atoi(lineFrom(box_ + "/orphan.fifo").c_str());
  ASSERT_GT(session, 0);
  ASSERT_GT(orphan, 0);
  ASSERT_FALSE(gone(session));
  ASSERT_FALSE(gone(orphan));

  p.closeHandle(job);  // kill on close, as a Windows job
  EXPECT_TRUE(gone(session));
  EXPECT_TRUE(gone(orphan));
  EXPECT_TRUE(p.processEnded(core));
  p.closeHandle(core);
}

TEST_F(PosixStandIn, AFifoInTheLogsPlaceIsNeitherWaitedOnNorWritten) {
  fs::create_directory(box_ + "/Data");
  const std::string log = box_ + "/Data/service.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  PosixPlatform p({box_, box_ + "/pipe"});
  ServiceContext ctx(p);
  ctx.data_dir = u"C:\\Data";

  int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  log_event(ctx, "online");  // someone reads: the open would succeed
  char c;
  EXPECT_LE(read(reader, &c, 1), 0);  // nothing was written
  close(reader);
  log_event(ctx, "online");  // nobody reads: a blocking open would wait for ever

  fs::remove(log);
  log_event(ctx, "online");
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(" online"), std::string::npos);
}

}  // namespace
}  // namespace zvk::coresvc
