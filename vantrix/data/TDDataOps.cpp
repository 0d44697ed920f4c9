// vantrix/data/TDDataOps.cpp - data operations through a descriptor handle: the
// argument checks and null answers of the handle, then the kind's operation.
#include <cstring>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace {
// Answered by the handle operations below when the handle has no kind; a null data pointer gets
// mgArgErr instead. A caller can therefore tell an empty descriptor from a bad argument.
constexpr MgErr kNullTD = 42;
}  // namespace

// The destination kind gets the first say. When CopyDataConvertDestOverride returns true, the code
// stored in result is answered and this kind's core never runs. result starts at mgNoErr, so an
// override that claims the copy without setting it reports success.
MgErr TDImp::CopyDataConvert(TDImp const *destinationType, void const *source, void *destination,
                             int32_t flags) const {
  int32_t result = mgNoErr;
  if (destinationType &&
      destinationType->CopyDataConvertDestOverride(this, source, destination, flags, &result))
    return result;
  return CopyDataConvertCore(destinationType, source, destination, flags);
}

// Clears exactly the kind's data size for the host platform (a null target) and only when doIt is
// non-zero; otherwise the memory is left as it is.
void TDImpClearMemory(void *data, TDImp const &imp, int32_t doIt) {
  if (doIt) ClearMem(data, imp.DataSizeCore(nullptr));
}

// Every query below answers a neutral value for a handle without a kind instead of failing: a size
// of 0, an offset unchanged, no shape.
int32_t TD::DataSizeCore(ITargetPlatformAlignment *target) const { return imp_ ? imp_->DataSizeCore(target) : 0; }

int TD::AlignDatumCore(int offset, ITargetPlatformAlignment *target) const {
  return imp_ ? imp_->AlignDatumCore(offset, target) : offset;
}

int32_t TD::DefinedType(int32_t how) const { return imp_ ? imp_->DefinedType(how) : 0; }
// DataShapeCore(1) gives the in-memory shape; FlatDataShape below passes 0 for the flattened
// shape.
DataShapes TD::DataShape() const { return imp_ ? imp_->DataShapeCore(1) : kDataShapeNone; }
DataShapes TD::FlatDataShape() const { return imp_ ? imp_->DataShapeCore(0) : kDataShapeNone; }
uint32_t TD::FlatDataSize(VXDataWriter *writer, void const *data) const {
  return imp_ ? imp_->FlatDataSize(writer, data) : 0;
}
int32_t TD::IsFlatDataFixedSize() const { return imp_ ? imp_->IsFlatDataFixedSize() : 0; }

// Unlike ResetToDefaultData and CopyData, a null handle answers mgArgErr here, not kNullTD.
MgErr TD::InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const {
  return imp_ ? imp_->InflateDefData(data, a, b, c) : mgArgErr;
}

// The handle is checked before the data, so a null handle with null data answers kNullTD.
MgErr TD::ResetToDefaultData(void *data) const {
  if (!imp_) return kNullTD;
  if (!data) return mgArgErr;
  return imp_->ResetToDefaultData(data);
}

// The kind's CopyData takes flags before context, the reverse of this signature.
MgErr TD::CopyData(void const *source, void *destination, VXContext const *context, int32_t flags) const {
  if (!imp_) return kNullTD;
  if (!source || !destination) return mgArgErr;
  return imp_->CopyData(source, destination, flags, context);
}

// Nothing to free for a handle without a kind, so that is success. The standard allocation
// interface made here lives only for this call.
MgErr TD::DeflateData(void *data, void *end, int32_t flags) const {
  if (!imp_) return mgNoErr;
  NormalHandleAllocationInterface allocation;
  return imp_->DeflateData(data, end, flags, allocation);
}

// The end is the start plus the kind's data size; a negative size is clamped to 0, giving an empty
// range (end equal to data).
MgErr TD::DeflateData(void *data, int32_t flags) const {
  if (!imp_) return mgNoErr;
  int32_t size = imp_->DataSizeCore(nullptr);
  return DeflateData(data, static_cast<uint8_t *>(data) + (size > 0 ? size : 0), flags);
}

// An empty or reversed range (a not below b) is success without calling the kind.
MgErr TD::ShrinkData(void *a, void *b, int32_t mode, HandleAllocationInterface const &allocation) const {
  if (!imp_ || !(a < b)) return mgNoErr;
  return imp_->ShrinkData(a, b, mode, allocation);
}

// An error already in *error makes this a no-op answering 0. That lets a caller chain several
// reads on one error word and check it once at the end.
int32_t TD::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!imp_ || (error && *error)) return 0;
  return imp_->ReadData(reader, data, count, error);
}

int32_t TD::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!imp_ || (error && *error)) return 0;
  return imp_->WriteData(writer, data, count, error);
}

// The result mixes the error codes above with the kind's comparison result. *found gets the
// descriptor the kind handed back, or this one when it handed back none.
int32_t TD::CompareClassData(int32_t n, void const *data, TDR const &other, TDR *found) const {
  if (!imp_) return kNullTD;
  if (!data) return mgArgErr;
  TDImp *handed = nullptr;
  int32_t result = imp_->CompareClassData(n, data, other.GetImpRaw(), &handed);
  if (found) *found = handed ? TDR(TDImpPtr(handed), 1) : TDR(imp_, 1);
  return result;
}

// A null destination descriptor counts as a null handle too and answers kNullTD.
MgErr TD::CopyDataConvert(TD const &destinationType, void const *source, void *destination, int32_t flags) const {
  if (!imp_ || destinationType.IsNull()) return kNullTD;
  if (!source || !destination) return mgArgErr;
  return imp_->CopyDataConvert(destinationType.GetImpRaw(), source, destination, flags);
}
