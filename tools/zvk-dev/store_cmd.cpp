#include <cstdio>

#include "commands.h"

namespace zvk::dev {

int storeCommand(const Args&) {
  std::fprintf(stderr, "zvk-dev store: not built yet\n");
  return 1;
}

}  // namespace zvk::dev
