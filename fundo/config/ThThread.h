// fundo/config/ThThread.h - thread settings: priorities, the thread-local slot and
// the lock around thread creation.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/threads/ThMutex.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

constexpr int32_t kThreadPriorityCount = 5;

struct ThreadPriorityToken {
  char const *token;  // configuration token (type "I32 ")
  char const *name;   // name in reports
  int32_t defaultPriority;
};
extern ThreadPriorityToken const kThreadPriorityTokens[kThreadPriorityCount];

// The priority of index 0..4 (background .. time critical) as read at start.
int32_t ThThreadPriority(int32_t index);
// Writes the priority report and the inconsistency messages for five values.
void ThThreadReportPriorities(int32_t const priorities[kThreadPriorityCount]);

// The thread-local slot (NULL on a thread that never set it).
void *ThThreadGetLocal();
void ThThreadSetLocal(void *value);

// The lock "gCreateThread" (NULL while the service is not running).
ThMutex ThThreadCreateLock();

FUNDO_API_END
