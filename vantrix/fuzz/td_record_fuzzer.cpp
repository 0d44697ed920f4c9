// Descriptor records from outside bytes: the record reader stays inside the
// buffer, and every descriptor it makes flattens to records that read
// back to the same shared implementation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDContainerRefnum.h"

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

// A writable container refnum checked in through its own handle.
TDR CheckInThroughHandle(TDW const &w) {
  TDR const handles[] = {
      TDWDataLogRefnum(w.GetImp(), 1).CheckIn(),  TDWNotifierRefnum(w.GetImp(), 1).CheckIn(),
      TDWQueueRefnum(w.GetImp(), 1).CheckIn(),    TDWUserEventRefnum(w.GetImp(), 1).CheckIn(),
      TDWFIFORefnum(w.GetImp(), 1).CheckIn(),     TDWDataValueRefnum(w.GetImp(), 1).CheckIn(),
  };
  for (TDR const &viaHandle : handles)
    if (!viaHandle.IsNull()) return viaHandle;
  return TDR();
}

// The quick check-ins answer what the general ones answer: a descriptor
// the type dictionary holds checks in to what its lookup finds; a writable
// container refnum checks in through its handle to what the descriptor's
// general check-in gives, and on a miss stores the copy the general
// check-in would have made.
void CompareCheckIns(TDR const &td) {
  TDImp const *imp = td.GetImpRaw();
  TDImpPtr quick = imp->CheckIn();
  if (quick.get() != GTDDictionary().LockedFind(*imp).get()) std::abort();
  if (!imp->IsContainerRef()) return;
  TDW w = td.CheckOut();
  if (w.IsNull()) return;
  TDR general = w.CheckIn();
  TDR hit = CheckInThroughHandle(w);
  if (!hit.IsNull() && hit != general) std::abort();

  static uint32_t unique = 0;
  std::string name = "check-in miss " + std::to_string(++unique);
  if (w.GetImpRaw()->SetNameCStr(reinterpret_cast<unsigned char const *>(name.c_str())) != mgNoErr) return;
  TDImpPtr made = w.GetImpRaw()->NewEmptyImp();
  if (!made) return;
  w.GetImpRaw()->MemberCheckIn(made);
  TDR missed = CheckInThroughHandle(w);
  if (missed.IsNull() || !made) return;
  TDImp const *stored = missed.GetImpRaw();
  if (stored->GetFlags() != made->GetFlags() || stored->GetHashValue() != made->GetHashValue() ||
      !stored->IsSameAs(*made) || !made->IsSameAs(*stored))
    std::abort();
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
    CompareCheckIns(td);
  }
  return 0;
}
