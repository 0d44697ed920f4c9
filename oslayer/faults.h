// oslayer/faults.h - handlers for faulting instructions.
//
// The design catches a faulting instruction with a first-chance exception
// handler that sees the thread's registers, may change them and lets the
// thread continue. Here the faults are the signals SIGSEGV and SIGILL: while
// at least one handler is installed, this facility owns these signals, shows
// each fault to the handlers (most recently installed first) and, when one
// answers kContinueExecution, writes the changed context back so the thread
// resumes at the (possibly advanced) instruction pointer. When none does, the
// fault goes to whatever handled the signal before (the default action, or a
// sanitizer's handler). Removing the last handler restores the signals'
// previous actions.
//
// Example: skip a two-byte instruction that faults.
//   auto skip = [](oslayer::faults::Context &c, void *) {
//     c.ip += 2;
//     return oslayer::faults::Action::kContinueExecution;
//   };
//   auto handle = oslayer::faults::install(skip, nullptr);
//   ... run the instruction ...
//   oslayer::faults::remove(handle);
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::faults {

// The design's exception codes for the faults this facility reports.
constexpr uint32_t kAccessViolation = 0xC0000005u;       // SIGSEGV, SIGBUS
constexpr uint32_t kIllegalInstruction = 0xC000001Du;    // SIGILL
constexpr uint32_t kPrivilegedInstruction = 0xC0000096u; // SIGILL with ILL_PRVOPC

// The faulting thread's state. Handlers may change ip and the general
// registers; the change takes effect only with kContinueExecution.
struct Context {
  uint32_t code = 0;   // one of the codes above
  uint32_t flags = 0;  // 0: continuable; 1: the instruction itself could not be fetched
  int signal = 0;
  uint64_t address = 0;  // the faulting data address, when the system gives one
  uint64_t ip = 0;
  uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
  uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
};

enum class Action { kContinueSearch, kContinueExecution };

// Runs inside the signal handler: only async-signal-safe work.
using Handler = Action (*)(Context &context, void *user);

struct Registration;
using Handle = Registration *;

// Installs a handler that runs before every handler installed earlier. Null
// when the table of handlers (32 places) is full or the signals cannot be taken.
Handle install(Handler handler, void *user);
// Removes a handler; null is ignored. After the last removal the signals'
// previous actions are back.
void remove(Handle handle);

// Shows a context to the installed handlers as a fault would, most recent
// first; the first kContinueExecution ends the walk. Used for faults that are
// replayed rather than raised.
Action dispatch(Context &context);

}  // namespace oslayer::faults

OSLAYER_API_END
