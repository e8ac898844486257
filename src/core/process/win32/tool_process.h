// Programs of the system folder, run off the event loop: the caller's
// coroutine waits while a thread of its own starts the program, collects its
// standard output and ends it at the time-out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/process/system_tools.h"
#include "core/win32/unique_handle.h"

namespace zvk::core::win32 {

struct ToolRun {
  std::wstring program;  // full path, in the system folder
  std::vector<std::wstring> arguments;
  std::optional<std::chrono::milliseconds> timeout;  // none: wait for the end
};

// The system folder (GetSystemDirectoryW); empty when it cannot be read.
std::wstring systemFolder();
// One argument quoted for CommandLineToArgvW's rules.
std::wstring quoteArgument(const std::wstring& argument);
// Standard output as UTF-8 and the exit code. A missing program, a failed
// start or a time-out (the program is then ended) gives empty output and -1.
ToolResult runToolBlocking(const ToolRun& run);
// A child's output pipe under a name only this caller uses: an overlapped
// read end for us (anonymous pipes cannot be read overlapped) and an
// inheritable write end for the child; no second instance, no remote client.
bool outputPipe(const std::wstring& name, UniqueHandle& reader, UniqueHandle& writer);
Task<ToolResult> runTool(ToolRun run);

}  // namespace zvk::core::win32
