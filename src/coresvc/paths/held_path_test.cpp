/*
 * Exercises the path walk, the install layout and the data directory against FakePlatform, whose
 * file table the tests edit to spoil one property at a time. The fixture starts from a complete,
 * acceptable install, so a refusal follows from the edit or the path given. The data directory
 * tests build their own platform, because some need folders that exist before the call and one
 * needs a different ProgramData.
 */
#include "coresvc/paths/held_path.h"

#include <gtest/gtest.h>

#include "coresvc/paths/data_dir.h"
#include "coresvc/platform/fake/fake_platform.h"

namespace zvk::coresvc {
namespace {

const std::u16string kBin = u"C:\\Program Files\\Zevkaro\\bin";

class HeldPaths : public ::testing::Test {
 protected:
  void SetUp() override { p.installLayout(); }
  // The record is local, so its handles close on return and each call starts with an empty one.
  bool hold(const std::u16string& path, HoldOptions o = heldFile()) {
    HeldPathCheck record;
    return hold_path(p, record, path, o);
  }
  // Uses fresh records each time, since hold_path refuses a record that already has handles.
  bool layout() {
    LayoutHolds holds;
    return check_install_layout(p, holds, kBin);
  }
  FakePlatform p;
};

TEST_F(HeldPaths, OnlyPlainCanonicalDrivePaths) {
  EXPECT_TRUE(hold(kBin + u"\\wintun.dll"));
  // The device, share and relative forms fail at the drive colon, and the forward slashes and
  // "C:x\y" at index 2. "C:\" fails because a path needs at least four characters.
  for (const char16_t* bad : {u"C:\\Program Files\\Zevkaro\\bin\\..\\bin\\wintun.dll",
                              u"C:\\Program Files\\\\Zevkaro\\bin\\wintun.dll", u"C:/Program Files/Zevkaro/bin/wintun.dll",
                              u"\\\\?\\C:\\Program Files\\Zevkaro\\bin\\wintun.dll", u"\\\\server\\share\\wintun.dll",
                              u"Program Files\\Zevkaro\\bin\\wintun.dll", u"C:\\Program Files\\Zevkaro\\bin\\wintun.dll:s",
                              u"C:\\Program Files\\Zevkaro\\bin.\\wintun.dll", u"C:\\a\"b", u"C:\\", u"C:x\\y"}) {
    // The message shows only the length of the path, not its text.
    EXPECT_FALSE(hold(bad)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad)).size();
  }
  // The literal stops before its terminator, so the null is appended as a real character of the
  // string.
  EXPECT_FALSE(hold(u"C:\\Program Files\\Zevkaro\\bin\\wintun.dll" + std::u16string(1, u'\0')));
  EXPECT_FALSE(hold(u"C:\\" + std::u16string(260, u'a')));
}

TEST_F(HeldPaths, EveryComponentIsHeldAndChecked) {
  HeldPathCheck record;
  ASSERT_TRUE(hold_path(p, record, kBin + u"\\wintun.dll", heldFile()));
  EXPECT_EQ(record.handles.size(), 5u);  // C:\, Program Files, Zevkaro, bin, the file
  // Refused because the record is not empty; the five handles from the first walk stay as they
  // were.
  EXPECT_FALSE(hold_path(p, record, kBin, heldDirectory()));  // a record holds once
  release_holds(record);
  EXPECT_TRUE(record.handles.empty());
  EXPECT_EQ(p.openHandles(), 0u);

  // The spoiled folder is in the middle of the path, which shows that intermediate components are
  // checked too.
  p.files[u"C:\\Program Files\\Zevkaro"].reparse = true;  // a junction
  EXPECT_FALSE(hold(kBin + u"\\wintun.dll"));
  p.files[u"C:\\Program Files\\Zevkaro"].reparse = false;
  p.files[kBin + u"\\zevkarosox64.exe"].links = 2;  // hard-linked
  EXPECT_FALSE(hold(kBin + u"\\zevkarosox64.exe"));
  EXPECT_FALSE(hold(kBin, heldFile()));            // a directory where a file belongs
  EXPECT_FALSE(hold(kBin + u"\\wintun.dll", heldDirectory()));
  EXPECT_FALSE(hold(kBin + u"\\missing.dll"));
}

TEST_F(HeldPaths, FinalPathMustMatchExceptForCase) {
  p.files[u"C:\\PROGRA~1"] = p.files[u"C:\\Program Files"];
  p.files[u"C:\\PROGRA~1"].finalPath = u"C:\\Program Files";
  // The child is registered as well, so the alias is not refused merely for lacking it.
  p.files[u"C:\\PROGRA~1\\Zevkaro"] = p.files[u"C:\\Program Files\\Zevkaro"];
  EXPECT_FALSE(hold(u"C:\\PROGRA~1\\Zevkaro", heldDirectory()));
  p.files[u"C:\\program files"] = p.files[u"C:\\Program Files"];
  p.files[u"C:\\program files"].finalPath = u"C:\\Program Files";
  // Only the case differs between the requested and the final path, and that comparison ignores
  // case.
  EXPECT_TRUE(hold(u"C:\\program files", heldDirectory()));
}

TEST_F(HeldPaths, InstallLayout) {
  EXPECT_TRUE(layout());
  LayoutHolds holds;
  // Without \bin at the end the folders themselves can be held, but the files expected in them are
  // not there.
  EXPECT_FALSE(check_install_layout(p, holds, u"C:\\Program Files\\Zevkaro"));
  // The percent sign is refused before any record is used.
  EXPECT_FALSE(check_install_layout(p, holds, u"C:\\Program Files\\Zev%ka\\bin"));
  for (const char16_t* missing : {u"\\wintun.dll", u"\\zevkarosox64.exe", u"\\zevkarocoresvc.exe"}) {
    auto saved = p.files[kBin + missing];
    p.files.erase(kBin + missing);
    EXPECT_FALSE(layout());
    // Put back so that the next round lacks just one file.
    p.files[kBin + missing] = saved;
  }
  // A parent folder where users may add files cannot hold the app folder.
  p.files[u"C:\\Program Files"].security->dacl->push_back({AccessEntry::Type::allowed, false, 0x2, sid::kUsers});
  // 0x2 is in the mask for a last component but not in the intermediate one. The refusal therefore
  // comes from record 0, whose walk ends at this folder.
  EXPECT_FALSE(layout());
}

TEST_F(HeldPaths, AppDirectlyInADriveRoot) {
  p.addDir(u"C:\\Zevkaro");
  p.addDir(u"C:\\Zevkaro\\bin");
  for (const char16_t* f : {u"zevkarocoresvc.exe", u"zevkarosox64.exe", u"wintun.dll"}) p.addFile(u"C:\\Zevkaro\\bin\\" + std::u16string(f));
  // The drive root is only an intermediate component: users may add folders there.
  p.files[u"C:\\"].security->dacl->push_back({AccessEntry::Type::allowed, false, 0x6, sid::kUsers});
  LayoutHolds holds;
  EXPECT_TRUE(check_install_layout(p, holds, u"C:\\Zevkaro\\bin"));
  // The last separator before the app name is at index 2, so record 0 is skipped and the layout
  // still passes.
  EXPECT_TRUE(holds[0].handles.empty());
}

TEST(DataDir, CreatedPrivateAndHeld) {
  FakePlatform p;
  p.installLayout();
  std::u16string dir;
  std::array<HeldPathCheck, 3> holds;
  ASSERT_TRUE(prepare_data_dir(p, dir, holds));
  EXPECT_EQ(dir, u"C:\\ProgramData\\Zevkaro\\core");
  // The four are C:\, ProgramData, Zevkaro and core.
  EXPECT_EQ(holds[2].handles.size(), 4u);
  EXPECT_TRUE(p.files[dir].security->daclProtected);
}

// Both folders exist beforehand, so createDirectory leaves their descriptors alone and the checks
// have to judge what spoil made of them.
TEST(DataDir, RefusesFoldersOthersCouldChangeOrRead) {
  auto attempt = [](const std::function<void(FakePlatform&)>& spoil) {
    FakePlatform p;
    p.installLayout();
    p.addDir(u"C:\\ProgramData\\Zevkaro");
    p.addDir(u"C:\\ProgramData\\Zevkaro\\core");
    for (auto* d : {u"C:\\ProgramData\\Zevkaro", u"C:\\ProgramData\\Zevkaro\\core"}) {
      // Drops the users entry, which the fake puts last in a new folder's DACL.
      p.files[d].security->dacl->pop_back();
      p.files[d].security->daclProtected = true;
    }
    spoil(p);
    std::u16string dir;
    std::array<HeldPathCheck, 3> holds;
    return prepare_data_dir(p, dir, holds);
  };
  EXPECT_TRUE(attempt([](FakePlatform&) {}));
  EXPECT_FALSE(attempt([](FakePlatform& p) { p.files[u"C:\\ProgramData\\Zevkaro"].security->owner = "S-1-5-21-9-1001"; }));
  // The copied descriptor lets users read. That passes check_acl, so it takes the private
  // directory check to refuse it.
  EXPECT_FALSE(attempt([](FakePlatform& p) { p.files[u"C:\\ProgramData\\Zevkaro\\core"] = p.files[u"C:\\ProgramData"]; }));
  EXPECT_FALSE(attempt([](FakePlatform& p) { p.files[u"C:\\ProgramData\\Zevkaro\\core"].security->daclProtected = false; }));
  // TrustedInstaller may own and change install files, yet the data folder accepts entries for
  // LocalSystem and Administrators alone.
  EXPECT_FALSE(attempt([](FakePlatform& p) {
    p.files[u"C:\\ProgramData\\Zevkaro\\core"].security->dacl->push_back(
        {AccessEntry::Type::allowed, false, 0x1F01FF, sid::kTrustedInstaller});
  }));
  EXPECT_FALSE(attempt([](FakePlatform& p) { p.files[u"C:\\ProgramData\\Zevkaro"].reparse = true; }));
}

TEST(DataDir, RefusesADeepProgramData) {
  FakePlatform p;
  // The drive prefix and 200 characters make 203, and the two subfolders bring dataDir to 216.
  // Adding the reserve of 50 gives 266, above 259.
  p.programData = u"C:\\" + std::u16string(200, u'd');
  std::u16string dir;
  std::array<HeldPathCheck, 3> holds;
  EXPECT_FALSE(prepare_data_dir(p, dir, holds));
  // dir is already filled in when the length check fails, so it can be used to show that nothing
  // was created.
  EXPECT_FALSE(p.files.count(dir));
}

}  // namespace
}  // namespace zvk::coresvc
