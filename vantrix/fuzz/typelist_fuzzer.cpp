// Lists of types from outside bytes: reading stays inside the buffer, and
// every descriptor read flattens again and reads back to the same shared
// implementation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDOMId.h"

namespace {

void EnsureTypeManager() {
  static bool ready = [] {
    EnsureFuzzVXObjectManager();
    bool started = TypeManagerService()->Start() == 0;
    InitFlatTypeCache();
    std::atexit([] {
      (void)TypeManagerService()->Stop();  // the process is ending
      DestroyFlatTypeCache();
    });
    return started;
  }();
  if (!ready) std::abort();
}

void Reread(TDR const &td, Endianizer const *endianizer) {
  UHandle h = nullptr;
  if (FlattenOneType(nullptr, td, &h, endianizer) != 0) std::abort();
  TDR back;
  if (UnFlattenOneType(nullptr, h, &back, endianizer) != 0 || back != td) std::abort();
  DSDisposeHandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  EnsureTypeManager();
  if (size < 1) return 0;
  // Flag byte: bit 0 little-endian, bit 1 consolidated over a small shared
  // list, bit 2 one type, bit 3 values, bit 4 the flattened-type cache on
  // (the list is read twice, the second time through the cache).
  uint8_t flags = data[0];
  TDEnableFlatTypeCache((flags & 0x10) != 0);
  Endianizer const *endianizer = (flags & 1) ? LittleEndianizer() : BigEndianizer();
  TMTypeList shared;
  uint32_t number = 0;
  // The fuzzer wants the paths taken, not the answer.
  static_cast<void>(shared.AppendType(GNullTD(), &number));
  PersistTDData consolidated(&shared, nullptr, 0x19008000u, 0, 0);
  PersistTDData *persist = (flags & 2) ? &consolidated : nullptr;
  TMTypeList list;
  uint32_t *values = nullptr;
  // The fuzzer wants the paths taken, not the answer.
  static_cast<void>(UnFlattenListOfTypes(persist, data + 1, static_cast<uint32_t>(size - 1), &list, (flags & 8) ? &values : nullptr,
                       (flags & 4) ? 1 : 0, endianizer));
  if (values) DSDisposePtr(reinterpret_cast<UPtr>(values));
  if (flags & 0x10) {
    // With values the list holds (index, value) pairs and without them
    // indices only: the second read asks for what the first did.
    TMTypeList again;
    uint32_t *valuesAgain = nullptr;
    // The fuzzer wants the paths taken, not the answer.
    static_cast<void>(UnFlattenListOfTypes(persist, data + 1, static_cast<uint32_t>(size - 1), &again,
                                           (flags & 8) ? &valuesAgain : nullptr, (flags & 4) ? 1 : 0, endianizer));
    if (valuesAgain) DSDisposePtr(reinterpret_cast<UPtr>(valuesAgain));
    if (again.GetNumTypes() != list.GetNumTypes()) std::abort();
    for (int32_t i = 0; i < list.GetNumTypes(); ++i)
      if (again.GetType(static_cast<uint32_t>(i)) != list.GetType(static_cast<uint32_t>(i))) std::abort();
  }
  for (int32_t i = 0; i < list.GetNumTypes(); ++i) {
    TDR const &td = list.GetType(static_cast<uint32_t>(i));
    if (!td.IsNull()) Reread(td, endianizer);
  }
  TDEnableFlatTypeCache(false);
  EmptyingTypeDictionaries();
  return 0;
}
