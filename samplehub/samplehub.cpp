// samplehub/samplehub.cpp - the engine shell: its library entry and
// the exports that run the seven programs through the engine.
//
// The programs themselves are the engine's business; the shell registers
// their names with the engine when it is attached, and each export turns
// its C arguments into the program's terminals, runs the program and copies
// the outputs back.
#include "samplehub/samplehub.h"

#include <atomic>
#include <cstring>
#include <string>

#include "oslayer/module.h"
#include "samplehub/internal/EngineBinding.h"
#include "samplehub/internal/EngineLocator.h"

namespace samplehub {
namespace {

// The program-name table: a program's position is its index in every engine
// call; the last entry is this library's own file, where the engine finds
// the compiled programs.
char g_ownPath[260] = "";
const char *g_programNames[kProgramTableEntries] = {
    "SoftwareName.vi",          "LaunchExample.vi",   "ExamplesPath.vi",
    "ExampleDescription.vi",    "ExamplesPathsMultiple.vi", "WebExamplesPath.vi",
    "LaunchExampleWithBasePaths.vi", g_ownPath,
};
ProgramTableDescriptor g_descriptor{};

ClientHandle g_clientHandle = 0;
void *g_engineModule = nullptr;
std::atomic<int32_t> g_privateExecution{0};

enum Program : int32_t {
  kSoftwareName = 0,
  kLaunchExample = 1,
  kExamplesPath = 2,
  kExampleDescription = 3,
  kExamplesPathsMultiple = 4,
  kWebExamplesPath = 5,
  kLaunchExampleWithBasePaths = 6,
};

TerminalSlot &slot(EngineDataSpace &space, int k) { return space.slots[k]; }

void putInt(EngineDataSpace &space, int k, int32_t value) {
  TerminalSlot &s = slot(space, k);
  *static_cast<int32_t *>(s.data) = value;
  s.word = 0;
}

// A failed string input leaves the terminal as it was; the program still runs.
void putString(EngineDataSpace &space, int k, const char *text) {
  TerminalSlot &s = slot(space, k);
  s.word = 0;
  const int32_t n = text ? engine::StrLen(text) : 0;
  auto handle = static_cast<EngineStringHandle *>(s.data);
  int32_t err = 0;
  if (!*handle) {
    *handle = static_cast<EngineStringHandle>(engine::DSNewHClr(n + kEngineStringHeader));
    if (!*handle) err = 2;
  } else {
    err = engine::DSSetHandleSize(*handle, n + kEngineStringHeader);
  }
  if (err != 0) return;
  (**handle)->count = n;
  if (n > 0) engine::MoveBlock(text, (**handle)->bytes, n);
}

void getString(EngineDataSpace &space, int k, char *buffer, int32_t bufferLength) {
  if (!buffer) return;
  EngineStringHandle handle = *static_cast<EngineStringHandle *>(slot(space, k).data);
  int32_t m = handle ? (*handle)->count : 0;
  if (m >= bufferLength) m = bufferLength - 1;
  if (m < 0) return;
  if (m > 0) engine::MoveBlock((*handle)->bytes, buffer, m);
  buffer[m] = '\0';
}

void getInt(EngineDataSpace &space, int k, int32_t *result) {
  if (result) *result = *static_cast<int32_t *>(slot(space, k).data);
}

// The steps every program export shares: an execution context of its own
// when asked for, the data space, inputs, the run, outputs, release.
template <class Inputs, class Outputs>
void runProgram(int32_t program, Inputs inputs, Outputs outputs) {
  const bool privateExecution = g_privateExecution.load() != 0;
  int32_t context = -1;
  if (privateExecution) context = engine::CreateEntryPointECForDLL(g_clientHandle);
  EngineDataSpace space{};
  if (engine::ReserveEPDS(program, g_clientHandle, &space) == 0) {
    inputs(space);
    if (engine::CallVIFromDll(program, g_clientHandle, &space) == 0) outputs(space);
    engine::ReleaseEPDS(program, g_clientHandle, &space);
  }
  if (privateExecution && context == 0) engine::ReleaseEntryPointECForDLL();
}

// A program with bufferLength in slot 5 and a text output into buffer.
void runBufferProgram(int32_t program, int textSlot, char *buffer, int32_t bufferLength, int32_t *result) {
  runProgram(
      program, [&](EngineDataSpace &space) { putInt(space, 5, bufferLength); },
      [&](EngineDataSpace &space) {
        getString(space, textSlot, buffer, bufferLength);
        getInt(space, 10, result);
      });
}

int attach(void *self) {
  if (g_ownPath[0] == '\0') {
    const std::string own = oslayer::module::fileName(self);
    std::strncpy(g_ownPath, own.c_str(), sizeof g_ownPath - 1);
  }
  g_descriptor = ProgramTableDescriptor{kProgramTableEntries, g_programNames, 0};
  return LoadRunTimeEngine(self, &g_descriptor, &g_engineModule, &g_clientHandle) == 0 ? 1 : 0;
}

void detach() {
  if (!g_engineModule) return;
  engine::UninitVXClient(g_clientHandle);
  oslayer::module::unload(g_engineModule);
  g_engineModule = nullptr;
}

}  // namespace
}  // namespace samplehub

using namespace samplehub;

// The library entry, as the layer's module loader calls it.
extern "C" SAMPLEHUB_API int oslayer_module_attach(void *self) { return attach(self); }
extern "C" SAMPLEHUB_API void oslayer_module_detach(void *) { detach(); }

int32_t VXDLLStatus(char *errorText, int32_t errorTextLength, void **engineModule) {
  const int32_t status = engine::WaitVXDLLReady(g_clientHandle, errorText, errorTextLength);
  if (engineModule) *engineModule = g_engineModule;
  return status;
}

void SetExecuteVIsInPrivateExecutionSystem(int32_t flag) { g_privateExecution.store(flag); }

void SoftwareName(char *buffer, int32_t bufferLength, int32_t *result) {
  runBufferProgram(kSoftwareName, 4, buffer, bufferLength, result);
}

void LaunchExample(const char *first, const char *second, int32_t *result) {
  runProgram(
      kLaunchExample,
      [&](EngineDataSpace &space) {
        putString(space, 0, first);
        putString(space, 5, second);
      },
      [&](EngineDataSpace &space) { getInt(space, 10, result); });
}

void ExamplesPath(char *buffer, int32_t bufferLength, int32_t *result) {
  runBufferProgram(kExamplesPath, 6, buffer, bufferLength, result);
}

void ExampleDescription(const char *input, char *buffer, int32_t bufferLength, int32_t *result) {
  runProgram(
      kExampleDescription, [&](EngineDataSpace &space) { putString(space, 0, input); },
      [&](EngineDataSpace &space) {
        getString(space, 6, buffer, bufferLength);
        getInt(space, 10, result);
      });
}

void ExamplesPathsMultiple(char *buffer, int32_t bufferLength, int32_t *result) {
  runBufferProgram(kExamplesPathsMultiple, 6, buffer, bufferLength, result);
}

void WebExamplesPath(char *buffer, int32_t bufferLength, int32_t *result) {
  runBufferProgram(kWebExamplesPath, 4, buffer, bufferLength, result);
}

void LaunchExampleWithBasePaths(const char *first, const char *second, const char *third, int32_t *result) {
  runProgram(
      kLaunchExampleWithBasePaths,
      [&](EngineDataSpace &space) {
        putString(space, 0, first);
        putString(space, 5, second);
        putString(space, 7, third);
      },
      [&](EngineDataSpace &space) { getInt(space, 10, result); });
}
