// vantrix/refnum/internal/RefnumRecords.h - the record parts the refnums and
// object ids share. A descriptor an object id refers to (a container's
// element, an I/O tag, an event's data type) is saved once as a record of
// its own ahead of the refnum's, which then holds only its save-table index.
#pragma once

#include <cstdint>
#include <new>

#include "fundo/FundoTypes.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDRefnum.h"

namespace vantrix_internal {

// Adds what *sub* takes in a save to *size*: its own record the first time
// the writer meets it (appending it to the save table), then its index.
// Without a writer, the index's two bytes alone.
FUNDO_NODISCARD MgErr AddReferencedRecordSize(TDImpPtr const &sub, TDDataWriter *writer, int32_t *size);

// Saves *sub*'s record unless the writer has saved it already; none to save
// without a descriptor.
FUNDO_NODISCARD MgErr SaveReferencedRecord(TDImpPtr const &sub, TDDataWriter *writer);

// Reads a save-table index and takes that load-table entry into *sub*.
// mgGenericErr for a stream fault or an index outside the table, leaving
// *sub* as it was.
FUNDO_NODISCARD MgErr ReadReferencedRecord(TDDataReader *reader, TDImpPtr *sub);

// A refnum's own record, after the records its object id refers to.
FUNDO_NODISCARD MgErr FlattenRefnumAfterItsOMId(TDRefnumImp const &refnum, TDDataWriter *writer, int32_t *index);

// The factory of a refnum kind that holds an object id: the one it is given,
// or its kind's own default.
template <class Imp>
class OMIdHoldingRefnumFactory : public TDRefnumFactory {
 public:
  TDImpPtr NewEmptyRefnumImp(TDOMIdImpPtr omid, VXContext const *) const override {
    if (omid) return TDImpPtr(new (std::nothrow) Imp(omid, TDNameImpPtr(), TDTypedefImpPtr()));
    return TDImpPtr(new (std::nothrow) Imp);
  }
};

// Registers Imp's factory for its refnum kind (one factory a kind, made on
// first registration and kept for the process).
template <class Imp>
void RegisterOMIdHoldingRefnumFactory(uint32_t kind) {
  static OMIdHoldingRefnumFactory<Imp> factory;
  RegisterRefnumFactory(kind, &factory);
}

}  // namespace vantrix_internal
