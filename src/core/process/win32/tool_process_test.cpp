// The tool runner and the text conversions against the system (wine here).
#include "core/process/win32/tool_process.h"

#include <gtest/gtest.h>

#include "core/win32/unique_handle.h"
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

// The client's inheritable handles stay out of the programs it starts: an
// inheritable, signalled event is seen by a child started the plain way, and
// not by one the tool runner starts.
TEST(SystemTool, AStartedProgramInheritsNoHandleButItsOutput) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inherit, TRUE, TRUE, nullptr));
  ASSERT_TRUE(event.held());
  const std::wstring child = fromUtf8(ZVK_STORE_CHILD);
  const std::wstring value = std::to_wstring(reinterpret_cast<std::uintptr_t>(event.get()));

  // The fault shown first: bInheritHandles without a handle list hands it over.
  std::wstring line = L"\"" + child + L"\" handle " + value;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  UniqueHandle reader, writer;
  {
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, &inherit, 0));
    reader.reset(r);
    writer.reset(w);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  }
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer.get();
  ASSERT_TRUE(CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  UniqueHandle process(info.hProcess), thread(info.hThread);
  writer.reset();
  std::string plain;
  char buf[256];
  DWORD n = 0;
  while (ReadFile(reader.get(), buf, sizeof buf, &n, nullptr) && n > 0) plain.append(buf, n);
  WaitForSingleObject(process.get(), INFINITE);
  EXPECT_EQ(plain.substr(0, 9), "inherited");

  const ToolResult listed = runToolBlocking({child, {L"handle", value}, 30000ms});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.output.substr(0, 13), "not inherited");
}

}  // namespace
}  // namespace zvk::core::win32
