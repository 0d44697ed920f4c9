// The record parts the refnums and object ids share.
#include "vantrix/refnum/internal/RefnumRecords.h"

#include "vantrix/refnum/TDOMId.h"

namespace vantrix_internal {

// Adds to *size what the sub-record costs inside its parent. A record not yet in the writer's save
// table costs its own flat size plus an index field, and is appended so that later references to
// it cost only the index field. Without a writer the record is always counted in full and its
// index field as 2 bytes. With a writer, the index field's size comes from the writer for the
// record's table position.
MgErr AddReferencedRecordSize(TDImpPtr const &sub, TDDataWriter *writer, int32_t *size) {
  int32_t at = writer ? writer->FindInSaveTable(sub.get()) : -1;
  if (at < 0) {
    int32_t own = 0, index = -1;
    if (MgErr err = sub->GetFlatSizeForSaving(&own, writer, &index)) return err;
    *size += own;
    if (writer) {
      uint32_t appended = 0;
      if (MgErr err = writer->AppendTDToSaveTable(sub, &appended)) return err;
      at = static_cast<int32_t>(appended);
    }
  }
  *size += writer ? writer->GetSizeOfVariableSizeField(at < 0 ? 0 : at) : 2;
  return mgNoErr;
}

// Writes the sub-record once per writer: a null record, or one already in the save table, writes
// nothing. The record is flattened first and appended after. `writer` must not be null.
MgErr SaveReferencedRecord(TDImpPtr const &sub, TDDataWriter *writer) {
  if (!sub || writer->FindInSaveTable(sub.get()) >= 0) return mgNoErr;
  if (MgErr err = sub->FlattenTDForSaving(writer, nullptr)) return err;
  return writer->AppendTDToSaveTable(sub, nullptr);
}

// Reads the index field and resolves it through the load table. Both a read error and an index
// with no loaded record give mgGenericErr, and *sub is then left as it was.
MgErr ReadReferencedRecord(TDDataReader *reader, TDImpPtr *sub) {
  int32_t index = reader->ReadVariableSizeField();
  if (reader->GetError() != 0) return mgGenericErr;
  TDImp *found = reader->RetrieveTDFromLoadTableByIndex(index);
  if (!found) return mgGenericErr;
  *sub = TDImpPtr(found);
  return mgNoErr;
}

// The refnum's OMId is flattened ahead of the refnum, and only the first time this refnum is
// saved. The qualified TDImp call writes the refnum itself without virtual dispatch. That matters
// because refnum overrides of FlattenTDForSaving delegate here, and a virtual call would loop back
// into them.
MgErr FlattenRefnumAfterItsOMId(TDRefnumImp const &refnum, TDDataWriter *writer, int32_t *index) {
  if (!writer) return mgArgErr;
  if (refnum.GetOMIdRaw() && writer->FindInSaveTable(&refnum) < 0) {
    if (MgErr err = refnum.GetOMIdRaw()->FlattenOMIdForSaving(writer)) return err;
  }
  return refnum.TDImp::FlattenTDForSaving(writer, index);
}

}  // namespace vantrix_internal
