// Programs the runner starts on Windows. Each runs in a job of its own with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: the runner holds the only handle to the
// job, so the child and whatever it starts end when the runner ends, killed
// or not. It inherits only its output pipe and NUL
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): no socket, pipe or file of the runner
// or the app, inheritable or not.
#include "platform/child_process.h"

#include <winsock2.h>
#include <windows.h>

#include <boost/asio/windows/stream_handle.hpp>

#include "core/process/win32/tool_process.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::standin {

namespace {

using core::win32::UniqueHandle;

UniqueHandle killOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.held()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
  return job;
}

int lastError() { return static_cast<int>(GetLastError()); }

}  // namespace

struct ChildProcess::Impl {
  UniqueHandle job;
  UniqueHandle process;
  DWORD id = 0;
  std::unique_ptr<asio::windows::stream_handle> output;
};

ChildProcess::ChildProcess(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() { kill(); }

int ChildProcess::start(asio::any_io_executor executor, const std::string& program,
                        const std::vector<std::string>& arguments, const std::string& workDir,
                        std::unique_ptr<ChildProcess>& started) {
  const std::wstring path = core::win32::fromUtf8(program);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;

  auto impl = std::make_unique<Impl>();
  impl->job = killOnCloseJob();
  if (!impl->job.held()) return lastError();
  UniqueHandle reader, writer;
  // Named by the process and the address of the child's record, which no other child holds meanwhile.
  if (!core::win32::outputPipe(L"\\\\.\\pipe\\zvk-runner-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(reinterpret_cast<std::uintptr_t>(impl.get())),
                               reader, writer))
    return lastError();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));
  if (!nul.held()) return lastError();

  HANDLE inherited[2] = {writer.get(), nul.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return lastError();
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { DeleteProcThreadAttributeList(list); }
  } end{list};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr)) {
    return lastError();
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = writer.get();
  startup.StartupInfo.hStdError = writer.get();
  startup.lpAttributeList = list;
  std::wstring line = core::win32::quoteArgument(path);
  for (const auto& a : arguments) line += L" " + core::win32::quoteArgument(core::win32::fromUtf8(a));
  const std::wstring dir = core::win32::fromUtf8(workDir);
  // Suspended until it is in its job, so nothing it starts can run outside the job.
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info)) {
    return lastError();
  }
  impl->process.reset(info.hProcess);
  UniqueHandle thread(info.hThread);
  impl->id = info.dwProcessId;
  if (!AssignProcessToJobObject(impl->job.get(), impl->process.get())) {
    const int error = lastError();
    TerminateProcess(impl->process.get(), 1);
    WaitForSingleObject(impl->process.get(), INFINITE);
    return error;
  }
  ResumeThread(thread.get());
  writer.reset();  // the child's copy is the only one left: its end ends the pipe
  impl->output = std::make_unique<asio::windows::stream_handle>(executor, reader.release());
  started = std::make_unique<ChildProcess>(Key{}, std::move(impl));
  return 0;
}

Task<std::string> ChildProcess::read() { return readChildOutput(*impl_->output); }

bool ChildProcess::alive() {
  return impl_->process.held() && WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT;
}

void ChildProcess::askToEnd() { kill(); }

void ChildProcess::kill() {
  if (!impl_->process.held()) return;
  TerminateJobObject(impl_->job.get(), 1);
  WaitForSingleObject(impl_->process.get(), INFINITE);
}

std::int64_t ChildProcess::id() const { return impl_->id; }

}  // namespace zvk::standin
