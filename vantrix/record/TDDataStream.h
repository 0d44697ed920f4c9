// vantrix/record/TDDataStream.h - the descriptor streams: a writer that saves each
// descriptor once as a record and refers to it by save-table index after,
// and a reader that turns records back into shared descriptors through the
// type-code factories, keeping every one it read in its load table.
//
// Record: a variable-size field with the record's total size; with a
// typedef, the word 0x00F1, the typedef and the size less the typedef's
// bytes; the type word (code in the low byte, flag and name bits above);
// the kind's parts; the name when bit 0x4000 says so.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/record/TMTypeList.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace StreamVersion {
constexpr uint32_t kFixedPointAsDouble = 0x08208002u;  // at or below: fixed point saved as Float64
constexpr uint32_t kOldTypedefSize = 0x08608001u;      // at or below: the typedef length by formula
constexpr uint32_t kGenericBit = 0x09002000u;          // from here: the generic bit of the type word
}  // namespace StreamVersion

// Bits of the type word.
namespace TDTypeWord {
constexpr uint16_t kCodeMask = 0x00FF;
constexpr uint16_t kEventDiscard = 0x0100;
constexpr uint16_t kEphemeral = 0x0200;
constexpr uint16_t kGeneric = 0x0400;
constexpr uint16_t kFlag4000 = 0x0800;
constexpr uint16_t kNamed = 0x4000;
constexpr uint16_t kNoSelect = 0x8000;
}  // namespace TDTypeWord

class TDDataWriter : public VXDataWriter {
 public:
  TDDataWriter(PersistTDData *persist, OutputBuf *buffer, Endianizer const *endianizer,
               VXDataWriterOptions options);
  TDDataWriter(OutputBuf *buffer, uint32_t version, Endianizer const *endianizer, VXDataWriterOptions options);
  ~TDDataWriter() override;

  // The save-table index of a descriptor or of an equal one (hash and
  // IsSameAs, so equal descriptors share one record); -1 when none was saved.
  int32_t FindInSaveTable(TDImp const *imp) const;
  int32_t GetSaveTableIndex(TDImp const *imp) const { return FindInSaveTable(imp); }
  FUNDO_NODISCARD MgErr AppendTDToSaveTable(TDImpPtr const &imp, uint32_t *index);
  int32_t SaveTableCount() const { return static_cast<int32_t>(saved_.size()); }
  TDImpPtr const &SavedTD(int32_t index) const { return saved_[static_cast<size_t>(index)]; }
  // Bytes produced so far (0 without a buffer).
  uint32_t BytesWritten();

 private:
  std::vector<TDImpPtr> saved_;
  std::unordered_multimap<uint32_t, int32_t> index_;
};

class TDDataReader : public VXDataReader {
 public:
  TDDataReader(PersistTDData *persist, InputBuf *buffer, Endianizer const *endianizer, ReaderOptions options);
  TDDataReader(InputBuf *buffer, uint32_t version, Endianizer const *endianizer, ReaderOptions options);
  ~TDDataReader() override;

  // Reads one record; its entry in the load table, or the null descriptor.
  TDR const &ConstructEltTD();
  TDR const &AppendTDToLoadTable(TDImpPtr const &imp);
  // One variable-size index read from the stream, and its load-table entry.
  // (Not GetType: that name is the base stream's type query.)
  TDR GetTypeAtIndex();
  TDImpPtr RetrieveTDFromLoadTable();
  // NULL (with a level-2 report) outside the table.
  TDImp *RetrieveTDFromLoadTableByIndex(int32_t index);
  FUNDO_NODISCARD MgErr ReserveTDLoadTable(uint32_t count);
  // Fails the stream as a record of a type code this reader does not know
  // (reported at level 2); for a factory whose kind cannot be in a stream
  // of this version, since no writer of it puts one there.
  void RefuseTypeCode(int32_t code);
  TMTypeList const &LoadTable() const { return loadTable_; }
  int32_t *ErrorWord() { return &error_; }

 private:
  TMTypeList loadTable_;
};

// Lists of types (the plain, consolidated and pass-through forms). *hdl
// receives a new handle the caller owns; it stays untouched on failure.
FUNDO_NODISCARD MgErr FlattenListOfTypes(PersistTDData *persist, TMTypeList const *list, uint32_t const *values, UHandle *hdl,
                         int32_t oneType, Endianizer const *endianizer, int32_t allowNull);
FUNDO_NODISCARD MgErr FlattenOneType(PersistTDData *persist, TDR const &td, UHandle *hdl, Endianizer const *endianizer);
// Appends the types read to *list; *values (when asked) receives a pointer
// block the caller frees with DSDisposePtr.
FUNDO_NODISCARD MgErr UnFlattenListOfTypes(PersistTDData *persist, uint8_t const *data, uint32_t size, TMTypeList *list,
                           uint32_t **values, int32_t oneType, Endianizer const *endianizer);
FUNDO_NODISCARD MgErr UnFlattenListOfTypes(PersistTDData *persist, UHandle hdl, TMTypeList *list, uint32_t **values,
                           int32_t oneType, Endianizer const *endianizer);
// 0 types give the null descriptor; more than one answer 42.
FUNDO_NODISCARD MgErr UnFlattenOneType(PersistTDData *persist, UHandle hdl, TDR *out, Endianizer const *endianizer);

// TD-level entry points: 42 for a null handle. *index receives the
// save-table index; a newly written descriptor is appended to the table.
FUNDO_NODISCARD MgErr FlattenTDForSaving(TD const &td, TDDataWriter *writer, uint32_t *index);
FUNDO_NODISCARD MgErr GetFlatSizeForSaving(TD const &td, int32_t *size, TDDataWriter *writer);

// Host check of every descriptor read: non-zero marks it insane (reported,
// still returned). NULL removes it.
using TDSanityCheckProc = int32_t (*)(TDR const &td);
void SetTDSanityCheckProc(TDSanityCheckProc proc);
[[gnu::visibility("hidden")]]
TDSanityCheckProc GetTDSanityCheckProc();

// The numeric kinds' factories, registered by the type manager.
[[gnu::visibility("hidden")]]
void RegisterNumericTypeFactories();

VANTRIX_API_END

// The form both a type list and a descriptor inside a data stream start
// with: a record count, that many records read into the reader's load
// table, then the count of the index section that follows; an index section
// longer than the input is cut short (mgStreamShortErr). The caller reads
// the indices. What a record that does not read (or more records than the
// input can hold) makes of the run differs: a type list fails with its
// record step's code (mFullErr), while a descriptor inside a data stream
// keeps the reader's own error (the stream is short or malformed).
enum class UnreadRecord { kRecordStepCode, kReadersError };
FUNDO_NODISCARD MgErr ReadRecordsThenIndexCount(TDDataReader &reader, InputBuf const &in, int32_t *indexCount,
                                                UnreadRecord unread);
