// The library's only exports: the runner resolves `main` and `quickConnectMain`
// by name. C++ forbids a function called main with C linkage, so the symbol
// name is given to the assembler instead.
#include "app/app_process.h"

extern "C" {
__attribute__((visibility("default"))) int zvkEntryMain(const ZvkRunnerHost* host) __asm__("main");
__attribute__((visibility("default"))) int quickConnectMain(const ZvkRunnerHost* host);
}

int zvkEntryMain(const ZvkRunnerHost* host) { return zvk::app::runMain(host); }
int quickConnectMain(const ZvkRunnerHost* host) { return zvk::app::runQuickConnectMain(host); }
