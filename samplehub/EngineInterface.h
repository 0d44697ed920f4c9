// samplehub/EngineInterface.h - what the engine shell and the run-time
// engine agree on: data spaces, terminal slots, engine strings and the entry
// signatures the shell calls.
//
// The engine lives outside the suite; the stand-in engine of the tests
// (testing/fakeengine) includes this header so both sides share one layout.
// Integers that cross the boundary stay 32 bits wide; pointers and module
// handles are native.
#pragma once

#include <cstdint>

namespace samplehub {

// One terminal of a program: a pointer to the terminal's data and a word the
// shell clears for every input it supplies. Slot k lies k * sizeof(TerminalSlot)
// bytes from EngineDataSpace::slots.
struct TerminalSlot {
  void *data;
  int32_t word;
};

// Filled by ReserveEPDS; the first member belongs to the engine.
struct EngineDataSpace {
  void *engineOwned;
  TerminalSlot *slots;
};

// An engine string: an int32 byte count followed by the bytes, no NUL.
struct EngineStringBlock {
  int32_t count;
  char bytes[1];
};
using EngineStringHandle = EngineStringBlock **;

// Byte offset of the text in a string block.
constexpr int32_t kEngineStringHeader = 4;

// Handed to InitVXClient: the entry count, the program-name table, a zero word.
struct ProgramTableDescriptor {
  int32_t count;
  const char *const *names;
  int32_t reserved;
};

// Number of entries of the program-name table: seven programs and the shell's own path.
constexpr int32_t kProgramTableEntries = 8;

using ClientHandle = uint32_t;

// The engine entries, as the shell calls them.
extern "C" {
using InitVXClientFn = int32_t (*)(ClientHandle *client, int32_t kind, ProgramTableDescriptor *table);
using UninitVXClientFn = int32_t (*)(ClientHandle client);
using WaitVXDLLReadyFn = int32_t (*)(ClientHandle client, char *errorText, int32_t errorTextLength);
using CreateEntryPointECForDLLFn = int32_t (*)(ClientHandle client);
using ReleaseEntryPointECForDLLFn = int32_t (*)();
using ReserveEPDSFn = int32_t (*)(int32_t program, ClientHandle client, EngineDataSpace *space);
using CallVIFromDllFn = int32_t (*)(int32_t program, ClientHandle client, EngineDataSpace *space);
using ReleaseEPDSFn = int32_t (*)(int32_t program, ClientHandle client, EngineDataSpace *space);
using StrLenFn = int32_t (*)(const char *text);
using DSNewHClrFn = void *(*)(int32_t byteCount);
using DSSetHandleSizeFn = int32_t (*)(void *handle, int32_t byteCount);
using MoveBlockFn = void (*)(const void *source, void *destination, int32_t byteCount);

// The run-time manager's engine loaders.
using LoadRTEFn = void *(*)(int32_t *error, const char *engineFileName, const char *version, char *pathOut,
                            bool flag);
}

}  // namespace samplehub
