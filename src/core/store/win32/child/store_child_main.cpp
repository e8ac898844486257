// The other process of core's Windows tests (Windows has no fork): one role
// per start, steered through its standard streams.
//   hold <dir>           opens the box "box" and holds it; "y" or "n", then waits for a line
//   write <dir> <first>  writes k<i % 300> = "<i>:<padding>" from i = first on, printing each i once written
//   read <file>          holds the file open as a reader that shares no deletion; "y", then waits
//   writer <file>        tries to open the file for writing; prints the Win32 error (0: it opened)
//   handle <value>       "inherited" when the value is a signalled event here, else "not inherited"
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/async/spawn.h"
#include "core/store/box_disk.h"
#include "core/store/core_box_storage.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace {

using namespace zvk;

std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(core::win32::toUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads line by line
}

void waitForLine() {
  std::string line;
  std::getline(std::cin, line);
}

int hold(const std::string& dir) {
  asio::io_context io;
  core::box::BoxDisk disk(core::fs::FileSystem::system(), dir, "box");
  std::shared_ptr<core::box::Box> box;
  asio::co_spawn(io, disk.open({}), [&](std::exception_ptr e, std::shared_ptr<core::box::Box> b) {
    if (!e) box = b;
  });
  io.run();
  say(box ? "y" : "n");
  waitForLine();
  return 0;
}

int write(const std::string& dir, int first) {
  asio::io_context io;
  core::CoreBoxStorage storage({
      .directory = [dir]() -> Task<std::string> { co_return dir; },
      .boxName = "ZevkaroData",
  });
  core::runToEnd(io, storage.init());
  if (!storage.isPersistent()) return 3;
  const std::string padding(50 + first % 350, 'x');
  for (int i = first;; ++i) {
    core::runToEnd(io, storage.setString("k" + std::to_string(i % 300), std::to_string(i) + ":" + padding));
    say(std::to_string(i));
  }
}

int read(const std::string& file) {
  // As a backup tool or an editor opens it: the store keeps writing, but
  // nobody may replace the file while it is open.
  core::win32::UniqueHandle h(CreateFileW(core::win32::fromUtf8(file).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  say(h.held() ? "y" : "n");
  waitForLine();
  return 0;
}

int writer(const std::string& file) {
  core::win32::UniqueHandle h(CreateFileW(core::win32::fromUtf8(file).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  say(std::to_string(h.held() ? 0 : GetLastError()));
  return 0;
}

int handle(const std::string& value) {
  const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
  DWORD flags = 0;
  const bool inherited = GetHandleInformation(h, &flags) && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  say(inherited ? "inherited" : "not inherited");
  return 0;
}

}  // namespace

int main() {
  const auto args = arguments();
  if (args.size() < 3) return 2;
  if (args[1] == "hold") return hold(args[2]);
  if (args[1] == "write" && args.size() == 4) return write(args[2], std::stoi(args[3]));
  if (args[1] == "read") return read(args[2]);
  if (args[1] == "writer") return writer(args[2]);
  if (args[1] == "handle") return handle(args[2]);
  return 2;
}
