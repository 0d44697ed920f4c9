// oslayer/faults.cpp - SIGSEGV/SIGILL as first-chance fault handlers.
#include "oslayer/faults.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace oslayer::faults {

// One slot of the handler table. A non-zero order marks the slot as taken, and a higher order
// means the handler was installed later. The signal handler reads handler and order through
// atomics, so it needs no lock.
struct Registration {
  std::atomic<Handler> handler{nullptr};
  void *user = nullptr;
  std::atomic<uint64_t> order{0};  // 0: free
};

namespace {

// The table has a fixed size so that dispatch, which runs inside the signal handler, can copy slot
// pointers into a stack array of this size without allocating.
constexpr int kSlots = 32;
Registration gSlots[kSlots];
// The signal path reads the slots without this mutex, because a fault on a thread that already
// holds it would deadlock there.
std::mutex gLock;  // install and remove only
// It is pre-incremented in install, so the first handler gets order 1 and a live slot never has
// order 0.
uint64_t gNextOrder = 0;
// This counts installed handlers. The signals are taken when it goes from 0 to 1 and given back
// when it returns to 0.
int gActive = 0;
// These are saved by takeSignals, consulted by onFault when no handler takes a fault, and restored
// by giveSignalsBack.
struct sigaction gPreviousSegv {};
struct sigaction gPreviousIll {};
struct sigaction gPreviousBus {};

// The active handlers, most recent first, into out; answers their count.
int activeInOrder(Registration **out) {
  // This is an insertion sort by descending order. For example, live slots with orders 3, 1, 5
  // come out as 5, 3, 1.
  int n = 0;
  for (auto &slot : gSlots) {
    // A free slot, or one whose handler remove has already cleared, is left out.
    if (slot.order.load(std::memory_order_acquire) == 0) continue;
    if (slot.handler.load(std::memory_order_acquire) == nullptr) continue;
    int i = n++;
    out[i] = &slot;
    uint64_t order = slot.order.load(std::memory_order_relaxed);
    while (i > 0 && out[i - 1]->order.load(std::memory_order_relaxed) < order) {
      std::swap(out[i - 1], out[i]);
      --i;
    }
  }
  return n;
}

#if defined(__x86_64__)
// Copies the kernel's saved registers into the Context that handlers see and may change.
void readRegisters(const mcontext_t &m, Context &c) {
  c.ip = static_cast<uint64_t>(m.gregs[REG_RIP]);
  c.rax = static_cast<uint64_t>(m.gregs[REG_RAX]);
  c.rbx = static_cast<uint64_t>(m.gregs[REG_RBX]);
  c.rcx = static_cast<uint64_t>(m.gregs[REG_RCX]);
  c.rdx = static_cast<uint64_t>(m.gregs[REG_RDX]);
  c.rsi = static_cast<uint64_t>(m.gregs[REG_RSI]);
  c.rdi = static_cast<uint64_t>(m.gregs[REG_RDI]);
  c.rbp = static_cast<uint64_t>(m.gregs[REG_RBP]);
  c.rsp = static_cast<uint64_t>(m.gregs[REG_RSP]);
  c.r8 = static_cast<uint64_t>(m.gregs[REG_R8]);
  c.r9 = static_cast<uint64_t>(m.gregs[REG_R9]);
  c.r10 = static_cast<uint64_t>(m.gregs[REG_R10]);
  c.r11 = static_cast<uint64_t>(m.gregs[REG_R11]);
  c.r12 = static_cast<uint64_t>(m.gregs[REG_R12]);
  c.r13 = static_cast<uint64_t>(m.gregs[REG_R13]);
  c.r14 = static_cast<uint64_t>(m.gregs[REG_R14]);
  c.r15 = static_cast<uint64_t>(m.gregs[REG_R15]);
}

// Called only after kContinueExecution, so the changed ip and registers take effect when the
// signal handler returns.
void writeRegisters(const Context &c, mcontext_t &m) {
  m.gregs[REG_RIP] = static_cast<greg_t>(c.ip);
  m.gregs[REG_RAX] = static_cast<greg_t>(c.rax);
  m.gregs[REG_RBX] = static_cast<greg_t>(c.rbx);
  m.gregs[REG_RCX] = static_cast<greg_t>(c.rcx);
  m.gregs[REG_RDX] = static_cast<greg_t>(c.rdx);
  m.gregs[REG_RSI] = static_cast<greg_t>(c.rsi);
  m.gregs[REG_RDI] = static_cast<greg_t>(c.rdi);
  m.gregs[REG_RBP] = static_cast<greg_t>(c.rbp);
  m.gregs[REG_RSP] = static_cast<greg_t>(c.rsp);
  m.gregs[REG_R8] = static_cast<greg_t>(c.r8);
  m.gregs[REG_R9] = static_cast<greg_t>(c.r9);
  m.gregs[REG_R10] = static_cast<greg_t>(c.r10);
  m.gregs[REG_R11] = static_cast<greg_t>(c.r11);
  m.gregs[REG_R12] = static_cast<greg_t>(c.r12);
  m.gregs[REG_R13] = static_cast<greg_t>(c.r13);
  m.gregs[REG_R14] = static_cast<greg_t>(c.r14);
  m.gregs[REG_R15] = static_cast<greg_t>(c.r15);
}
#else
#error "the fault handlers know the registers of x86-64 only"
#endif

// Only SIGSEGV, SIGILL and SIGBUS are installed, so any other signal number here is SIGBUS.
struct sigaction *previousFor(int signal) {
  if (signal == SIGSEGV) return &gPreviousSegv;
  if (signal == SIGILL) return &gPreviousIll;
  return &gPreviousBus;
}

void onFault(int signal, siginfo_t *info, void *raw) {
  auto *uc = static_cast<ucontext_t *>(raw);
  Context context;
  context.signal = signal;
  // SIGSEGV and SIGBUS both report kAccessViolation. SIGILL is split by its si_code into
  // privileged or illegal.
  context.code = signal == SIGILL ? (info->si_code == ILL_PRVOPC ? kPrivilegedInstruction
                                                                 : kIllegalInstruction)
                                  : kAccessViolation;
  context.address = reinterpret_cast<uint64_t>(info->si_addr);
  readRegisters(uc->uc_mcontext, context);
  // A fault while fetching the instruction leaves nothing readable at ip.
  if (signal != SIGILL && info->si_code != SI_KERNEL && context.address == context.ip)
    context.flags = 1;

  // The first handler that answers kContinueExecution has its edits written back, and the thread
  // resumes at context.ip.
  if (dispatch(context) == Action::kContinueExecution) {
    writeRegisters(context, uc->uc_mcontext);
    return;
  }
  // Nobody took it: whoever had the signal before us decides.
  struct sigaction *previous = previousFor(signal);
  // The flag is checked first because sa_sigaction and sa_handler may share storage. Only
  // SA_SIGINFO says which of the two the previous owner set.
  if ((previous->sa_flags & SA_SIGINFO) && previous->sa_sigaction != nullptr) {
    previous->sa_sigaction(signal, info, raw);
    return;
  }
  if (previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
    previous->sa_handler(signal);
    return;
  }
  // The default action: the instruction runs again and the signal ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  // Once the disposition is reset and this returns, the faulting instruction runs again and raises
  // the signal under the default action.
  sigaction(signal, &fallback, nullptr);
}

// SA_ONSTACK puts the handler on the thread's alternate signal stack when one is set up. On a
// failure, the signals already taken are restored, so no partial set stays installed.
bool takeSignals() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, &gPreviousSegv) != 0) return false;
  if (sigaction(SIGILL, &action, &gPreviousIll) != 0) {
    sigaction(SIGSEGV, &gPreviousSegv, nullptr);
    return false;
  }
  if (sigaction(SIGBUS, &action, &gPreviousBus) != 0) {
    sigaction(SIGSEGV, &gPreviousSegv, nullptr);
    sigaction(SIGILL, &gPreviousIll, nullptr);
    return false;
  }
  return true;
}

void giveSignalsBack() {
  sigaction(SIGSEGV, &gPreviousSegv, nullptr);
  sigaction(SIGILL, &gPreviousIll, nullptr);
  sigaction(SIGBUS, &gPreviousBus, nullptr);
}

}  // namespace

// A null handler is refused. The signals are taken only for the first live handler; if that fails,
// the slot stays free and gActive stays unchanged.
Handle install(Handler handler, void *user) {
  if (handler == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(gLock);
  Registration *free = nullptr;
  for (auto &slot : gSlots)
    if (slot.order.load(std::memory_order_relaxed) == 0) {
      free = &slot;
      break;
    }
  if (free == nullptr) return nullptr;
  if (gActive == 0 && !takeSignals()) return nullptr;
  ++gActive;
  free->user = user;
  // The handler is published before the order, so activeInOrder never sees a non-zero order with a
  // null handler on a fresh slot.
  free->handler.store(handler, std::memory_order_release);
  free->order.store(++gNextOrder, std::memory_order_release);
  return free;
}

// The order-0 check makes a second remove of the same handle do nothing. Clearing order first
// makes the signal path skip the slot.
void remove(Handle handle) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> guard(gLock);
  if (handle->order.load(std::memory_order_relaxed) == 0) return;
  handle->order.store(0, std::memory_order_release);
  handle->handler.store(nullptr, std::memory_order_release);
  handle->user = nullptr;
  if (--gActive == 0) giveSignalsBack();
}

// Works on a snapshot of the active slots and reloads each handler, because remove may clear it
// between the snapshot and the call.
Action dispatch(Context &context) {
  Registration *ordered[kSlots];
  int n = activeInOrder(ordered);
  for (int i = 0; i < n; ++i) {
    Handler handler = ordered[i]->handler.load(std::memory_order_acquire);
    if (handler != nullptr &&
        handler(context, ordered[i]->user) == Action::kContinueExecution)
      return Action::kContinueExecution;
  }
  return Action::kContinueSearch;
}

}  // namespace oslayer::faults
