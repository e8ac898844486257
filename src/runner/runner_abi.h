/* The C boundary between the desktop runner and the app library. The runner
 * resolves the entry points by name and passes its host; the app binds its
 * endpoint to it for as long as the entry point runs. Texts are UTF-8 JSON. */
#ifndef ZVK_RUNNER_ABI_H
#define ZVK_RUNNER_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVK_RUNNER_ABI_VERSION 1u

/* How a call was answered. An error's text is {"code", "message", "details"};
 * a missing method has no text. */
enum { ZVK_ANSWER_REPLY = 0, ZVK_ANSWER_ERROR = 1, ZVK_ANSWER_MISSING = 2 };

/* The app's side. Every function may be called from any runner thread,
 * never after the app unbinds. */
typedef struct ZvkAppEndpoint {
  void* app;
  /* The answer of one invoke, at most once per call id. */
  void (*answer)(void* app, uint64_t call_id, int kind, const char* json);
  /* One event of a stream channel the app listens to. */
  void (*event)(void* app, const char* channel, const char* json);
  /* A call into the app; the app answers it once through answer_call. */
  void (*call)(void* app, uint64_t call_id, const char* channel, const char* method, const char* argument_json);
  /* Asks the running entry point to end. */
  void (*quit)(void* app);
} ZvkAppEndpoint;

/* The runner's side, called from the app's loop thread; none may block. */
typedef struct ZvkRunnerHost {
  uint32_t abi_version;
  void* runner;
  /* The app's endpoint, or NULL when the app unbinds: once this returns the
   * runner makes no further call into the endpoint. */
  void (*bind)(void* runner, const ZvkAppEndpoint* endpoint);
  /* A method call; the argument is JSON text ("null" for none). timeout_ms
   * is the app's wait, after which it cancels. */
  void (*invoke)(void* runner, uint64_t call_id, const char* channel, const char* method,
                 const char* argument_json, uint32_t timeout_ms);
  /* The app stopped waiting: the answer, if it still comes, is dropped. */
  void (*cancel)(void* runner, uint64_t call_id);
  /* Start (1) or stop (0) the events of a stream channel. */
  void (*listen)(void* runner, const char* channel, int listening);
  /* The answer of a call into the app. */
  void (*answer_call)(void* runner, uint64_t call_id, int kind, const char* json);
} ZvkRunnerHost;

/* `main` and `quickConnectMain` run on the calling thread until they end and
 * give the process's exit code. */
typedef int (*ZvkEntryPoint)(const ZvkRunnerHost* host);

#ifdef __cplusplus
}
#endif

#endif /* ZVK_RUNNER_ABI_H */
