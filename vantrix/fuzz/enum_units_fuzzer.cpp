// Enum and units attributes from outside bytes: reading stays inside the
// buffer, and what was read flattens and reads back to an equal attribute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/record/VXDataWriter.h"
#include "vantrix/fuzz/FuzzHost.h"

namespace {

// The attribute is flattened at the current version and read back from exactly the bytes written.
// The fuzzer aborts unless that read succeeds, leaves no bytes unread and yields an attribute
// equal to the first.
template <class Imp>
void RoundTrip(Imp const &first) {
  HandleOutputBuf out;
  VXDataWriter w(&out, 0x19008000u, BigEndianizer(), kVXDataWriterOptionsNone);
  if (first.FlattenForSaving(&w) != 0 || w.GetError() != 0) std::abort();
  UHandle h = out.GetHandle(0);
  uint32_t size = out.GetBytesWritten();
  // When nothing was written there may be no handle, and the reader then gets a null pointer with
  // the written count.
  MemInputBuf in(h ? *h : nullptr, size);
  VXDataReader r(&in, 0x19008000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  Imp second;
  if (second.UnflattenFromReader(&r) != 0 || in.Remaining() != 0) std::abort();
  if (!second.IsSameAs(&first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  if (size < 1) return 0;
  MemInputBuf in(data + 1, static_cast<uint32_t>(size - 1));
  VXDataReader r(&in, 0x19008000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  // The low bit of byte 0 chooses units or enum, and the rest of the input is the stream.
  if (data[0] & 1) {
    TDUnitsImp units;
    if (units.UnflattenFromReader(&r) == 0) RoundTrip(units);
  } else {
    TDEnumImp items;
    // An enum is round-tripped only when its read and the reader both report no error.
    if (items.UnflattenFromReader(&r) == 0 && r.GetError() == 0) RoundTrip(items);
  }
  return 0;
}
