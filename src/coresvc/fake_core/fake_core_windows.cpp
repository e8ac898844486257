// The fake core's sockets (Winsock) and the relay over the named pipe.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <thread>

#include "coresvc/fake_core/fake_core.h"
#include "coresvc/fake_core/loopback_bind.h"

namespace zvk::coresvc::fake_core {

bool listenOn(bool v6, uint32_t port) {
  static WSADATA data;
  static bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!started) return false;
  SOCKET s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  if (v6) {
    DWORD one = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof one);
  }
  const int rc = bindLoopback(s, v6, port);
  if (rc != 0 || listen(s, 4) != 0) {
    std::fprintf(stderr, "fake core: listen failed (%d)\n", WSAGetLastError());
    return false;
  }
  return true;  // the socket lives as long as the process
}

void makeAdapter(const std::string& netDir, const std::string& adapter) {
  CreateDirectoryA((netDir + "\\" + adapter).c_str(), nullptr);
}

void sleepForever() {
  for (;;) Sleep(INFINITE);
}

void sleepMs(long ms) { Sleep(static_cast<DWORD>(ms)); }

namespace {
// One overlapped transfer on the pipe, waited for: a synchronous handle would
// let a pending read hold back the other thread's write.
bool pipeTransfer(HANDLE pipe, bool write, char* buf, DWORD n, DWORD& done) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = write ? WriteFile(pipe, buf, n, nullptr, &ov) : ReadFile(pipe, buf, n, nullptr, &ov);
  if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &ov, &done, TRUE);
  CloseHandle(ov.hEvent);
  return ok && done > 0;
}
}  // namespace

int relay(const std::string& pipeName) {
  HANDLE pipe = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Input to the pipe on its own thread; the pipe's bytes to the output here.
  std::thread up([pipe, in] {
    char buf[65536];
    DWORD n = 0, put = 0;
    while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
      if (!pipeTransfer(pipe, true, buf, n, put)) break;
    }
    ExitProcess(0);  // the test closed our input: leave
  });
  up.detach();
  char buf[65536];
  DWORD n = 0, put = 0;
  while (pipeTransfer(pipe, false, buf, sizeof buf, n)) {
    if (!WriteFile(out, buf, n, &put, nullptr)) break;
  }
  ExitProcess(0);  // the service ended the connection
}

}  // namespace zvk::coresvc::fake_core
