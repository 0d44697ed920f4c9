// Descriptor records from outside bytes: the record reader stays inside the
// buffer, and every descriptor it makes flattens to records that read
// back to the same shared implementation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fundo/BinDataStream.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/descriptor/TypeManager.h"

namespace {

void Reread(TDR const &td, uint32_t version) {
  HandleOutputBuf out;
  TDDataWriter w(&out, version, BigEndianizer(), kVXDataWriterOptionsNone);
  uint32_t index = 0;
  if (FlattenTDForSaving(td, &w, &index) != 0 || w.GetError() != 0) std::abort();
  UHandle h = out.GetHandle(0);
  MemInputBuf in(h ? *h : nullptr, out.GetBytesWritten());
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  // A container's elements are saved before it, each as its own record: the
  // descriptor is the load-table entry at the index the writer gave it.
  while (in.Remaining() != 0)
    if (r.ConstructEltTD().IsNull()) std::abort();
  if (index >= static_cast<uint32_t>(r.LoadTable().GetNumTypes())) std::abort();
  TDR const &back = r.LoadTable().GetType(index);
  if (back.IsNull()) std::abort();
  // Old versions drop what their records cannot hold (the generic bit, the
  // numeric flags); at the running version nothing is lost.
  if (version == 0x19008000u && back != td) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  EnsureFuzzTypeManager();
  EnsureFuzzVXObjectManager();
  if (size < 1) return 0;
  // The first byte picks the stream version: the running one or an old one
  // without the numeric flags byte.
  uint32_t version = (data[0] & 1) ? 0x19008000u : 0x08500000u;
  MemInputBuf in(data + 1, static_cast<uint32_t>(size - 1));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  for (int i = 0; i < 16 && r.GetError() == 0 && in.Remaining() > 0; ++i) {
    TDR const &td = r.ConstructEltTD();
    if (td.IsNull()) break;
    Reread(td, version);
  }
  return 0;
}
