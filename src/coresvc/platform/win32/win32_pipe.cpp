// The pipe: one first instance, overlapped connect and transfers that watch
// the stop event; the caller's process id from the pipe.
#include "coresvc/platform/win32/win32_platform.h"
#include "coresvc/platform/win32/win32_security.h"

namespace zvk::coresvc {

using win32::UniqueHandle;

bool Win32Platform::createPipe() {
  if (pipe_.held()) return false;
  win32::LocalPtr<void> sd = win32::descriptorFromSddl(win32::kPipeSddl);
  if (!sd) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  pipe_.reset(CreateNamedPipeW(win32::wide(options_.pipeName),
                               PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                               65536, 500, &sa));
  if (!pipe_.held()) {
    pipe_.reset();
    return false;
  }
  connectEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connectEvent_.held()) {
    pipe_.reset();
    return false;
  }
  return true;
}

void Win32Platform::closePipe() {
  cancelConnect();
  if (pipe_.held()) DisconnectNamedPipe(pipe_.get());
  pipe_.reset();
  connectEvent_.reset();
}

ConnectStart Win32Platform::beginConnect() {
  if (!pipe_.held()) {
    connectError_ = ERROR_INVALID_HANDLE;
    return ConnectStart::failed;
  }
  ResetEvent(connectEvent_.get());
  connect_ = OVERLAPPED{};
  connect_.hEvent = connectEvent_.get();
  if (ConnectNamedPipe(pipe_.get(), &connect_)) return ConnectStart::connected;
  DWORD error = GetLastError();
  switch (error) {
    case ERROR_IO_PENDING:
      connectPending_ = true;
      return ConnectStart::pending;
    case ERROR_PIPE_CONNECTED:
      return ConnectStart::connected;
    case ERROR_NO_DATA:
      return ConnectStart::noData;
    default:
      connectError_ = error;
      return ConnectStart::failed;
  }
}

WaitOutcome Win32Platform::waitConnect(std::optional<uint32_t> timeoutMs) {
  HANDLE events[2] = {connectEvent_.get(), stop_.get()};
  DWORD w = WaitForMultipleObjects(2, events, FALSE, timeoutMs ? *timeoutMs : INFINITE);
  if (w == WAIT_TIMEOUT) return WaitOutcome::timedOut;
  // Both set: the connect counts, as its event is first.
  if (w == WAIT_OBJECT_0) {
    DWORD n = 0;
    connectPending_ = false;
    if (GetOverlappedResult(pipe_.get(), &connect_, &n, FALSE)) return WaitOutcome::signalled;
    connectError_ = GetLastError();
    return WaitOutcome::failed;
  }
  if (w == WAIT_OBJECT_0 + 1) return WaitOutcome::stopped;
  connectError_ = GetLastError();
  return WaitOutcome::failed;
}

void Win32Platform::cancelConnect() {
  if (!connectPending_ || !pipe_.held()) return;
  // The system writes into connect_ until the cancelled connect has finished.
  CancelIoEx(pipe_.get(), &connect_);
  DWORD n = 0;
  GetOverlappedResult(pipe_.get(), &connect_, &n, TRUE);
  connectPending_ = false;
}

void Win32Platform::disconnectPipe() {
  if (pipe_.held()) DisconnectNamedPipe(pipe_.get());
}

std::optional<uint32_t> Win32Platform::clientProcessId() {
  ULONG pid = 0;
  if (!pipe_.held() || !GetNamedPipeClientProcessId(pipe_.get(), &pid)) return std::nullopt;
  return static_cast<uint32_t>(pid);
}

std::optional<uint32_t> Win32Platform::peekAvailable() {
  DWORD available = 0;
  if (!pipe_.held() || !PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
  return static_cast<uint32_t>(available);
}

std::optional<std::size_t> Win32Platform::transfer(bool write, char* buf, std::size_t n, uint32_t waitMs) {
  if (!pipe_.held() || n == 0 || n > 0xFFFFFFFFu) return std::nullopt;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.held()) return std::nullopt;
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD count = static_cast<DWORD>(n), done = 0;
  BOOL ok = write ? WriteFile(pipe_.get(), buf, count, nullptr, &ov) : ReadFile(pipe_.get(), buf, count, nullptr, &ov);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  if (!ok) {
    HANDLE events[2] = {event.get(), stop_.get()};
    DWORD w = WaitForMultipleObjects(2, events, FALSE, waitMs);
    if (w != WAIT_OBJECT_0) {
      // The buffer and event must outlive the operation: await its cancellation.
      CancelIoEx(pipe_.get(), &ov);
      GetOverlappedResult(pipe_.get(), &ov, &done, TRUE);
      return std::nullopt;
    }
  }
  if (!GetOverlappedResult(pipe_.get(), &ov, &done, FALSE)) return std::nullopt;
  if (done == 0 || done > count) return std::nullopt;
  return static_cast<std::size_t>(done);
}

std::optional<std::size_t> Win32Platform::pipeRead(char* buf, std::size_t n, uint32_t waitMs) {
  return transfer(false, buf, n, waitMs);
}

std::optional<std::size_t> Win32Platform::pipeWrite(const char* buf, std::size_t n, uint32_t waitMs) {
  // WriteFile never writes into the buffer.
  return transfer(true, const_cast<char*>(buf), n, waitMs);
}

}  // namespace zvk::coresvc
