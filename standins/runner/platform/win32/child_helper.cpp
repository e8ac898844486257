// A program for the child-process tests under wine:
//   zvk_runner_child_helper sleep           prints "ready", then waits to be ended
//   zvk_runner_child_helper parent PROGRAM FILE  starts "PROGRAM sleep" as the
//                       runner starts its core, writes its pid into FILE, waits
//   zvk_runner_child_helper orphan PROGRAM FILE [ARG...]  starts "PROGRAM sleep"
//                       (or PROGRAM with the ARGs) plainly, writes its pid into
//                       FILE and ends: a left-over core
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <string>

#include "platform/child_process.h"

namespace {

// Written whole under another name, then renamed: a reader never sees half of it.
int writePid(const std::string& file, long long pid) {
  std::FILE* out = std::fopen((file + ".part").c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%lld", pid);
  std::fclose(out);
  return MoveFileExA((file + ".part").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sleep") {
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode == "parent" && argc > 3) {
    boost::asio::io_context loop;
    std::unique_ptr<zvk::standin::ChildProcess> child;
    if (const int error = zvk::standin::ChildProcess::start(loop.get_executor(), argv[2], {"sleep"}, "", child);
        error != 0) {
      std::printf("error %d\n", error);
      return 1;
    }
    if (writePid(argv[3], child->id()) != 0) return 1;
    Sleep(INFINITE);
  }
  if (mode == "orphan" && argc > 3) {
    std::string line = std::string("\"") + argv[2] + "\"";
    if (argc == 4) line += " sleep";
    for (int i = 4; i < argc; ++i) line += std::string(" \"") + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(argv[2], line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
      return 1;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return writePid(argv[3], info.dwProcessId);
  }
  return 2;
}
