// Qualified names from outside bytes.
#include <cstddef>
#include <cstdint>

#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  MemInputBuf in(data, static_cast<uint32_t>(size));
  VXDataReader r(&in, 0x19008000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  QualifiedName name;
  // The fuzzer wants the paths taken, not the answer.
  static_cast<void>(name.UnFlatten(&r));
  std::string text;
  // The fuzzer wants the paths taken, not the answer.
  static_cast<void>(name.ToDelimitedName(&text));
  return 0;
}
