// A program for the child-process tests under wine:
//   zvk_runner_child_helper sleep           prints "ready", then waits to be ended
//   zvk_runner_child_helper parent PROGRAM FILE  starts "PROGRAM sleep" as the
//                       runner starts its core, writes its pid into FILE, waits
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <string>

#include "platform/child_process.h"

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
    // Written whole under another name, then renamed: a reader never sees half of it.
    const std::string file = argv[3];
    std::FILE* out = std::fopen((file + ".part").c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "%lld", static_cast<long long>(child->id()));
    std::fclose(out);
    if (!MoveFileExA((file + ".part").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    Sleep(INFINITE);
  }
  return 2;
}
