// vantrix/container/TDContainerRecord.cpp - the record parts of containers and arrays:
// elements are saved before their container, each distinct one once, and
// the container refers to them by save-table index.
#include <algorithm>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// The error returned for a record nested past kMaxNestingDepth.
constexpr MgErr kCorrupt = 116;

// The running size of an element's reference: its own record when the
// writer has not saved it yet, then the index field.
FUNDO_NODISCARD MgErr SizeOfElementReference(TDImp const *element, int32_t *size, TDDataWriter *writer) {
  // An element not yet in the save table adds its own record size and is then appended, so later
  // references to it in the same pass add only the index field. Without a writer nothing is
  // registered, and each reference counts its own size plus 2 bytes.
  int32_t at = writer ? writer->FindInSaveTable(element) : -1;
  if (at < 0) {
    int32_t own = 0;
    int32_t index = -1;
    if (MgErr err = element->GetFlatSizeForSaving(&own, writer, &index)) return err;
    *size += own;
    uint32_t appended = 0;
    if (writer) {
      if (MgErr err = writer->AppendTDToSaveTable(TDImpPtr(const_cast<TDImp *>(element)), &appended)) return err;
      at = static_cast<int32_t>(appended);
    }
  }
  *size += writer ? writer->GetSizeOfVariableSizeField(at < 0 ? 0 : at) : 2;
  return mgNoErr;
}

// Writes the element's record, which saves its own elements first, then registers the element. In
// the table, every element therefore comes before any container that refers to it. An element
// already saved is skipped.
FUNDO_NODISCARD MgErr SaveElement(TDImp const *element, TDDataWriter *writer) {
  if (writer->FindInSaveTable(element) >= 0) return mgNoErr;
  if (MgErr err = element->FlattenTDForSaving(writer, nullptr)) return err;
  return writer->AppendTDToSaveTable(TDImpPtr(const_cast<TDImp *>(element)), nullptr);
}

// The element must already be in the save table; otherwise mgArgErr is returned and nothing is
// written.
FUNDO_NODISCARD MgErr WriteElementIndex(TDImp const *element, TDDataWriter *writer) {
  int32_t at = writer->FindInSaveTable(element);
  if (at < 0) return mgArgErr;
  writer->WriteVariableSizeField(at);
  return writer->GetError();
}

// Null and non-container imps count as depth 0.
int32_t DepthOf(TDImp const *imp) {
  return imp && imp->IsContainer() ? static_cast<TDContainerImp const *>(imp)->GetNestingDepth() : 0;
}

}  // namespace

// ---- nesting depth ----

MgErr TDContainerImp::NoteElementDepth(TDImp const *element) {
  // Example: an element of depth 3 makes this container at least 4. An element of depth 1000 gives
  // 1001, which returns kCorrupt, yet depth_ is raised anyway.
  int32_t d = DepthOf(element) + 1;
  if (d > depth_) depth_ = d;
  return d > kMaxNestingDepth ? kCorrupt : mgNoErr;
}


// ---- single ----

MgErr TDSingleContainerImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // Element sizes count only when size is given and this container is not already in the save
  // table.
  if (size && (!writer || writer->FindInSaveTable(this) < 0) && element_) {
    if (MgErr err = SizeOfElementReference(element_.get(), size, writer)) return err;
  }
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

// Saves the element before this record, so the index written by FlattenTDPartsForSaving is already
// in the table.
MgErr TDSingleContainerImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  if (!writer) return mgArgErr;
  if (writer->FindInSaveTable(this) < 0 && element_) {
    if (MgErr err = SaveElement(element_.get(), writer)) return err;
  }
  return TDImp::FlattenTDForSaving(writer, index);
}

MgErr TDSingleContainerImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  // An empty single container has no reference to write.
  if (!element_) return mgGenericErr;
  return WriteElementIndex(element_.get(), writer);
}

// Takes the next load-table descriptor as the element. A too-deep element sets the reader's error
// and is not stored.
MgErr TDSingleContainerImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  TDImpPtr element = reader->RetrieveTDFromLoadTable();
  if (!element) return mgGenericErr;
  if (MgErr err = NoteElementDepth(element.get())) {
    reader->SetError(err);
    return err;
  }
  StoreEltTD(element);
  return mgNoErr;
}

// In a cached record the element's index becomes the element's identity.
int32_t TDSingleContainerImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) {
  return cursor->ReplaceIndex();
}

// ---- multi ----

MgErr TDMultiContainerImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // The count field comes first, then each reference, with null slots skipped. Example without a
  // writer, two elements: 2 + (own0 + 2) + (own1 + 2).
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) {
    *size += writer ? writer->GetSizeOfVariableSizeField(static_cast<int32_t>(elements_.size())) : 2;
    for (auto const &e : elements_) {
      if (!e) continue;
      if (MgErr err = SizeOfElementReference(e.get(), size, writer)) return err;
    }
  }
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDMultiContainerImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  if (!writer) return mgArgErr;
  if (writer->FindInSaveTable(this) < 0) {
    for (auto const &e : elements_) {
      if (!e) continue;
      if (MgErr err = SaveElement(e.get(), writer)) return err;
    }
  }
  return TDImp::FlattenTDForSaving(writer, index);
}

MgErr TDMultiContainerImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  uint32_t count = 0;
  // Null slots are not counted, so the count matches the references that follow.
  for (auto const &e : elements_) count += e ? 1 : 0;
  writer->WriteVariableSizeField(static_cast<int32_t>(count));
  for (auto const &e : elements_) {
    if (!e) continue;
    if (MgErr err = WriteElementIndex(e.get(), writer)) return err;
  }
  return writer->GetError();
}

MgErr TDMultiContainerImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  // Example for the reserve hint: a count of 1,000,000 with 100 bytes remaining reserves only 50
  // slots.
  int32_t count = reader->ReadVariableSizeField();
  if (reader->GetError()) return reader->GetError();
  // Each reference takes at least 2 bytes: a corrupt count reserves no more
  // than the stream could hold.
  uint32_t left = reader->GetBuffer() ? reader->GetBuffer()->Remaining() : 0;
  // Only a hint: each append below grows the list and answers its own failure.
  if (count > 0) static_cast<void>(ReserveElementCount(static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), left / 2))));
  // Each element passes the depth check, then AppendEltTD; on a failure, the elements already read
  // stay in the list.
  for (int32_t i = 0; i < count; ++i) {
    TDImpPtr element = reader->RetrieveTDFromLoadTable();
    if (!element) return mgArgErr;
    if (MgErr err = NoteElementDepth(element.get())) {
      reader->SetError(err);
      return err;
    }
    if (MgErr err = AppendEltTD(TD(element, 1))) return err;
  }
  return mgNoErr;
}

// Reads the count field, then replaces that many indices, stopping early if the cursor fails;
// returns how many were replaced.
int32_t TDMultiContainerImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) {
  int32_t count = 0, width = 0;
  if (!cursor->ReadVariableSizeField(false, &count, &width, true)) return 0;
  int32_t appended = 0;
  for (int32_t i = 0; i < count && !cursor->Failed(); ++i) appended += cursor->ReplaceIndex();
  return appended;
}

// ---- arrays ----

MgErr TDArrayBaseImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // Adds the 16-bit dimension count and one 32-bit word per dimension: with 2 dimensions, 2 + 8 =
  // 10 bytes before the element reference.
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 2 + 4 * static_cast<int32_t>(dims_.size());
  return TDSingleContainerImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDArrayBaseImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  // The record's 16-bit count cannot carry more; nothing is written.
  if (dims_.size() > static_cast<size_t>(TDDim::kMaxSavedDims)) return mgArgErr;
  return TDSingleContainerImp::FlattenTDForSaving(writer, index);
}

// Layout: a 16-bit count, one 32-bit word per dimension, then the element's index.
MgErr TDArrayBaseImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (dims_.size() > static_cast<size_t>(TDDim::kMaxSavedDims)) return mgArgErr;
  writer->WriteI16(static_cast<int16_t>(dims_.size()));
  for (int32_t w : dims_) writer->WriteI32(w);
  return TDSingleContainerImp::FlattenTDPartsForSaving(writer);
}

// A count of zero or less reads no words. When dims_ already holds a dimension, the first word
// replaces dims_[0], and later words are appended after it.
MgErr TDArrayBaseImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  int16_t count = reader->ReadI16();
  for (int16_t i = 0; i < count && reader->GetError() == 0; ++i) {
    int32_t w = reader->ReadI32();
    if (i == 0 && !dims_.empty()) {
      dims_[0] = w;
    } else {
      dims_.push_back(w);
    }
  }
  if (reader->GetError()) return reader->GetError();
  return TDSingleContainerImp::ConstructTD(reader);
}

// The stored 16 bits are reinterpreted as signed. Example: a count of 3 skips 12 bytes.
int32_t TDArrayBaseImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) {
  uint16_t count = 0;
  if (!cursor->ReadU16(&count)) return 0;
  // A count of 0 or less has no dimension words.
  int16_t dims = static_cast<int16_t>(count);
  if (dims > 0 && !cursor->Skip(int64_t{dims} * 4)) return 0;
  return TDSingleContainerImp::ConvertTDIndicesToTDImpPtrs(cursor);
}

// The count, then the element's reference as a single container has it.
int32_t TDRepeatedBlockImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) {
  if (!cursor->Skip(4)) return 0;
  return TDBlockContainerImp::ConvertTDIndicesToTDImpPtrs(cursor);
}

// ---- factories ----

namespace {

// The slot where TDSharedType keeps the empty sub-array built by the unflatten handler below.
GlobalTypeEntry gEmptySubArray;

class TDArrayFactory : public TDTypeFactory {
 public:
  // nothrow new gives a null imp when memory is exhausted, so the reader sees the failure instead
  // of an exception.
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDArrayImp());
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetVoid1DTD().GetImp(); }
};

class TDClusterFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDClusterImp());
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetClust0TD().GetImp(); }
};

class TDAlignmentMarkerFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t code, int32_t *error) override {
    // No writer puts a marker into a stream older than markers (it refuses
    // to), so such a record is not one: refused as a reader of that version
    // refuses a code it does not know, rather than read into a descriptor
    // that could never be written back.
    if (reader && reader->GetVersion() < StreamVersion::kAlignmentMarkers) {
      reader->RefuseTypeCode(code);
      if (error) *error = mgGenericErr;
      return TDImpPtr();
    }
    return TDImpPtr(new (std::nothrow) TDAlignmentMarkerImp());
  }
};

class TDSubArrayFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDSubArrayImp());
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override {
    // The lambda builds an empty sub-array, checks it in, and hands it to TDSharedType to keep in
    // gEmptySubArray; a failed allocation gives a null handle.
    return TDSharedType(gEmptySubArray, [] {
      TDImpPtr made(new (std::nothrow) TDSubArrayImp());
      return made ? TDR(made->CheckIn(), 1) : TDR();
    }).GetImp();
  }
};

class TDArrayDataPtrFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDArrayDataPtrImp());
  }
};

// These factories live at namespace scope because their addresses are registered below and kept
// after the call returns.
TDArrayDataPtrFactory gArrayDataPtrFactory;

TDSubArrayFactory gSubArrayFactory;
TDArrayFactory gArrayFactory;
TDClusterFactory gClusterFactory;
TDAlignmentMarkerFactory gAlignmentMarkerFactory;

}  // namespace

// Maps each container code to its factory, then registers the block and function kinds.
void RegisterContainerTypeFactories() {
  RegisterTypeFactory(TDCode::kArray, &gArrayFactory);
  RegisterTypeFactory(TDCode::kSubArray, &gSubArrayFactory);
  RegisterTypeFactory(TDCode::kArrayDataPtr, &gArrayDataPtrFactory);
  RegisterTypeFactory(TDCode::kCluster, &gClusterFactory);
  RegisterTypeFactory(TDCode::kAlignmentMarker, &gAlignmentMarkerFactory);
  RegisterBlockTypeFactories();
  RegisterFunctionTypeFactory();
}
