#include "core/process/win32/tool_process.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <thread>
#include <vector>

#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::core::win32 {

std::wstring systemFolder() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(buf, n);
}

std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

bool outputPipe(const std::wstring& name, UniqueHandle& reader, UniqueHandle& writer) {
  HANDLE r = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
  if (r == INVALID_HANDLE_VALUE) return false;
  reader.reset(r);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE w = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (w == INVALID_HANDLE_VALUE) return false;
  writer.reset(w);
  return true;
}

ToolResult runToolBlocking(const ToolRun& run) {
  const ToolResult none{-1, ""};
  // Only a program that is there; never one found through the search path.
  const DWORD attributes = run.program.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(run.program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return none;
  UniqueHandle reader, writer;
  // One tool runs at a time on a thread, so the process and thread ids name its pipe.
  if (!outputPipe(L"\\\\.\\pipe\\zvk-tool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetCurrentThreadId()),
                  reader, writer))
    return none;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr));
  if (!nul.held()) return none;

  // Only the pipe and NUL are inherited, not every inheritable handle of the client.
  HANDLE inherited[2] = {writer.get(), nul.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return none;
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { DeleteProcThreadAttributeList(list); }
  } end{list};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr))
    return none;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = writer.get();
  startup.StartupInfo.hStdError = nul.get();  // standard error is discarded
  startup.lpAttributeList = list;
  std::wstring line = quoteArgument(run.program);
  for (const auto& a : run.arguments) line += L" " + quoteArgument(a);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(run.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info))
    return none;
  UniqueHandle process(info.hProcess), thread(info.hThread);
  writer.reset();  // the program's copy is the only one left: its end ends the pipe
  nul.reset();

  // Output is read while the program runs, so a full pipe never stalls it.
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.held()) {
    TerminateProcess(process.get(), 1);
    return none;
  }
  const ULONGLONG deadline = run.timeout ? GetTickCount64() + static_cast<ULONGLONG>(run.timeout->count()) : 0;
  std::string output;
  char buf[4096];
  bool ended = false, timedOut = false;
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ResetEvent(event.get());
    DWORD n = 0;
    if (!ReadFile(reader.get(), buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) break;
    bool done = false;
    while (!done) {
      DWORD wait = INFINITE;
      if (run.timeout) {
        const ULONGLONG now = GetTickCount64();
        wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      }
      HANDLE events[2] = {event.get(), process.get()};
      const DWORD w = WaitForMultipleObjects(ended ? 1 : 2, events, FALSE, ended ? 0 : wait);
      if (w == WAIT_OBJECT_0) {
        done = true;
      } else if (w == WAIT_OBJECT_0 + 1) {
        ended = true;  // take what is still in the pipe, then stop
      } else {
        timedOut = !ended;
        // The buffer stays ours only once the cancelled read has finished.
        CancelIoEx(reader.get(), &ov);
        GetOverlappedResult(reader.get(), &ov, &n, TRUE);
        if (n > 0) output.append(buf, n);
        break;
      }
    }
    if (!done) break;
    if (!GetOverlappedResult(reader.get(), &ov, &n, FALSE) || n == 0) break;  // the program closed its end
    output.append(buf, n);
  }
  if (timedOut || WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    if (timedOut) return none;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return ToolResult{static_cast<int>(code), ansiToUtf8(output)};
}

Task<ToolResult> runTool(ToolRun run) {
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(ToolResult)>(
      [executor](auto handler, ToolRun run) {
        // The work guard keeps the loop alive until the answer is posted back to it.
        std::thread([executor, handler = std::move(handler), run = std::move(run),
                     guard = asio::make_work_guard(executor)]() mutable {
          ToolResult output = runToolBlocking(run);
          asio::post(executor, [handler = std::move(handler), output = std::move(output)]() mutable {
            std::move(handler)(std::move(output));
          });
        }).detach();
      },
      asio::use_awaitable, std::move(run));
}

}  // namespace zvk::core::win32
