// Measure data: the base with its element cluster, the flavour table and
// factory, record parts, data delegated to the element cluster, the
// manager's operations, the type comparison, the timestamp and the digital
// table, and the handles.
#include "vantrix/measure/TDMeasureData.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// Each debug report in this file passes its own identifier from this group.
constexpr uint32_t kIdFlavor = 0x564D4401u;
constexpr uint32_t kIdMissingElt = 0x564D4402u;
constexpr uint32_t kIdNoManager = 0x564D4403u;
constexpr uint32_t kIdNotMDT = 0x564D4404u;
constexpr uint32_t kIdPrint = 0x564D4405u;
// The cap on how many prefix bytes PrintDebugStr reads through strnlen, so a prefix with no
// terminator is read no further than 294 bytes.
constexpr size_t kMaxPrefix = 294;
// The bytes that each timestamp value takes on the stream and in memory. These are the four 32-bit
// integers of MakeTimestampEltTD, and AcceptsEltTD requires this size of the element cluster.
constexpr int32_t kTimestampSize = 16;

// The process-wide manager set through SetMDTManagerInterface. It stays null until then, and every
// call here that needs it first goes through Manager().
IMDTManagerForVantrix *gManager = nullptr;

// Reported at level 4: the host installs the manager before it copies,
// converts or initialises measure data.
IMDTManagerForVantrix *Manager() {
  // After the report the null pointer is still returned, so every caller below tests the result.
  if (!gManager) FUNDO_DEBUG_REPORT(kDebugFatal, kIdNoManager, "MDTManager not initialized");
  return gManager;
}

// Reported by the deflate, shape and shrink paths when there is no element cluster; they then
// carry on with a harmless result instead of failing.
void MissingElement() { FUNDO_DEBUG_REPORT(kDebugSerious, kIdMissingElt, "MDT element is missing."); }

// Downcasts only when IsMDT says so, and gives null for a null or non-measure descriptor. Callers
// test this result instead of the kind.
TDMeasureDataImp const *AsMdt(TDImp const *imp) {
  return imp && imp->IsMDT() ? static_cast<TDMeasureDataImp const *>(imp) : nullptr;
}

// Builds a name implementation from the characters of text without the terminator; the length
// comes from strlen.
TDNameImpPtr NameOf(char const *text) {
  return TDNameImpPtr(new TDNameImp(reinterpret_cast<unsigned char const *>(text), static_cast<uint32_t>(std::strlen(text))));
}

}  // namespace

// The table is indexed directly by flavour; for example, flavour 6 gives "MDT timestamp". Index 0
// is never returned, and the 21 entries cover flavours up to 20.
char const *MDTFlavorText(int16_t flavor) {
  static char const *const kTexts[] = {"",
                                       "MDT old double waveform",
                                       "MDT int16 waveform",
                                       "MDT double waveform",
                                       "MDT unknown flavor",
                                       "MDT single waveform",
                                       "MDT timestamp",
                                       "MDT digital table",
                                       "MDT digital waveform",
                                       "MDT Express dynamic",
                                       "MDT float extended waveform",
                                       "MDT uInt8 waveform",
                                       "MDT uInt16 waveform",
                                       "MDT uInt32 waveform",
                                       "MDT int8 waveform",
                                       "MDT int32 waveform",
                                       "MDT complex single waveform",
                                       "MDT complex double waveform",
                                       "MDT complex extended waveform",
                                       "MDT int64 waveform",
                                       "MDT uInt64 waveform"};
  // Zero, negatives and anything past kLast all get the same text as flavour 4.
  if (flavor < 1 || flavor > MDTFlavor::kLast) return "MDT unknown flavor";
  return kTexts[flavor];
}

// Passing null puts the manager back into the unset state, in which Manager() reports again on its
// next use.
void SetMDTManagerInterface(IMDTManagerForVantrix *manager) { gManager = manager; }
IMDTManagerForVantrix *GetMDTManagerInterface() { return gManager; }

// ---- the base ----------------------------------------------------------------------

TDMeasureDataImp::TDMeasureDataImp(int16_t flavor, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDImp(name, typedefImp), flavor_(flavor) {}

TDMeasureDataImp::~TDMeasureDataImp() = default;

// Goes through the same reporting path as every other manager lookup in this file.
IMDTManagerForVantrix *TDMeasureDataImp::RequiredManager() { return Manager(); }

// The cached hash is dropped before the element changes, so the next lookup recomputes it instead
// of using a stale value.
void TDMeasureDataImp::SetEltTD(TDImpPtr const &elt) {
  InvalidateHash();
  elt_ = elt;
}

// Returns element index of the element cluster without copying it. It gives null when there is no
// element, when the element is not a cluster, or when index is past the last element.
// CopyDataConvertCore uses it for elements 0 to 2 of a waveform.
TDImp const *TDMeasureDataImp::EltAt(uint32_t index) const {
  if (!elt_ || !elt_->IsClust()) return nullptr;
  auto const *c = static_cast<TDMultiContainerImp const *>(elt_.get());
  return index < c->GetNumElts() ? c->GetEltTDNoCopy(index).get() : nullptr;
}

// The flavour is added in unsigned arithmetic, so a sum past INT32_MAX wraps modulo 2^32 instead
// of overflowing a signed int. Two descriptors that match in the base but differ in flavour
// usually hash apart.
int32_t TDMeasureDataImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) +
                              static_cast<uint32_t>(static_cast<int32_t>(flavor_)));
}

// Checks in increasing cost: identity, then the base comparison, then the flavour, then the
// element clusters.
int32_t TDMeasureDataImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other)) return 0;
  TDMeasureDataImp const *o = AsMdt(&other);
  if (!o || GetFlavor() != o->GetFlavor()) return 0;
  if (!elt_) return 1;
  return o->elt_ && elt_->IsSameAs(*o->elt_) ? 1 : 0;
}

// The base copies the common members first. The element is then checked in on its own and set on
// the target, so the shared copy holds a shared element cluster, not this descriptor's one.
void TDMeasureDataImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  if (elt_ && target->IsMDT()) static_cast<TDMeasureDataImp *>(target.get())->SetEltTD(elt_->CheckIn());
}

// The target gets its own cloned or checked-out element, so editing the target's cluster cannot
// reach this descriptor.
void TDMeasureDataImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  if (elt_ && target->IsMDT()) static_cast<TDMeasureDataImp *>(target.get())->SetEltTD(elt_->CloneOrCheckOut());
}

// The results of the base and of the element are joined with OR, so the answer is nonzero if
// either of them reports one.
int32_t TDMeasureDataImp::UnephemeralizeTD(int32_t queryOnly) {
  InvalidateHash();
  int32_t r = TDImp::UnephemeralizeTD(queryOnly);
  if (elt_) r |= elt_->UnephemeralizeTD(queryOnly);
  return r;
}

// Adds size only when this descriptor is not yet in the save table, or when there is no writer. It
// adds 2 bytes for the flavour, and for older streams the field holding the element's index. An
// element not yet saved is sized by the index it will get, which is the current count, because
// FlattenTDForSaving appends it next. For example, with 7 records and no element record, the field
// is sized for 7.
MgErr TDMeasureDataImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) {
    *size += 2;
    if (writer && writer->GetVersion() < StreamVersion::kMDTEltIndex) {
      int32_t at = elt_ ? writer->FindInSaveTable(elt_.get()) : -1;
      *size += writer->GetSizeOfVariableSizeField(at >= 0 ? at : writer->SaveTableCount());
    }
  }
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDMeasureDataImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  if (!writer) return mgArgErr;
  // Every reader of the older versions reads the element cluster's index
  // after the flavour: its record must come first.
  if (writer->GetVersion() < StreamVersion::kMDTEltIndex && writer->FindInSaveTable(this) < 0 && elt_ &&
      writer->FindInSaveTable(elt_.get()) < 0) {
    // The element is saved only when this descriptor and the element are both still absent from
    // the table, so no record is written twice.
    if (MgErr err = elt_->FlattenTDForSaving(writer, nullptr)) return err;
    if (MgErr err = writer->AppendTDToSaveTable(elt_, nullptr)) return err;
  }
  return TDImp::FlattenTDForSaving(writer, index);
}

// Writes the flavour as an int16 and, in older streams, the element's save-table index.
// mgGenericErr means the element has no record, which happens when FlattenTDForSaving did not
// append it first.
MgErr TDMeasureDataImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  writer->WriteI16(flavor_);
  if (writer->GetVersion() < StreamVersion::kMDTEltIndex) {
    int32_t at = elt_ ? writer->FindInSaveTable(elt_.get()) : -1;
    if (at < 0) return mgGenericErr;
    writer->WriteVariableSizeField(at);
  }
  return mgNoErr;
}

// Only older streams carry an element here, as an index into the load table. For newer streams
// nothing is read, and the result depends on an element already being present.
MgErr TDMeasureDataImp::ConstructTD(TDDataReader *reader) {
  if (!reader) return mgArgErr;
  InvalidateHash();
  if (reader->GetVersion() < StreamVersion::kMDTEltIndex) {
    TDImpPtr loaded = reader->RetrieveTDFromLoadTable();
    if (reader->GetError() != 0) return reader->GetError();
    // The index comes from outside: a descriptor that cannot hold this
    // kind's values would let its data operations run past a value.
    if (!AcceptsEltTD(loaded.get())) {
      reader->SetError(mgStreamMalformedErr);
      return mgStreamMalformedErr;
    }
    elt_ = loaded;
  }
  return elt_ ? mgNoErr : mgGenericErr;
}

// The value's layout is the element cluster's: no element means size 0, and alignment 0 below as
// well.
int32_t TDMeasureDataImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  return elt_ ? elt_->DataSizeCore(target) : 0;
}

int32_t TDMeasureDataImp::GetAlignment(ITargetPlatformAlignment *target) const {
  return elt_ ? elt_->GetAlignment(target) : 0;
}

// When a is 0 and b is nonzero, the whole value is zeroed first. The manager's object for this
// flavour then writes the defaults. No manager, or no object for the flavour, gives mgGenericErr.
MgErr TDMeasureDataImp::InflateDefData(void *data, int32_t a, int32_t b, int32_t) const {
  if (a == 0 && b != 0 && data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
  IMDTManagerForVantrix *m = Manager();
  if (!m) return mgGenericErr;
  IMDTBase *base = m->GetMDT(GetFlavor());
  return base ? base->InflateDefault(data, a) : mgGenericErr;
}

// A missing element is reported but still answers mgNoErr, so the callers go on.
MgErr TDMeasureDataImp::DeflateData(void *data, void *defaultData, int32_t flags,
                                    HandleAllocationInterface const &allocation) const {
  if (!elt_) {
    MissingElement();
    return mgNoErr;
  }
  return elt_->DeflateData(data, defaultData, flags, allocation);
}

// A missing element gives shape 1 after the report. Otherwise the shape comes from the flavour's
// manager object, and kDataShapeNone is used when there is no manager or no object.
DataShapes TDMeasureDataImp::DataShapeCore(int32_t inMemory) const {
  if (!elt_) {
    MissingElement();
    return static_cast<DataShapes>(1);
  }
  IMDTManagerForVantrix *m = Manager();
  IMDTBase *base = m ? m->GetMDT(GetFlavor()) : nullptr;
  return base ? base->GetDataShape(inMemory) : kDataShapeNone;
}

// The bound is the lower of limit and the end of this value. For example, with the value at
// 0x1000, size 32 and limit 0x1100, the bound is 0x1020, so the element cannot go past its own
// bytes.
MgErr TDMeasureDataImp::ShrinkData(void *data, void *limit, int32_t flags,
                                   HandleAllocationInterface const &allocation) const {
  if (!elt_) {
    MissingElement();
    return mgNoErr;
  }
  auto *end = static_cast<uint8_t *>(data) + elt_->DataSizeCore(nullptr);
  void *bound = reinterpret_cast<uintptr_t>(limit) < reinterpret_cast<uintptr_t>(end) ? limit : end;
  return elt_->ShrinkData(data, bound, flags, allocation);
}

uint32_t TDMeasureDataImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  return elt_ ? elt_->FlatDataSize(writer, data) : 0;
}

int32_t TDMeasureDataImp::IsFlatDataFixedSize() const { return elt_ ? elt_->IsFlatDataFixedSize() : 1; }

// The element does the reading, but the result is the number of bytes it moved the buffer offset.
// It is 0 when there is no buffer.
int32_t TDMeasureDataImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || !elt_) return 0;
  InputBuf *buffer = reader->GetBuffer();
  uint32_t before = buffer ? buffer->GetOffset() : 0;
  elt_->ReadData(reader, data, count, error);
  return buffer ? static_cast<int32_t>(buffer->GetOffset() - before) : 0;
}

// Like ReadData, the result counts the bytes the element added to the buffer, not what the element
// returns.
int32_t TDMeasureDataImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || !elt_) return 0;
  OutputBuf *buffer = writer->GetBuffer();
  uint32_t before = buffer ? buffer->GetBytesWritten() : 0;
  elt_->WriteData(writer, data, count, error);
  return buffer ? static_cast<int32_t>(buffer->GetBytesWritten() - before) : 0;
}

// A plain copy is a conversion from this flavour to the same flavour, with no flags, done by the
// manager.
MgErr TDMeasureDataImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  IMDTManagerForVantrix *m = Manager();
  if (!m) return mgGenericErr;
  return m->CopyConvert(source, destination, GetFlavor(), GetFlavor(), 0);
}

// The rules are tried in order. A measure-data destination gets the manager's flavour-to-flavour
// conversion. An Express dynamic source gets the dynamic conversion, with the negated destination
// type code as target. Otherwise only an analog waveform converts, through its Y array.
MgErr TDMeasureDataImp::CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                                            int32_t flags) const {
  IMDTManagerForVantrix *m = Manager();
  if (!m || !destinationType) return mgGenericErr;
  if (TDMeasureDataImp const *d = AsMdt(destinationType))
    return m->CopyConvert(source, destination, GetFlavor(), d->GetFlavor(), flags);
  if (IsExpressDynamic())
    return m->CopyConvertDynamic(source, destination, MDTFlavor::kExpressDynamic,
                                 static_cast<int16_t>(-destinationType->GetTypeCode()), flags);
  // An analog waveform converts through its "Y" array: into a numeric
  // scalar its last sample, into anything else the whole array.
  TDImp const *t0 = EltAt(0), *dt = EltAt(1), *y = EltAt(2);
  if (!IsAnalogWaveform() || !t0 || !dt || !y || !y->IsArray() || !source) return mgArgErr;
  // Finds Y's offset by laying out the fields in turn. For example, if element 0 took 16 bytes and
  // element 1 took 8 bytes with alignment 8, Y's handle would start at byte 24.
  int32_t at = t0->DataSizeCore(nullptr);
  at = dt->AlignDatumCore(at, nullptr) + dt->DataSizeCore(nullptr);
  at = y->AlignDatumCore(at, nullptr);
  void const *yPlace = static_cast<uint8_t const *>(source) + at;
  UHandle h = nullptr;
  // Copying out the bytes reads the handle without assuming that yPlace is aligned for a pointer.
  std::memcpy(&h, yPlace, sizeof h);
  if (!h || !*h) return destinationType->ResetToDefaultData(destination);
  // A low byte of 1 to 30 in the destination type code takes the last-sample path.
  int32_t low = destinationType->GetTypeCode() & 0xFF;
  if (low >= 1 && low <= 30) {
    auto const *array = static_cast<TDArrayImp const *>(y);
    TDImp const *e = array->GetEltTDNoCopy().get();
    if (!e) return mgArgErr;
    int32_t rank = static_cast<int32_t>(array->GetNumDims());
    std::vector<int32_t> sizes(static_cast<size_t>(rank));
    // The array's handle starts with one int32 size per dimension; rank of them are copied out.
    std::memcpy(sizes.data(), *h, sizeof(int32_t) * sizes.size());
    int32_t overflow = 0;
    // n is the product of the sizes, and an overflow flag gives mgArgErr. For example, sizes {5}
    // give n = 5, so the last sample lies 4 element sizes past the first one.
    uint32_t n = NArrayElts(rank, sizes.data(), &overflow);
    if (overflow) return mgArgErr;
    if (n == 0) return destinationType->ResetToDefaultData(destination);
    uint8_t const *last = *h + ArrayElementOffset(e, rank, nullptr) +
                          static_cast<size_t>(n - 1) * static_cast<size_t>(e->DataSizeCore(nullptr));
    return e->CopyDataConvert(destinationType, last, destination, flags);
  }
  // The whole-array path passes where Y's handle is stored in the value, not the handle itself.
  return y->CopyDataConvert(destinationType, yPlace, destination, flags);
}

// With no element there is nothing to reset, and the call succeeds.
MgErr TDMeasureDataImp::ResetToDefaultData(void *data) const { return elt_ ? elt_->ResetToDefaultData(data) : mgNoErr; }

// The prefix is copied up to kMaxPrefix bytes and a tab is added. The flavour line and the base's
// own output then print one level deeper than the caller.
void TDMeasureDataImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string indent;
  if (prefix) indent.assign(reinterpret_cast<char const *>(prefix), strnlen(reinterpret_cast<char const *>(prefix), kMaxPrefix));
  indent += '\t';
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdPrint, indent.c_str(), "type = ", MDTFlavorText(GetFlavor()));
  TDImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(indent.c_str()));
}

// Both comparison entry points go to CmpMDTTypes. Here this descriptor is the first argument; in
// the override it is the second.
int32_t TDMeasureDataImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  return CmpMDTTypes(this, other, flags);
}

// ORs into the caller's result and returns true, meaning the measure-data rules have decided the
// comparison.
bool TDMeasureDataImp::CmpTDOverride(TDImp const *other, int32_t flags, int32_t &result) const {
  result |= CmpMDTTypes(other, this, flags);
  return true;
}

// Sorts by flavour difference, and a non-measure descriptor counts as flavour 0; for example, 6
// against 3 gives 3.
int32_t TDMeasureDataImp::CompareForSorting(TDImp const *other) const {
  TDMeasureDataImp const *o = AsMdt(other);
  return int32_t{GetFlavor()} - (o ? int32_t{o->GetFlavor()} : 0);
}

// ---- comparison ---------------------------------------------------------------------

namespace {

constexpr int32_t kFlagLoss = 0x2000;
constexpr int32_t kFlagNoTableToWaveform = 0x10000;
constexpr int32_t kFlagCommon = 0x20000;
constexpr int32_t kFlagNoConversion = 0x200000;
// Returned by CmpMDTConversion when its rules do not decide, so CmpMDTTypes applies its own
// fallbacks.
constexpr int32_t kUndecided = -1;

// Gives 0 for anything that is not measure data; the comparisons below use 0 to mean "not measure
// data".
int16_t FlavorOf(TDImp const *imp) {
  TDMeasureDataImp const *m = AsMdt(imp);
  return m ? m->GetFlavor() : 0;
}

// Gives the element cluster for measure data that has one, otherwise x itself, so the common
// comparison compares the underlying clusters.
TDImp const *Primed(TDImp const *x) {
  TDMeasureDataImp const *m = AsMdt(x);
  return m && m->GetEltTD() ? m->GetEltTD().get() : x;
}

// The element descriptor of a waveform's "Y" array.
TDImpPtr YElement(TDImp const *m) {
  // Gives null when m is not measure data, has no wave, or its wave is not an array.
  TDMeasureDataImp const *mdt = AsMdt(m);
  TDImpPtr y = mdt ? mdt->GetWaveformWave() : TDImpPtr();
  if (!y || !y->IsArrayBase()) return TDImpPtr();
  return static_cast<TDSingleContainerImp const *>(y.get())->GetEltTDNoCopy();
}

// x is the other type and m the measure-data one; swapped is true when m came first in
// CmpMDTTypes. The loss bit below is added only when not swapped.
int32_t CmpMDTConversion(TDImp const *x, TDImp const *m, int32_t flags, bool swapped) {
  int32_t r16 = ((flags & kFlagLoss) && !swapped) ? 0x80010 : 0x10;
  // An Express dynamic m accepts compatible scalars, numeric codes (only with no flags), Booleans,
  // double waveform arrays (under the loss flag) and double waveforms. Anything else stays
  // undecided.
  if (m->IsExpressDynamic()) {
    if (flags & kFlagNoConversion) return kUndecided;
    int32_t c = x->GetTypeCode();
    int32_t low = c & 0xFF;
    if (IsScalarCompatibleWithDynData(static_cast<int16_t>(c)) || (low >= 1 && low <= 30 && flags == 0) ||
        c == TDCode::kBoolean)
      return r16;
    if (x->IsArrayFloat64Wfms() && (flags & kFlagLoss)) return x->IsSubArrayOnly() ? 0x10 : 0x1;
    if (x->IsFloat64Waveform()) return r16;
    return kUndecided;
  }
  // Only analog waveforms go past this point.
  if (!m->IsAnalogWaveform()) return kUndecided;
  TDImpPtr ym = YElement(m);
  // Waveform against waveform keeps only the 0x80000 bit of the Y elements' comparison, and only
  // under the loss flag.
  if (x->IsAnalogWaveform()) {
    int32_t r = 0x10;
    TDImpPtr yx = YElement(x);
    if ((flags & kFlagLoss) && yx && ym) r |= yx->CmpTD(ym.get(), flags, 0) & 0x80000;
    return r;
  }
  if (flags & kFlagNoConversion) return kUndecided;
  if (m->IsFloat64Waveform() && x->IsExpressDynamic()) return ((flags & kFlagLoss) && swapped) ? 0x80010 : 0x10;
  int32_t lossBit = ((flags & kFlagLoss) && !swapped) ? 0x80000 : 0;
  // A one-dimensional array of non-measure elements is compared against the waveform's Y element.
  if (x->IsArrayBase()) {
    auto const *a = static_cast<TDSingleContainerImp const *>(x);
    TDImpPtr e = a->GetEltTDNoCopy();
    if (x->IsArray() && static_cast<TDArrayImp const *>(x)->GetNumDims() == 1 && e && !e->IsMDT() && ym)
      return ym->CmpTD(e.get(), flags, 0) | 0x10 | lossBit;
  }
  // Any flags other than the loss flag, the loss flag when swapped, fixed-point numerics, and a
  // waveform with no Y element all end in 0x100.
  if (flags != 0 && (!(flags & kFlagLoss) || swapped)) return 0x100;
  if (x->IsNumeric() && x->IsFixedPoint()) return 0x100;
  if (!ym) return 0x100;
  return ym->CmpTDCommon(x, flags) | 0x10 | lossBit;
}

}  // namespace

// Null gives kTypesDiffer, and equal nonzero flavours give 0. Under kFlagCommon the element
// clusters are compared directly. When b is measure data the conversion rules run with b as the
// measure side, then the digital table and digital waveform rules. When only a is, they run
// swapped. When neither is, the mismatch is reported.
int32_t CmpMDTTypes(TDImp const *a, TDImp const *b, int32_t flags) {
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  int16_t fa = FlavorOf(a), fb = FlavorOf(b);
  if (fb != 0 && fa == fb) return 0;
  if (flags & kFlagCommon) return Primed(b)->CmpTDCommon(Primed(a), flags);
  if (flags != 0 && !(flags & kFlagLoss) && (fa == 0 || fb == 0)) return 0x100;
  if (fb != 0) {
    if (a->GetTypeCode() == 0x53 && (flags & kFlagLoss)) return 0x10;
    int32_t r = CmpMDTConversion(a, b, flags, false);
    if (r != kUndecided) return r;
    if (fb == MDTFlavor::kDigitalTable && fa == MDTFlavor::kDigitalWaveform)
      return (flags & kFlagNoTableToWaveform) ? 0x100 : 0x10;
    if (fb == MDTFlavor::kDigitalWaveform && fa == MDTFlavor::kDigitalTable) return (flags & kFlagLoss) ? 0x80010 : 0x10;
    return 0x100;
  }
  if (fa == 0) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdNotMDT, "At least one of the types must be MeasurementData!");
    return 0x100;
  }
  int32_t r = CmpMDTConversion(b, a, flags, true);
  return r != kUndecided ? r : 0x100;
}

// ---- timestamp ----------------------------------------------------------------------

TDImpPtr MakeTimestampEltTD() {
  // Builds four Int32 elements sharing one implementation, 16 bytes in all, matching
  // kTimestampSize. An append failure or any exception gives null.
  try {
    TDImpPtr i32(new TDInt32Imp);
    TDImpPtr cluster(new TDClusterImp);
    auto *c = static_cast<TDClusterImp *>(cluster.get());
    for (int k = 0; k < 4; ++k)
      if (c->AppendEltTD(TD(i32, 1)) != mgNoErr) return TDImpPtr();
    return cluster;
  } catch (...) {
    return TDImpPtr();
  }
}

TDTimestampImp::TDTimestampImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMeasureDataImp(MDTFlavor::kTimestamp, name, typedefImp) {
  // Every timestamp gets its element cluster at construction; if building it failed, the element
  // stays null.
  SetEltTD(MakeTimestampEltTD());
}

// Out of memory gives a null implementation instead of an exception.
TDImpPtr TDTimestampImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDTimestampImp); }

// Uses the alignment of the descriptor that GetiQ returns, and falls back to 8 when that has no
// implementation.
int32_t TDTimestampImp::GetAlignment(ITargetPlatformAlignment *target) const {
  if (!GetEltTD()) return 0;
  TDImp const *q = GetiQ().GetImpRaw();
  return q ? q->GetAlignment(target) : 8;
}

bool TDTimestampImp::AcceptsEltTD(TDImp const *elt) const {
  // Reading and writing move 16 bytes per value whatever the cluster says.
  return TDMeasureDataImp::AcceptsEltTD(elt) && elt->DataSizeCore(nullptr) == kTimestampSize;
}

// Each value takes 16 bytes from the buffer and is converted to native order. The result is the
// number of bytes the offset moved, not the number of values read.
int32_t TDTimestampImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  InputBuf *buffer = reader->GetBuffer();
  if (!buffer) return 0;
  uint32_t before = buffer->GetOffset();
  // Older streams hold a single value; a count of 0 takes nothing there
  // either, so neither the next item's bytes nor an empty block are touched.
  int32_t n = count;
  // For example, a count of 5 in an older stream reads 1 value, while 0 or a negative count reads
  // none.
  if (reader->GetVersion() < StreamVersion::kTimestampCount) n = count < 1 ? count : 1;
  auto *out = static_cast<uint8_t *>(data);
  for (int32_t i = 0; i < n; ++i) {
    int32_t err = 0;
    uint32_t got = 0;
    void const *in = buffer->GetBytes(kTimestampSize, &err, &got, 0);
    // When no bytes come back, the buffer's error code is used, or mgStreamShortErr if it gave
    // none.
    if (!in) reader->SetError(err ? err : mgStreamShortErr);
    if (error) *error = reader->GetError();
    if (reader->GetError() == 0 && in && out) {
      reader->GetEndianizer()->ToNative128(in, out);
      out += kTimestampSize;
    }
  }
  return static_cast<int32_t>(buffer->GetOffset() - before);
}

// Null data writes 16 zero bytes per value. Once the writer holds an error, no more space is
// reserved, and a failed reserve with no code of its own sets mFullErr.
int32_t TDTimestampImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  OutputBuf *buffer = writer->GetBuffer();
  if (!buffer) return 0;
  uint32_t before = buffer->GetBytesWritten();
  auto const *in = static_cast<uint8_t const *>(data);
  uint8_t const zero[kTimestampSize] = {};
  for (int32_t i = 0; i < count; ++i) {
    int32_t err = 0;
    void *out = writer->GetError() == 0 ? buffer->Reserve(kTimestampSize, &err) : nullptr;
    if (!out && writer->GetError() == 0) writer->SetError(err ? err : mFullErr);
    if (error) *error = writer->GetError();
    if (writer->GetError() == 0 && out) {
      writer->GetEndianizer()->ToStored128(in ? in : zero, out);
      if (in) in += kTimestampSize;
    }
  }
  return static_cast<int32_t>(buffer->GetBytesWritten() - before);
}

// ---- digital table -------------------------------------------------------------------

TDImpPtr MakeDigitalTableEltTD() {
  // Builds a cluster holding a variable one-dimensional UInt32 array named "transitions" and a
  // variable two-dimensional UInt8 array named "data". Any failure gives null.
  try {
    TDWArray transitions(TD(TDImpPtr(new TDUInt32Imp), 1), {TDDim::kVariable});
    TDWArray table(TD(TDImpPtr(new TDUInt8Imp), 1), {TDDim::kVariable, TDDim::kVariable});
    if (transitions.IsNull() || table.IsNull()) return TDImpPtr();
    transitions.GetImpRaw()->SetNameImp(NameOf("transitions"));
    table.GetImpRaw()->SetNameImp(NameOf("data"));
    TDImpPtr cluster(new TDClusterImp);
    auto *c = static_cast<TDClusterImp *>(cluster.get());
    if (c->AppendEltTD(transitions) != mgNoErr || c->AppendEltTD(table) != mgNoErr) return TDImpPtr();
    return cluster;
  } catch (...) {
    return TDImpPtr();
  }
}

TDDigitalTableImp::TDDigitalTableImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMeasureDataImp(MDTFlavor::kDigitalTable, name, typedefImp) {
  SetEltTD(MakeDigitalTableEltTD());
}

TDImpPtr TDDigitalTableImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDDigitalTableImp); }

// ---- handles -------------------------------------------------------------------------

int16_t TDRMeasureData::GetFlavor() const { return imp_ ? Mdt()->GetFlavor() : 0; }

// The shared handle wraps the stored element directly, without copying it.
TDRCluster TDRMeasureData::GetEltTD() const { return imp_ ? TDRCluster(Mdt()->GetEltTD(), 1) : TDRCluster(); }

TDR TDRMeasureData::GetWaveformWave() const { return imp_ ? TDR(Mdt()->GetWaveformWave(), 1) : TDR(); }

IMDTBase *TDRMeasureData::ToMDT() const {
  if (!imp_) return nullptr;
  IMDTManagerForVantrix *m = Manager();
  return m ? m->GetMDT(GetFlavor()) : nullptr;
}

int16_t TDWMeasureData::GetFlavor() const { return imp_ ? Mdt()->GetFlavor() : 0; }

// Returns a private copy, so edits reach this descriptor only through SetEltTD.
TDWCluster TDWMeasureData::GetEltTD() const {
  if (!imp_ || !Mdt()->GetEltTD()) return TDWCluster();
  return AsTDWCluster(TD(Mdt()->GetEltTD()->CloneOrCheckOut(), 1));
}

// Goes through the implementation's SetEltTD, so the cached hash is dropped as well.
void TDWMeasureData::SetEltTD(TDWCluster const &cluster) const {
  if (imp_) Mdt()->SetEltTD(cluster.GetImp());
}

void TDWMeasureData::SetFlavor(int16_t flavor) const {
  if (imp_) Mdt()->SetFlavor(flavor);
}

TDW TDWMeasureData::GetWaveformWave() const { return imp_ ? TDW(Mdt()->GetWaveformWave(), 1) : TDW(); }

// Gives the manager's object for this flavour, or null when there is no implementation or no
// manager.
IMDTBase *TDWMeasureData::ToMDT() const {
  if (!imp_) return nullptr;
  IMDTManagerForVantrix *m = Manager();
  return m ? m->GetMDT(GetFlavor()) : nullptr;
}

// Rewraps td's implementation in a writable cluster handle.
TDWCluster AsTDWCluster(TD const &td) { return TDWCluster(td.GetImp(), 1); }

// For each kind, the shared default constructor checks in a fresh implementation and stays empty
// if allocation fails. CheckOut and Clone give private copies, and CheckIn gives a shared one. A
// null implementation gives a null handle each time.
#define VANTRIX_MDT_HANDLE_BODIES(Kind)                                                                  \
  TDR##Kind::TDR##Kind() {                                                                               \
    TDImpPtr fresh(new (std::nothrow) TD##Kind##Imp);                                                   \
    if (fresh) *this = TDR##Kind(fresh->CheckIn(), 1);                                                  \
  }                                                                                                      \
  TDW##Kind TDR##Kind::CheckOut() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); } \
  TDW##Kind::TDW##Kind() : TDWMeasureData(TDImpPtr(new (std::nothrow) TD##Kind##Imp), 1) {}             \
  TDR##Kind TDW##Kind::CheckIn() const { return TDR##Kind(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }    \
  TDW##Kind TDW##Kind::Clone() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

VANTRIX_MDT_HANDLE_BODIES(Timestamp)
VANTRIX_MDT_HANDLE_BODIES(DigitalTable)
#undef VANTRIX_MDT_HANDLE_BODIES

TDRTimestamp::TDRTimestamp(unsigned char *name) {
  // A null name leaves the timestamp unnamed.
  TDNameImpPtr n;
  if (name)
    n = TDNameImpPtr(new (std::nothrow) TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char *>(name)))));
  TDImpPtr fresh(new (std::nothrow) TDTimestampImp(n));
  if (fresh) *this = TDRTimestamp(fresh->CheckIn(), 1);
}

TDWTimestamp::TDWTimestamp(unsigned char const *name) {
  // Both a null name and an empty one leave the timestamp unnamed.
  TDNameImpPtr n;
  if (name && *name)
    n = TDNameImpPtr(
        new (std::nothrow) TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
  *this = TDWTimestamp(TDImpPtr(new (std::nothrow) TDTimestampImp(n)), 1);
}

// The shared timestamp descriptor is built by the lambda through TDSharedType, and the reference
// stored in entry is returned.
TDR const &GetAbsTimeTD() {
  static GlobalTypeEntry entry;
  return TDSharedType(entry, [] { return TDRTimestamp(); });
}

// ---- factory ---------------------------------------------------------------------------

namespace {

// Reads the int16 flavour and builds the matching implementation. A valid flavour that yields
// null, other than 4, is taken as out of memory and gives mFullErr. Flavour 4 and flavours out of
// range are reported and give mgGenericErr.
class TDMeasureDataFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t, int32_t *error) override {
    // A null reader gives flavour 0, which takes the invalid-flavour path.
    int16_t flavor = reader ? reader->ReadI16() : 0;
    if (reader && reader->GetError() != 0) return TDImpPtr();
    if (flavor >= 1 && flavor <= MDTFlavor::kLast) {
      // Out of memory also gives the null implementation.
      if (TDImpPtr made = NewMeasureDataImp(flavor)) return made;
      if (flavor != 4) {
        if (error) *error = mFullErr;
        return TDImpPtr();
      }
    }
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdFlavor, "ConstructEltTD(): MDT flavor ", static_cast<int32_t>(flavor),
                             " is invalid.");
    if (error) *error = mgGenericErr;
    return TDImpPtr();
  }
};

// A single static instance, whose address RegisterMeasureDataTypeFactory hands to the registry.
TDMeasureDataFactory gMeasureDataFactory;

}  // namespace

// Ties reading of the kMeasureData type code to the factory above.
void RegisterMeasureDataTypeFactory() { RegisterTypeFactory(TDCode::kMeasureData, &gMeasureDataFactory); }
