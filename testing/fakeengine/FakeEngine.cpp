// testing/fakeengine/FakeEngine.cpp - a stand-in of the run-time engine.
//
// It exports the twelve entries the engine shell binds and "gVXRTVersion",
// and keeps to what the shell expects of them: InitVXClient registers the
// program table, ReserveEPDS hands out a data space with the terminals of
// each of the seven programs, CallVIFromDll journals the inputs it finds and
// fills the outputs from the settings file. Settings ("<file>.script"):
//   tag=NAME                 first word of each journal line (default "engine")
//   version=19.0             the text gVXRTVersion points at
//   client=N                 the client handle InitVXClient hands out (1001)
//   InitVXClient=N, WaitVXDLLReady=N, CreateEntryPointECForDLL=N,
//   ReserveEPDS=N, CallVIFromDll=N   results of those entries (0)
//   WaitVXDLLReady.text=T    the status text WaitVXDLLReady writes
//   slot4=T, slot6=T         the string outputs (absent: the handle stays null)
//   slot10=N                 the int32 output (0)
//   presetInputs=1           string inputs start with a handle holding "old"
//   DSNewHClr=null           DSNewHClr answers null
// Built without CallVIFromDll when FAKEENGINE_WITHOUT_CALLVIFROMDLL is defined.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "samplehub/EngineInterface.h"
#include "testing/fakeengine/FakeJournal.h"

#define FAKEENGINE_EXPORT extern "C" __attribute__((visibility("default")))

using samplehub::ClientHandle;
using samplehub::EngineDataSpace;
using samplehub::EngineStringBlock;
using samplehub::EngineStringHandle;
using samplehub::ProgramTableDescriptor;
using samplehub::TerminalSlot;

namespace {

int anchor;

const fakeengine::Settings &settings() {
  static const fakeengine::Settings s(&anchor);
  return s;
}

const std::string &tag() {
  static const std::string t = settings().text("tag", "engine");
  return t;
}

void note(const std::string &line) { fakeengine::journal(tag(), line); }

int32_t result(const char *entry) { return static_cast<int32_t>(settings().number(entry, 0)); }

const std::string &versionText() {
  static const std::string v = [] {
    std::string text = settings().text("version", "19.0");
    note("loaded " + settings().file() + " version=" + text);
    return text;
  }();
  return v;
}

// Terminal kinds per program, slots 0 to 10: '-' none, 'i' int32 in, 's'
// string in, 'S' string out, 'I' int32 out.
constexpr int kSlots = 11;
const char *terminalsOf(int32_t program) {
  //                           0123456789A
  static const char *const table[7] = {
      "----Si----I",  // SoftwareName: 5 in, 4 out, 10 out
      "s----s----I",  // LaunchExample: 0, 5 in; 10 out
      "-----iS---I",  // ExamplesPath: 5 in; 6, 10 out
      "s-----S---I",  // ExampleDescription: 0 in; 6, 10 out
      "-----iS---I",  // ExamplesPathsMultiple: 5 in; 6, 10 out
      "----Si----I",  // WebExamplesPath: 5 in; 4, 10 out
      "s----s-s--I",  // LaunchExampleWithBasePaths: 0, 5, 7 in; 10 out
  };
  return program >= 0 && program < 7 ? table[program] : nullptr;
}

// One reserved data space: the slots and what they point at.
struct Space {
  TerminalSlot slots[kSlots];
  int32_t ints[kSlots];
  EngineStringHandle handles[kSlots];
};

EngineStringHandle newString(int32_t byteCount) {
  auto handle = static_cast<EngineStringHandle>(std::calloc(1, sizeof(EngineStringBlock *)));
  *handle = static_cast<EngineStringBlock *>(std::calloc(1, static_cast<size_t>(byteCount < 4 ? 4 : byteCount)));
  return handle;
}

EngineStringHandle stringOf(const std::string &text) {
  EngineStringHandle handle = newString(static_cast<int32_t>(text.size()) + samplehub::kEngineStringHeader);
  (*handle)->count = static_cast<int32_t>(text.size());
  std::memcpy((*handle)->bytes, text.data(), text.size());
  return handle;
}

void freeString(EngineStringHandle handle) {
  if (!handle) return;
  std::free(*handle);
  std::free(handle);
}

[[maybe_unused]] std::string describe(const Space &space, int k, char kind) {
  std::string out = " slot";
  out += std::to_string(k);
  out += '=';
  if (kind == 'i') {
    out += std::to_string(space.ints[k]);
  } else if (EngineStringHandle h = space.handles[k]) {
    out += '"';
    out.append((*h)->bytes, static_cast<size_t>((*h)->count));
    out += '"';
  } else {
    out += "null";
  }
  out += "/w";
  out += std::to_string(space.slots[k].word);
  return out;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const char *gVXRTVersion = versionText().c_str();
}

FAKEENGINE_EXPORT int32_t InitVXClient(ClientHandle *client, int32_t kind, ProgramTableDescriptor *table) {
  std::string line = "InitVXClient kind=" + std::to_string(kind);
  if (table) {
    line += " count=" + std::to_string(table->count) + " reserved=" + std::to_string(table->reserved) + " names=";
    for (int32_t i = 0; i < table->count; ++i) line += std::string(i ? "|" : "") + table->names[i];
  }
  note(line);
  *client = static_cast<ClientHandle>(settings().number("client", 1001));
  return result("InitVXClient");
}

FAKEENGINE_EXPORT int32_t UninitVXClient(ClientHandle client) {
  note("UninitVXClient client=" + std::to_string(client));
  return 0;
}

FAKEENGINE_EXPORT int32_t WaitVXDLLReady(ClientHandle client, char *errorText, int32_t errorTextLength) {
  note("WaitVXDLLReady client=" + std::to_string(client) + " length=" + std::to_string(errorTextLength));
  const std::string text = settings().text("WaitVXDLLReady.text", "");
  if (errorText && errorTextLength > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(errorTextLength - 1));
    std::memcpy(errorText, text.data(), n);
    errorText[n] = '\0';
  }
  return result("WaitVXDLLReady");
}

FAKEENGINE_EXPORT int32_t CreateEntryPointECForDLL(ClientHandle client) {
  note("CreateEntryPointECForDLL client=" + std::to_string(client));
  return result("CreateEntryPointECForDLL");
}

FAKEENGINE_EXPORT int32_t ReleaseEntryPointECForDLL() {
  note("ReleaseEntryPointECForDLL");
  return 0;
}

FAKEENGINE_EXPORT int32_t ReserveEPDS(int32_t program, ClientHandle client, EngineDataSpace *space) {
  note("ReserveEPDS program=" + std::to_string(program) + " client=" + std::to_string(client));
  const int32_t err = result("ReserveEPDS");
  const char *terminals = terminalsOf(program);
  if (err != 0 || !terminals) return err != 0 ? err : 1;
  auto *s = static_cast<Space *>(std::calloc(1, sizeof(Space)));
  const bool preset = settings().number("presetInputs", 0) != 0;
  for (int k = 0; k < kSlots; ++k) {
    // The engine's own word: the shell must clear it for each input it supplies.
    s->slots[k].word = -1;
    s->ints[k] = -1;
    if (terminals[k] == 'i' || terminals[k] == 'I') s->slots[k].data = &s->ints[k];
    if (terminals[k] == 's' || terminals[k] == 'S') s->slots[k].data = &s->handles[k];
    if (terminals[k] == 's' && preset) s->handles[k] = stringOf("old");
  }
  space->engineOwned = s;
  space->slots = s->slots;
  return 0;
}

#ifndef FAKEENGINE_WITHOUT_CALLVIFROMDLL
FAKEENGINE_EXPORT int32_t CallVIFromDll(int32_t program, ClientHandle client, EngineDataSpace *space) {
  auto *s = static_cast<Space *>(space->engineOwned);
  const char *terminals = terminalsOf(program);
  std::string line = "CallVIFromDll program=" + std::to_string(program) + " client=" + std::to_string(client);
  if (s && terminals && space->slots == s->slots) {
    for (int k = 0; k < kSlots; ++k) {
      if (terminals[k] == 'i' || terminals[k] == 's') line += describe(*s, k, terminals[k]);
    }
  } else {
    line += " foreign-space";
  }
  note(line);
  const int32_t err = result("CallVIFromDll");
  if (err != 0 || !s || !terminals) return err;
  for (int k = 0; k < kSlots; ++k) {
    const std::string key = "slot" + std::to_string(k);
    if (terminals[k] == 'S' && settings().has(key)) {
      freeString(s->handles[k]);
      s->handles[k] = stringOf(settings().text(key, ""));
    }
    if (terminals[k] == 'I') s->ints[k] = static_cast<int32_t>(settings().number(key, 0));
  }
  return 0;
}
#endif

FAKEENGINE_EXPORT int32_t ReleaseEPDS(int32_t program, ClientHandle client, EngineDataSpace *space) {
  note("ReleaseEPDS program=" + std::to_string(program) + " client=" + std::to_string(client));
  auto *s = static_cast<Space *>(space->engineOwned);
  if (!s) return 0;
  for (EngineStringHandle h : s->handles) freeString(h);
  std::free(s);
  space->engineOwned = nullptr;
  space->slots = nullptr;
  return 0;
}

FAKEENGINE_EXPORT int32_t StrLen(const char *text) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  note("StrLen " + std::to_string(n));
  return n;
}

FAKEENGINE_EXPORT void *DSNewHClr(int32_t byteCount) {
  note("DSNewHClr " + std::to_string(byteCount));
  if (settings().text("DSNewHClr", "") == "null") return nullptr;
  return newString(byteCount);
}

FAKEENGINE_EXPORT int32_t DSSetHandleSize(void *handle, int32_t byteCount) {
  note("DSSetHandleSize " + std::to_string(byteCount));
  auto h = static_cast<EngineStringHandle>(handle);
  void *grown = std::realloc(*h, static_cast<size_t>(byteCount < 4 ? 4 : byteCount));
  if (!grown) return 2;
  *h = static_cast<EngineStringBlock *>(grown);
  return 0;
}

FAKEENGINE_EXPORT void MoveBlock(const void *source, void *destination, int32_t byteCount) {
  note("MoveBlock " + std::to_string(byteCount));
  std::memmove(destination, source, static_cast<size_t>(byteCount));
}
