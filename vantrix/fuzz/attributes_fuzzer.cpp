// Name and typedef attributes from outside bytes, in the current and in the
// old single-name typedef form.
#include <cstddef>
#include <cstdint>

#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  if (size < 1) return 0;
  uint32_t version = (data[0] & 1) ? 0x19008000u : 0x08006015u;
  MemInputBuf in(data + 1, static_cast<uint32_t>(size - 1));
  VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDNameImp name;
  TDTypedefImp typedefImp;
  if (data[0] & 2) {
    // The fuzzer wants the paths taken, not the answer.
    static_cast<void>(name.UnflattenFromReader(&r));
    name.GetHashValue();
  } else {
    // The fuzzer wants the paths taken, not the answer.
    static_cast<void>(typedefImp.UnflattenFromReader(&r));
    typedefImp.GetHashValue();
  }
  return 0;
}
