#include "coresvc/util/wide_text.h"

#include <gtest/gtest.h>

#include "coresvc/util/win_path.h"

namespace zvk::coresvc {
namespace {

TEST(WideText, Utf8BothWays) {
  EXPECT_EQ(to_utf8(u"C:\\中文\\\U0001F600"), "C:\\\xE4\xB8\xAD\xE6\x96\x87\\\xF0\x9F\x98\x80");
  EXPECT_EQ(from_utf8("C:\\\xE4\xB8\xAD\xE6\x96\x87\\\xF0\x9F\x98\x80"), u"C:\\中文\\\U0001F600");
  EXPECT_EQ(to_utf8(std::u16string(1, u'\xD800')), "");  // lone surrogate
  EXPECT_EQ(to_utf8(std::u16string(1039, u'a')).size(), 1039u);
  EXPECT_EQ(to_utf8(std::u16string(1040, u'a')), "");  // no room for the terminator
  EXPECT_EQ(from_utf8("\xC0\x80"), u"");
  EXPECT_EQ(from_utf8("\xE4\xB8"), u"");
}

TEST(WinPath, FullPathNames) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"C:\\a\\b", u"C:\\a\\b"},       {u"C:\\a\\..\\b", u"C:\\b"},   {u"C:\\a\\\\b", u"C:\\a\\b"},
      {u"C:/a/b", u"C:\\a\\b"},         {u"C:\\a\\.\\b", u"C:\\a\\b"}, {u"C:\\a.\\b ", u"C:\\a\\b"},
      {u"a\\b", u"C:\\a\\b"},           {u"C:\\a\\", u"C:\\a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(full_path_name(c.in), c.out) << to_utf8(c.in);
  EXPECT_NE(full_path_name(u"\\\\server\\share"), u"\\\\server\\share");
  EXPECT_TRUE(equals_ignore_case(u"C:\\Program Files", u"c:\\PROGRAM FILES"));
  EXPECT_TRUE(ends_with_ignore_case(u"C:\\x\\BIN", u"\\bin"));
}

}  // namespace
}  // namespace zvk::coresvc
