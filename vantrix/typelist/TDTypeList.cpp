// Lists of types flattened into handles and read back.
#include <cstring>
#include <new>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// Debug report ids, one for each message this file can report.
constexpr uint32_t kIdNullHdl = 0x56540001u;
constexpr uint32_t kIdInsaneSave = 0x56540002u;
constexpr uint32_t kIdSaveError = 0x56540003u;
constexpr uint32_t kIdInvalidCall = 0x56540004u;
constexpr uint32_t kIdNullShared = 0x56540005u;
constexpr uint32_t kIdOneType = 0x56540006u;

// Defined at the end of the file; it returns the installed GetTDSanityCheckProc.
TDSanityCheckProc SanityCheck();

// Only reports, never stops the save. A missing procedure or a null descriptor skips the check.
void CheckSane(TDR const &td) {
  if (TDSanityCheckProc proc = SanityCheck(); proc && !td.IsNull() && proc(td) != 0)
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdInsaneSave, "Saving an insane type descriptor.");
}

// A writer error wins and is returned after a level-2 report. When patchCount is set, the 4-byte
// placeholder at the start of the handle is overwritten with the save-table count, in the writer's
// byte order. Only the record-writing path writes that placeholder, so only it passes true.
FUNDO_NODISCARD MgErr Finish(HandleOutputBuf &buf, TDDataWriter &w, UHandle *hdl, bool patchCount) {
  if (w.GetError() != 0) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdSaveError, "Saving type descriptors encountered an error!");
    return w.GetError();
  }
  UHandle h = buf.GetHandle(1);
  if (!h) return mFullErr;
  if (patchCount) {
    uint32_t count = static_cast<uint32_t>(w.SaveTableCount());
    w.GetEndianizer()->ToStored32(&count, *h);
  }
  *hdl = h;
  return mgNoErr;
}

// In pass-through mode, writes only the next queued type index and pops it. That is allowed only
// for a single type with a non-empty queue. Otherwise the list is placed in the shared type list
// and written as a 1-based position, with the count written first unless oneType is set.
FUNDO_NODISCARD MgErr FlattenConsolidated(PersistTDData *persist, TMTypeList const *list, uint32_t const *values, int32_t n,
                          int32_t oneType, int32_t allowNull, TDDataWriter &w) {
  if (persist->GetPassThrough()) {
    auto *queue = persist->TypeIndexQueueIfAny();
    if (!oneType || !queue || queue->empty()) {
      FUNDO_DEBUG_REPORT(kDebugSerious, kIdInvalidCall, "invalid call");
      return mgGenericErr;
    }
    w.WriteVariableSizeField(persist->TypeIndexQueue().front());
    persist->TypeIndexQueue().pop_front();
    return mgNoErr;
  }
  TMTypeList *shared = persist->GetTypeList();
  if (!shared) return mgGenericErr;
  int32_t m = shared->GetNumTypes();
  int32_t position = 0;
  // Looks for a run in the shared list equal to the whole list, stopping at the first match.
  // Worked: shared [A,B,C] and list [B,C] match at j=1, giving position 2. With n 0 nothing is
  // searched and position stays 0.
  for (int32_t j = 0; n > 0 && j + n <= m && position == 0; ++j) {
    bool same = true;
    for (int32_t k = 0; k < n && same; ++k)
      same = list->GetType(static_cast<uint32_t>(k)) == shared->GetType(static_cast<uint32_t>(j + k));
    if (same) position = j + 1;
  }
  // With no match, all n types are appended. The first appended type's number becomes the
  // position, so the reader finds the run from position-1 onward.
  if (position == 0 && n > 0) {
    for (int32_t k = 0; k < n; ++k) {
      TDR td = list->GetType(static_cast<uint32_t>(k));
      if (td.IsNull()) {
        // A null type becomes the void descriptor only with allowNull; otherwise it is reported
        // and appended as it is.
        if (allowNull)
          td = GetVoidTD();
        else
          FUNDO_DEBUG_REPORT(kDebugSerious, kIdNullShared, "");
      }
      CheckSane(td);
      uint32_t number = 0;
      MgErr err = shared->AppendType(td, &number);
      if (err) return err;
      if (k == 0) position = static_cast<int32_t>(number);
    }
  }
  if (!oneType) {
    w.WriteVariableSizeField(n);
    if (n > 0) w.WriteVariableSizeField(position);
  } else {
    w.WriteVariableSizeField(position);
  }
  // The values follow the position, one per type, in list order.
  if (values)
    for (int32_t k = 0; k < n; ++k) w.WriteVariableSizeField(static_cast<int32_t>(values[k]));
  return mgNoErr;
}

}  // namespace

FUNDO_NODISCARD MgErr FlattenListOfTypes(PersistTDData *persist, TMTypeList const *list, uint32_t const *values, UHandle *hdl,
                         int32_t oneType, Endianizer const *endianizer, int32_t allowNull) {
  // A null list is written as an empty list.
  int32_t n = list ? list->GetNumTypes() : 0;
  if (!hdl) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdNullHdl, "FlattenListOfTypes : Do not pass hdl as NULL in FlattenListOfTypes");
    return mgGenericErr;
  }
  // The starting buffer size is a guess of 16 bytes per type, with at least 16.
  HandleOutputBuf buf(static_cast<uint32_t>(16 * (n > 0 ? n : 1)));
  TDDataWriter w(persist, &buf, endianizer ? endianizer : BigEndianizer(), kVXDataWriterOptionsNone);
  // Uses the writer's PersistTDData from here on, for both the mode check and the consolidated
  // path.
  PersistTDData *p = w.GetPersistTDData();
  if (p->PersistingWithConsolidatedTypes()) {
    MgErr err = FlattenConsolidated(p, list, values, n, oneType, allowNull, w);
    if (err) return err;
    return Finish(buf, w, hdl, false);
  }
  std::vector<int32_t> indices;
  try {
    // An allocation failure of the index vector is reported as mFullErr.
    indices.assign(static_cast<size_t>(n), 0);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  w.WriteU32(0);
  std::vector<bool> skipped(static_cast<size_t>(n), false);
  for (int32_t k = 0; k < n; ++k) {
    TDR const &td = list->GetType(static_cast<uint32_t>(k));
    // Only with allowNull is a null type skipped; otherwise it goes to FlattenTDForSaving like any
    // other.
    if (allowNull && td.IsNull()) {
      skipped[static_cast<size_t>(k)] = true;
      continue;
    }
    CheckSane(td);
    uint32_t index = 0;
    // index is the type's position in the writer's save table; duplicate types may share one.
    MgErr err = FlattenTDForSaving(td, &w, &index);
    if (err) return err;
    indices[static_cast<size_t>(k)] = static_cast<int32_t>(index);
  }
  // A skipped null type refers past the records, so it reads back as the
  // null descriptor.
  for (int32_t k = 0; k < n; ++k)
    if (skipped[static_cast<size_t>(k)]) indices[static_cast<size_t>(k)] = w.SaveTableCount();
  w.WriteVariableSizeField(n);
  for (int32_t k = 0; k < n; ++k) {
    w.WriteVariableSizeField(indices[static_cast<size_t>(k)]);
    if (values) w.WriteVariableSizeField(static_cast<int32_t>(values[k]));
  }
  return Finish(buf, w, hdl, true);
}

// A null td gives an empty list, so a single position (0) is written and reads back as GNullTD.
FUNDO_NODISCARD MgErr FlattenOneType(PersistTDData *persist, TDR const &td, UHandle *hdl, Endianizer const *endianizer) {
  TMTypeList list;
  if (!td.IsNull()) {
    uint32_t number = 0;
    MgErr err = list.AppendType(td, &number);
    if (err) return err;
  }
  // One type, no values, and nulls are not allowed.
  return FlattenListOfTypes(persist, &list, nullptr, hdl, 1, endianizer, 0);
}

FUNDO_NODISCARD MgErr UnFlattenListOfTypes(PersistTDData *persist, uint8_t const *data, uint32_t size, TMTypeList *list,
                           uint32_t **values, int32_t oneType, Endianizer const *endianizer) {
  if (!list) return mgArgErr;
  // Null data is read as zero bytes.
  MemInputBuf in(data, data ? size : 0);
  TDDataReader r(persist, &in, endianizer ? endianizer : BigEndianizer(), kReaderOptionsNone);
  PersistTDData *p = r.GetPersistTDData();
  // The block is zero-filled and is at least 4 bytes even for a count of 0, so the caller gets a
  // non-null block on success.
  auto allocateValues = [values](int32_t count) -> MgErr {
    if (!values) return mgNoErr;
    *values = reinterpret_cast<uint32_t *>(DSNewPClr(static_cast<uint32_t>(count > 0 ? count : 1) * 4u));
    return *values ? mgNoErr : mFullErr;
  };
  // Mirrors FlattenConsolidated: oneType reads only the position with count 1; otherwise the count
  // is read, then the position when count is above 0.
  if (TMTypeList *shared = p->GetTypeList()) {
    int32_t count = 1, position = 0;
    if (oneType) {
      position = r.ReadVariableSizeField();
    } else {
      count = r.ReadVariableSizeField();
      if (count > 0) position = r.ReadVariableSizeField();
    }
    if (r.GetError() != 0) return r.GetError();
    // Each entry takes at least one byte of input when values follow; without
    // values the count is bounded by the shared list itself.
    if (count < 0 || count > shared->GetNumTypes() + 1) return mgStreamMalformedErr;
    if (MgErr err = allocateValues(count)) return err;
    if (MgErr err = list->ReserveList(static_cast<uint32_t>(list->GetNumTypes() + count))) return err;
    for (int32_t i = 0; i < count; ++i) {
      // The position is 1-based. Position 0 or a run past the end gives TDR(). Worked: position 2
      // with count 2 takes shared entries 1 and 2.
      int32_t at = position - 1 + i;
      TDR td = (at >= 0 && at < shared->GetNumTypes()) ? shared->GetType(static_cast<uint32_t>(at)) : TDR();
      uint32_t number = 0;
      if (MgErr err = list->AppendType(td, &number)) return err;
      if (values) (*values)[i] = static_cast<uint32_t>(r.ReadVariableSizeField());
    }
    return r.GetError();
  }
  int32_t count = 0;
  // Reads the type records into the reader's load table, then the list count.
  if (MgErr err = ReadRecordsThenIndexCount(r, in, &count, UnreadRecord::kRecordStepCode)) return err;
  if (MgErr err = list->ReserveList(static_cast<uint32_t>(list->GetNumTypes() + count))) return err;
  if (MgErr err = allocateValues(count)) return err;
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = r.ReadVariableSizeField();
    // The index is read before its value, matching the writer's order.
    uint32_t value = values ? static_cast<uint32_t>(r.ReadVariableSizeField()) : 0;
    // A truncated index section is an error, never entry 0.
    if (r.GetError() != 0) return r.GetError();
    // An index outside the load table, such as a skipped null's, yields TDR().
    TDR td = (index >= 0 && index < r.LoadTable().GetNumTypes()) ? r.LoadTable().GetType(static_cast<uint32_t>(index))
                                                                : TDR();
    uint32_t number = 0;
    if (MgErr err = list->AppendType(td, &number)) return err;
    if (values) (*values)[i] = value;
  }
  return r.GetError();
}

FUNDO_NODISCARD MgErr UnFlattenListOfTypes(PersistTDData *persist, UHandle hdl, TMTypeList *list, uint32_t **values,
                           int32_t oneType, Endianizer const *endianizer) {
  // A null handle is read as empty input.
  uint32_t size = hdl ? DSGetHandleSize(hdl) : 0;
  return UnFlattenListOfTypes(persist, hdl ? *hdl : nullptr, size, list, values, oneType, endianizer);
}

FUNDO_NODISCARD MgErr UnFlattenOneType(PersistTDData *persist, UHandle hdl, TDR *out, Endianizer const *endianizer) {
  TMTypeList list;
  MgErr err = UnFlattenListOfTypes(persist, hdl, &list, nullptr, 1, endianizer);
  if (err) return err;
  // More than one type is reported and refused; an empty list yields GNullTD.
  if (list.GetNumTypes() > 1) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdOneType, "UnFlattenOneType : We're only supposed to have one type.");
    return mgGenericErr;
  }
  if (out) *out = list.GetNumTypes() == 1 ? list.GetType(0) : GNullTD();
  return mgNoErr;
}

namespace {
// The sanity procedure is looked up at each use, so a procedure installed later is honoured.
TDSanityCheckProc SanityCheck() { return GetTDSanityCheckProc(); }
}  // namespace
