/*
 * Runs each security snapshot through check_acl as the last component, as an intermediate one and
 * as the root, because the write mask depends on the place. installerOwned supplies a baseline
 * that passes everywhere, so where a case adds one entry to it, a changed verdict comes from that
 * entry. A second test pins which SIDs count as trusted.
 */
#include "coresvc/paths/access_check.h"

#include <gtest/gtest.h>

namespace zvk::coresvc {
namespace {

using Type = AccessEntry::Type;
// 0x100 is in the last and intermediate masks but not in the root mask, while 0x4 is in the last
// mask alone, so these two values tell the three masks apart.
constexpr uint32_t kFull = 0x1F01FF, kReadExecute = 0x1200A9, kWriteAttributes = 0x100, kAddSubdir = 0x4;

// The kUsers entry is harmless at each place: 0x1200A9 shares no bit with any of the three write
// masks.
SecuritySnapshot installerOwned(std::vector<AccessEntry> extra = {}) {
  std::vector<AccessEntry> dacl{{Type::allowed, false, kFull, sid::kTrustedInstaller},
                                {Type::allowed, false, kFull, sid::kLocalSystem},
                                {Type::allowed, false, kFull, sid::kAdministrators},
                                {Type::allowed, false, kReadExecute, sid::kUsers}};
  dacl.insert(dacl.end(), extra.begin(), extra.end());
  return {sid::kTrustedInstaller, dacl, false};
}

struct Place {
  bool intermediate, root;
};
// check_acl looks at root before intermediate, so kRoot gets the root mask although both flags are
// set.
constexpr Place kLast{false, false}, kMiddle{true, false}, kRoot{true, true};

// The object and other entries name LocalSystem and are still refused, because the entry type is
// tested before the SID. 0x10000 is in all three masks, so users who hold it fail at every place.
TEST(CheckAcl, DecidesByOwnerEntriesAndPlace) {
  struct Case {
    const char* name;
    SecuritySnapshot security;
    bool last, middle, root;
  } cases[] = {
      {"installer layout", installerOwned(), true, true, true},
      {"owned by a user", SecuritySnapshot{"S-1-5-21-1-2-3-1001", installerOwned().dacl, false}, false, false, false},
      {"no owner", SecuritySnapshot{std::nullopt, installerOwned().dacl, false}, false, false, false},
      {"users may write attributes", installerOwned({{Type::allowed, false, kWriteAttributes, sid::kUsers}}), false,
       false, true},
      {"users may add subfolders", installerOwned({{Type::allowed, false, kAddSubdir, sid::kUsers}}), false, true, true},
      {"everyone denied", installerOwned({{Type::denied, false, kFull, sid::kEveryone}}), true, true, true},
      {"inherit-only full control", installerOwned({{Type::allowed, true, kFull, sid::kUsers}}), true, true, true},
      {"object entry", installerOwned({{Type::allowedObject, false, 0x1, sid::kLocalSystem}}), false, false, false},
      {"other entry type", installerOwned({{Type::other, false, 0, sid::kLocalSystem}}), false, false, false},
      {"null dacl", SecuritySnapshot{sid::kAdministrators, std::nullopt, false}, false, false, false},
      {"empty dacl", SecuritySnapshot{sid::kAdministrators, std::vector<AccessEntry>{}, false}, true, true, true},
      {"users delete", installerOwned({{Type::allowed, false, 0x10000, sid::kUsers}}), false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_acl(c.security, kLast.intermediate, kLast.root), c.last) << c.name << " (last)";
    EXPECT_EQ(check_acl(c.security, kMiddle.intermediate, kMiddle.root), c.middle) << c.name << " (intermediate)";
    EXPECT_EQ(check_acl(c.security, kRoot.intermediate, kRoot.root), c.root) << c.name << " (root)";
  }
  EXPECT_FALSE(check_acl(std::nullopt, false, false));
}

TEST(CheckAcl, TrustedAccounts) {
  EXPECT_TRUE(is_trusted_sid(sid::kAdministrators));
  EXPECT_TRUE(is_trusted_sid(sid::kLocalSystem));
  EXPECT_TRUE(is_trusted_sid(sid::kTrustedInstaller));
  EXPECT_FALSE(is_trusted_sid(sid::kUsers));
  EXPECT_FALSE(is_trusted_sid(sid::kEveryone));
  // A SID has to equal one of the constants as a whole string; there is no prefix match.
  EXPECT_FALSE(is_trusted_sid("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478465"));
}

}  // namespace
}  // namespace zvk::coresvc
