// oslayer/debugout.h - the debugger output channel.
//
// Text goes to what OSLAYER_DEBUG_OUTPUT names: "stderr", "stdout", or a file
// path (appended to, flushed per message), one message per line; nowhere when
// it is unset. Tests can
// also observe every message, including diagnostics of levels that write
// nothing to the channel.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::dbg {

// One diagnostic as the core runtime reports it. level -1 marks raw text that
// was written with output() and did not come from a diagnostic.
struct Message {
  int level;
  uint32_t id;
  const char *file;
  int line;
  const char *text;
};

using Observer = void (*)(void *context, const Message &message);

// Writes raw text to the channel (nothing for null) and shows it to observers as level -1.
void output(const char *text);
// Shows a diagnostic of any level to the observers; writes nothing to the channel.
void report(const Message &message);

void addObserver(Observer observer, void *context);
void removeObserver(Observer observer, void *context);

// True when a tracer (debugger) is attached to this process.
bool debuggerPresent();
// Stops in an attached debugger; does nothing when none is attached.
void debugBreak();

}  // namespace oslayer::dbg

OSLAYER_API_END
