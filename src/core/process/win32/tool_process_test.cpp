// The tool runner and the text conversions against the system (wine here).
#include "core/process/win32/tool_process.h"

#include <gtest/gtest.h>

#include "core/win32/wide_text.h"

namespace zvk::core::win32 {
namespace {

using namespace std::chrono_literals;

TEST(WindowsText, ConvertsThroughUtf8Only) {
  EXPECT_EQ(toUtf8(L"\u4e2d\u56fd\u6807\u51c6\u65f6\u95f4"),
            "\xe4\xb8\xad\xe5\x9b\xbd\xe6\xa0\x87\xe5\x87\x86\xe6\x97\xb6\xe9\x97\xb4");
  EXPECT_EQ(toUtf8(std::wstring(1, wchar_t(0xD800))), "");  // a lone surrogate
  EXPECT_EQ(fromUtf8("\xff"), L"");
}

TEST(SystemTool, AToolPastItsTimeOutIsEndedAndGivesTheEmptyResult) {
  const std::wstring cmd = systemFolder() + L"\\cmd.exe";
  ToolResult spun = runToolBlocking({cmd, {L"/c", L"for /l %i in (1,0,2) do rem"}, 300ms});
  EXPECT_EQ(spun.output, "");
  EXPECT_EQ(spun.exitCode, -1);
  ToolResult echoed = runToolBlocking({cmd, {L"/c", L"echo zvk"}, 30000ms});
  EXPECT_EQ(echoed.output.substr(0, 3), "zvk");
  EXPECT_EQ(echoed.exitCode, 0);
}

TEST(SystemTool, ArgumentsAreQuotedForTheCommandLine) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"plain", L"plain"},
      {L"two words", L"\"two words\""},
      {L"", L"\"\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir\\", L"C:\\dir\\"},
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoteArgument(in), out) << in;
}

}  // namespace
}  // namespace zvk::core::win32
