// fundo/memory/GuardBytes.h - guard areas around memory blocks and handle checking.
//
// To catch overruns, underruns and blocks handed over from another build of
// the runtime, blocks can carry the 8-byte pattern "QRX14MEM" before and after
// their data, checked when the block is freed or resized. What is done for
// each kind of block (handles, pointer blocks, new/delete blocks) and how
// strictly a handle is tested for being one come from environment variables
// read once per process, before the program's entry:
//
//   VXGuardBytes=check               every kind reserves, writes and checks
//   VXGuardBytes_Ptr=off             ... except pointer blocks
//   VXHandleCheck=resize             the full membership test only on resize
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Mode bits of one kind of block.
constexpr int32_t kGuardReserve = 1;
constexpr int32_t kGuardWrite = 2;
constexpr int32_t kGuardCheck = 4;

// Handle check levels (VXHandleCheck).
constexpr int32_t kHandleCheckNone = 0;
constexpr int32_t kHandleCheckResize = 1;
constexpr int32_t kHandleCheckAll = 2;

// The settings as read: each mode 0, 3 ("alloc") or 7 ("check").
struct GuardSettings {
  int32_t handleMode;
  int32_t ptrMode;
  int32_t newDeleteMode;
  bool guardsOff;
  int32_t handleCheckLevel;
};

// ReadGuardSettings() - reads the environment the first time it is called in
// the process; later calls do nothing. A static initialiser calls it before
// the program's entry, and every operation that depends on a mode first.
void ReadGuardSettings();
GuardSettings const &CurrentGuardSettings();

enum class GuardLayout : int32_t {
  kHandle = 0,   // size word 24 bytes before the data (header, front guard)
  kTracked = 1,  // size word 12 bytes before the data (tracked-block header)
};

// CheckGuards() - true when both guards of the block at p are intact and
// carry this build's version mark; otherwise the guard-failure reporter is
// told and the answer is false.
bool CheckGuards(void const *p, GuardLayout layout);
// True when guards are off or handles are not written with the pattern;
// otherwise CheckGuards of the handle's data.
bool DSCheckHandleGuardBytes(UHandle handle);
bool CheckPtrGuards(void const *p);
bool CheckNewDeleteGuards(void const *p);
// Writes both guards of a handle's data when the handle mode writes them.
void WriteHandleGuards(uint8_t *data);

enum GuardFailureKind : int32_t {
  kGuardUnderrun = 0,
  kGuardOverrun = 1,
  kGuardMisuse = 2,
};
// The process-wide guard-failure reporter; the default one writes the level-3
// messages "Memory corruption detected:  buffer underrun at pointer 0x...",
// "... overrun ..." and "Memory misuse detected:  buffer at 0x... was passed
// from Vexlor version NN".
using GuardFailureReporter = void (*)(void const *pointer, int32_t kind, char const *version);
void ReportGuardFailure(void const *pointer, int32_t kind, char const *version);

FUNDO_API_END
