// Waveform kinds of measure data: element clusters, the reading of data
// saved before timestamps existed, the kind table of the factory, handles.
#include "vantrix/measure/TDWaveform.h"

#include <cstring>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDUtilities.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

// Report id passed with the level-2 debug report that RefuseOldWrite issues.
constexpr uint32_t kIdOldWrite = 0x564D4406u;
// Size in bytes of one current-layout "t0" (a VXTimeStamp128). It replaces the old 8-byte Float64,
// and the old-stream reader uses it to find where "dt" starts.
constexpr int32_t kWaveformTimestampSize = 16;

// Builds a name from a NUL-terminated C string. The length comes from strlen, so the terminator is
// not part of the name.
TDNameImpPtr WaveformNameOf(char const *text) {
  return TDNameImpPtr(new TDNameImp(reinterpret_cast<unsigned char const *>(text), static_cast<uint32_t>(std::strlen(text))));
}

// Takes ownership of a freshly allocated descriptor and names it unless `name` is NULL. The two
// unnamed Float64s of "hi res t0" use the NULL case.
TD Named(TDImp *imp, char const *name) {
  TDImpPtr p(imp);
  if (name) p->SetNameImp(WaveformNameOf(name));
  return TD(p, 1);
}

// Appends the elements in the given order. A null element or a failed append throws
// std::bad_alloc. The element-cluster builders below catch it and answer a null descriptor, so a
// half-built cluster never escapes.
TD Cluster(char const *name, std::initializer_list<TD> elements) {
  TDImpPtr cluster(new TDClusterImp(name ? WaveformNameOf(name) : TDNameImpPtr()));
  auto *c = static_cast<TDClusterImp *>(cluster.get());
  for (TD const &e : elements)
    if (e.IsNull() || c->AppendEltTD(e) != mgNoErr) throw std::bad_alloc();
  return TD(cluster, 1);
}

// A named array of `element` with the given dimensions. A null handle throws bad_alloc, so the
// enclosing builder's catch turns it into a null descriptor.
TD Array(TD const &element, char const *name, TDDimList dims) {
  TDWArray a(element, dims);
  if (a.IsNull()) throw std::bad_alloc();
  a.GetImpRaw()->SetNameImp(WaveformNameOf(name));
  return a;
}

// Status, code and source, in that order. HasWaveformShape only checks that element 3 is some
// cluster, not these members.
TD ErrorCluster() {
  return Cluster("error", {Named(new TDBooleanImp, "status"), Named(new TDInt32Imp, "code"),
                           Named(new TDStringImp(TDStringLen::kVariable), "source")});
}

// Always the last element of a waveform cluster; HasWaveformShape requires its type code to be
// kVxVariant.
TD Attributes() { return Named(new TDVXVariantImp, "attributes"); }

// Element 4 of the old layout only. The old-stream reader reads it with a NULL destination, since
// the current layout has no slot for it.
TD HiResT0() { return Cluster("hi res t0", {Named(new TDFloat64Imp, nullptr), Named(new TDFloat64Imp, nullptr)}); }

// NULL for NULL input or for anything IsClust rejects, so callers can test once and then use
// element access.
TDMultiContainerImp const *AsCluster(TDImp const *imp) {
  return imp && imp->IsClust() ? static_cast<TDMultiContainerImp const *>(imp) : nullptr;
}

// Element `index` of an element cluster: the shared element of a checked-in
// descriptor, a private copy for a writable one.
TDImpPtr WaveElement(TDImpPtr const &elt, bool readOnly, uint32_t index) {
  // Null when the element cluster is missing, is not a cluster, is too short or holds a null slot.
  // For example, index 2 of a five-element waveform cluster is "Y".
  TDMultiContainerImp const *c = AsCluster(elt.get());
  if (!c || index >= c->GetNumElts()) return TDImpPtr();
  TDImpPtr const &e = c->GetEltTDNoCopy(index);
  if (!e) return TDImpPtr();
  return readOnly ? e : e->CloneOrCheckOut();
}

// Whether `elt` has the element kinds of a waveform's data in their order,
// so that the data operations and the old-stream reader find what they
// expect. `wave` tests element 2.
template <typename WaveTest>
bool HasWaveformShape(TDImp const *elt, bool oldLayout, WaveTest wave) {
  // The old layout has 6 elements (t0, dt, Y, error, hi res t0, attributes) and the current one
  // has 5. The attributes are therefore element 5 or 4.
  TDMultiContainerImp const *c = AsCluster(elt);
  if (!c || c->GetNumElts() != (oldLayout ? 6u : 5u)) return false;
  TDImp const *t0 = c->GetEltTDNoCopy(0).get();
  TDImp const *dt = c->GetEltTDNoCopy(1).get();
  TDImp const *y = c->GetEltTDNoCopy(2).get();
  TDImp const *last = c->GetEltTDNoCopy(oldLayout ? 5 : 4).get();
  // Each slot that is queried is checked for null before any type test, so a malformed cluster
  // read from an old record is rejected. Old element 4 is not examined.
  if (!t0 || !dt || !y || !last || !c->GetEltTDNoCopy(3)) return false;
  // In the old layout "t0" must be a Float64; in the current one it must be a timestamp
  // descriptor.
  bool t0Ok = oldLayout ? t0->GetTypeCode() == TDCode::kFloat64 : t0->IsTimestamp() != 0;
  return t0Ok && dt->GetTypeCode() == TDCode::kFloat64 && wave(y) && c->GetEltTDNoCopy(3)->IsClust() &&
         last->GetTypeCode() == TDCode::kVxVariant;
}

// True only for a one-dimensional array whose element type code equals `sample`. For example, a
// 2-D array of the right sample type still fails.
bool IsSampleArray(TDImp const *y, TDTypeCode sample) {
  if (!y->IsArray()) return false;
  auto const *a = static_cast<TDArrayImp const *>(y);
  TDImpPtr const &e = a->GetEltTDNoCopy();
  return a->GetNumDims() == 1 && e && e->GetTypeCode() == sample;
}

// Waveform data of streams older than 0x07004034: "t0" was a Float64 and a
// "hi res t0" cluster sat in front of the attributes. `old` is the old
// layout's element cluster, `now` the current one.
int32_t ReadBeforeTimestamps(TDImp const *old, TDImp const *now, VXDataReader *reader, void *data, int32_t count,
                             int32_t *error) {
  // The answer is the number of bytes consumed, taken from the buffer offset before and after the
  // loop, not a count of values.
  InputBuf *buffer = reader->GetBuffer();
  if (!buffer) return 0;
  uint32_t before = buffer->GetOffset();
  TDMultiContainerImp const *o = AsCluster(old);
  TDMultiContainerImp const *n = AsCluster(now);
  // The fixed indices below (0..5 old, 0..4 current) need these minimum counts. Otherwise a
  // generic error is set on the reader and nothing is consumed.
  if (!o || !n || o->GetNumElts() < 6 || n->GetNumElts() < 5) {
    reader->SetError(mgGenericErr);
    return 0;
  }
  int32_t local = 0;
  // A local error is used when the caller passes none, so the loop can still stop on the first
  // failure.
  int32_t *err = error ? error : &local;
  auto *p = static_cast<uint8_t *>(data);
  for (int32_t i = 0; i < count; ++i) {
    double t0 = 0;
    // The old "t0" is read into a local double and is only converted and copied into the datum if
    // the read succeeded.
    o->GetEltTDNoCopy(0)->ReadData(reader, &t0, 1, err);
    // All offsets follow the current layout, because `data` holds values of the current
    // descriptor.
    int offset = n->GetEltTDNoCopy(0)->AlignDatumCore(0, nullptr);
    if (*err == 0) {
      VXTimeStamp128 ts;
      Float64ToTimeStamp(t0, &ts);
      std::memcpy(p + offset, &ts, kWaveformTimestampSize);
    }
    // For example, when "t0" lands at offset 0 it ends at 16, so "dt" is placed at
    // AlignDatumCore(16) and each later element is aligned from the previous element's end.
    int end = offset + kWaveformTimestampSize;
    // dt, Y and the error cluster have the same kinds in both layouts, so they are read straight
    // into their current slots through the current descriptors.
    for (uint32_t k = 1; k <= 3 && *err == 0; ++k) {
      TDImp const *e = n->GetEltTDNoCopy(k).get();
      offset = e->AlignDatumCore(end, nullptr);
      e->ReadData(reader, p + offset, 1, err);
      end = offset + e->DataSizeCore(nullptr);
    }
    if (*err != 0) break;
    // Old element 4, "hi res t0", is read with a NULL destination.
    o->GetEltTDNoCopy(4)->ReadData(reader, nullptr, 1, err);
    TDImp const *attributes = n->GetEltTDNoCopy(4).get();
    offset = attributes->AlignDatumCore(end, nullptr);
    // Old element 5, the attributes, lands in current element 4.
    o->GetEltTDNoCopy(5)->ReadData(reader, p + offset, 1, err);
    if (*err != 0) break;
    end = offset + attributes->DataSizeCore(nullptr);
    // The datum end is aligned as the whole cluster, which steps `p` to the next value. The
    // `count` values are thus laid out like an array of current-layout datums.
    p += n->AlignDatumCore(end, nullptr);
  }
  return static_cast<int32_t>(buffer->GetOffset() - before);
}

// Nothing of the old layout is written: the 16-byte t0 does not fit it.
bool RefuseOldWrite(VXDataWriter *writer, void const *data, int32_t *error) {
  // Only writers below 0x07004034 are refused. A NULL writer or NULL data returns false, and the
  // caller then uses the general writer. On refusal, the caller's error and the writer's error
  // both become mgStreamMalformedErr.
  if (!writer || !data || writer->GetVersion() >= StreamVersion::kWaveformTimestamps) return false;
  FUNDO_DEBUG_REPORT(kDebugLevel2, kIdOldWrite, "TDMeasureDataImp::WriteDataForWaveformsBeforeTimestamps unimplemented");
  if (error) *error = mgStreamMalformedErr;
  writer->SetError(mgStreamMalformedErr);
  return true;
}

}  // namespace

// ---- analog waveforms -----------------------------------------------------------------

TDImpPtr MakeAnalogWaveformEltTD(TDTypeCode sampleCode, bool oldLayout) {
  // Any throw from the helpers, such as bad_alloc from a failed append, ends in the null
  // descriptor.
  try {
    // A sample code without a basic numeric descriptor yields no element cluster at all.
    TDImpPtr sample = NewBasicNumericImp(sampleCode);
    if (!sample) return TDImpPtr();
    TD t0 = oldLayout ? Named(new TDFloat64Imp, "t0") : Named(new TDTimestampImp, "t0");
    TD cluster = Cluster(nullptr, {t0, Named(new TDFloat64Imp, "dt"), Array(TD(sample, 1), "Y", {TDDim::kVariable}),
                                   ErrorCluster(), Attributes()});
    // Inserting "hi res t0" at index 4 pushes the attributes to 5, which gives the six-element
    // layout that HasWaveformShape and ReadBeforeTimestamps expect.
    if (oldLayout) {
      auto *c = static_cast<TDClusterImp *>(cluster.GetImpRaw());
      if (c->InsertEltTDAt(HiResT0(), 4) != mgNoErr) return TDImpPtr();
    }
    return cluster.GetImp();
  } catch (...) {
    return TDImpPtr();
  }
}

// If building the element cluster fails, SetEltTD receives null. ReadData and WriteData then take
// the general path, because ReadData tests GetEltTD first.
TDAnalogWaveformImp::TDAnalogWaveformImp(int16_t flavor, TDTypeCode sampleCode, bool oldLayout,
                                         TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMeasureDataImp(flavor, name, typedefImp) {
  SetEltTD(MakeAnalogWaveformEltTD(sampleCode, oldLayout));
}

// Each template kind creates a fresh default instance of itself. With new(nothrow), allocation
// failure gives a null pointer rather than a throw.
template <int16_t kFlavor, TDTypeCode kSample>
TDImpPtr TDAnalogWaveformKindImp<kFlavor, kSample>::NewEmptyImp() const {
  return TDImpPtr(new (std::nothrow) TDAnalogWaveformKindImp);
}

// A checked-in descriptor shares its Y element. A writable one gets a private copy, so edits to
// that copy do not reach the shared element.
TDImpPtr TDAnalogWaveformImp::GetWaveformWave() const { return WaveElement(GetEltTD(), IsReadOnlyTD(), 2); }

bool TDAnalogWaveformImp::AcceptsEltTD(TDImp const *elt) const {
  // The sample type comes from this descriptor's own Y array, or Float64 when it cannot be found.
  // A cluster from an old record must match it: an Int16 waveform rejects a Y array of Float64.
  TDImpPtr mine = WaveElement(GetEltTD(), true, 2);
  TDTypeCode sample = TDCode::kFloat64;
  if (mine && mine->IsArray()) {
    TDImpPtr const &e = static_cast<TDArrayImp const *>(mine.get())->GetEltTDNoCopy();
    if (e) sample = e->GetTypeCode();
  }
  return HasWaveformShape(elt, IsOldFloat64Waveform() != 0,
                          [sample](TDImp const *y) { return IsSampleArray(y, sample); });
}

// Only streams below 0x07004034 with non-null arguments and an element cluster take the conversion
// path below.
int32_t TDAnalogWaveformImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // The old Float64 waveform's own layout is the old one: putting a 16-byte
  // timestamp into its 8-byte "t0" and the attributes where "hi res t0" is
  // would overrun and scramble the value.
  if (!reader || !data || reader->GetVersion() >= StreamVersion::kWaveformTimestamps || !GetEltTD() ||
      IsOldFloat64Waveform())
    return TDMeasureDataImp::ReadData(reader, data, count, error);
  // The old layout is borrowed from the shared old Float64 waveform. Only its elements 0, 4 and 5
  // are read through, so its Float64 Y does not matter for other sample types.
  TDR const &old = GetOldFloat64WaveformTD();
  auto const *o = static_cast<TDMeasureDataImp const *>(old.GetImpRaw());
  // A null shared descriptor means it could not be built. mFullErr is set on the reader and
  // nothing is read.
  if (!o) {
    reader->SetError(mFullErr);
    return 0;
  }
  return ReadBeforeTimestamps(o->GetEltTD().get(), GetEltTD().get(), reader, data, count, error);
}

// Writes to streams older than 0x07004034 are refused before anything is written.
int32_t TDAnalogWaveformImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (RefuseOldWrite(writer, data, error)) return 0;
  return TDMeasureDataImp::WriteData(writer, data, count, error);
}

// ---- digital waveform -------------------------------------------------------------------

namespace {

// Same layout as the analog builder, but with a digital table as "Y". The old layout again inserts
// "hi res t0" at index 4.
TDImpPtr DigitalWaveformEltTD(bool oldLayout) {
  try {
    TD t0 = oldLayout ? Named(new TDFloat64Imp, "t0") : Named(new TDTimestampImp, "t0");
    TD cluster = Cluster(nullptr, {t0, Named(new TDFloat64Imp, "dt"), Named(new TDDigitalTableImp, "Y"),
                                   ErrorCluster(), Attributes()});
    if (oldLayout) {
      auto *c = static_cast<TDClusterImp *>(cluster.GetImpRaw());
      if (c->InsertEltTDAt(HiResT0(), 4) != mgNoErr) return TDImpPtr();
    }
    return cluster.GetImp();
  } catch (...) {
    return TDImpPtr();
  }
}

}  // namespace

// Construction uses the current five-element layout. The six-element one serves only reading of
// streams from before timestamps existed.
TDImpPtr MakeDigitalWaveformEltTD() { return DigitalWaveformEltTD(false); }
TDImpPtr MakeOldDigitalWaveformEltTD() { return DigitalWaveformEltTD(true); }

TDDigitalWaveformImp::TDDigitalWaveformImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMeasureDataImp(MDTFlavor::kDigitalWaveform, name, typedefImp) {
  SetEltTD(MakeDigitalWaveformEltTD());
}

// Builds a descriptor around either layout. ReadData creates one with the old layout as its
// template for old streams.
TDDigitalWaveformImp::TDDigitalWaveformImp(bool oldLayout)
    : TDMeasureDataImp(MDTFlavor::kDigitalWaveform, TDNameImpPtr(), TDTypedefImpPtr()) {
  SetEltTD(DigitalWaveformEltTD(oldLayout));
}

TDImpPtr TDDigitalWaveformImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDDigitalWaveformImp); }

TDImpPtr TDDigitalWaveformImp::GetWaveformWave() const { return WaveElement(GetEltTD(), IsReadOnlyTD(), 2); }

// Only the current five-element shape with a digital table as "Y" is accepted. The old layout is
// never accepted here.
bool TDDigitalWaveformImp::AcceptsEltTD(TDImp const *elt) const {
  return HasWaveformShape(elt, false, [](TDImp const *y) { return y->IsDigitalTable() != 0; });
}

int32_t TDDigitalWaveformImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || !data || reader->GetVersion() >= StreamVersion::kWaveformTimestamps || !GetEltTD())
    return TDMeasureDataImp::ReadData(reader, data, count, error);
  // Unlike the analog kinds, a fresh old-layout descriptor is built on every old-stream read and
  // released when the read returns.
  TDImpPtr old(new (std::nothrow) TDDigitalWaveformImp(true));
  if (!old) {
    reader->SetError(mFullErr);
    return 0;
  }
  auto const *o = static_cast<TDMeasureDataImp const *>(old.get());
  return ReadBeforeTimestamps(o->GetEltTD().get(), GetEltTD().get(), reader, data, count, error);
}

int32_t TDDigitalWaveformImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (RefuseOldWrite(writer, data, error)) return 0;
  return TDMeasureDataImp::WriteData(writer, data, count, error);
}

// ---- dynamic data ------------------------------------------------------------------------

TDImpPtr MakeExpressDynamicEltTD() {
  // The element cluster holds one element: a variable-length one-dimensional array of Float64
  // waveforms.
  try {
    TDImpPtr wave(new TDFloat64WaveformImp);
    TDWArray list(TD(wave, 1), {TDDim::kVariable});
    if (list.IsNull()) return TDImpPtr();
    return Cluster(nullptr, {list}).GetImp();
  } catch (...) {
    return TDImpPtr();
  }
}

TDExpressDynamicImp::TDExpressDynamicImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMeasureDataImp(MDTFlavor::kExpressDynamic, name, typedefImp) {
  SetEltTD(MakeExpressDynamicEltTD());
}

TDImpPtr TDExpressDynamicImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDExpressDynamicImp); }

// Claims conversions into dynamic data from Booleans and from scalars that
// IsScalarCompatibleWithDynData allows. Anything else returns false, so the caller's general
// conversion runs.
bool TDExpressDynamicImp::CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source, void *destination,
                                                      int32_t flags, int32_t *error) const {
  if (!sourceTD) return false;
  TDTypeCode code = sourceTD->GetTypeCode();
  if (!sourceTD->IsBool() && !IsScalarCompatibleWithDynData(static_cast<int16_t>(code))) return false;
  IMDTManagerForVantrix *m = RequiredManager();
  // The source kind is passed as the negated type code, as CopyConvertDynamic expects. Once
  // claimed, true is returned even on failure, with the error (mgGenericErr without a manager)
  // left in *error.
  MgErr err = m ? m->CopyConvertDynamic(source, destination, static_cast<int16_t>(-code), MDTFlavor::kExpressDynamic,
                                        flags)
                : mgGenericErr;
  if (error) *error = err;
  return true;
}

// ---- the kind table ----------------------------------------------------------------------

TDImpPtr NewMeasureDataImp(int16_t flavor) {
  // Maps a flavour to a fresh default descriptor of that kind. Unknown flavours and failed
  // allocations both answer the null descriptor, so the result alone cannot tell them apart.
  switch (flavor) {
    case MDTFlavor::kOldFloat64Waveform: return TDImpPtr(new (std::nothrow) TDOldFloat64WaveformImp);
    case MDTFlavor::kInt16Waveform: return TDImpPtr(new (std::nothrow) TDInt16WaveformImp);
    case MDTFlavor::kFloat64Waveform: return TDImpPtr(new (std::nothrow) TDFloat64WaveformImp);
    case MDTFlavor::kFloat32Waveform: return TDImpPtr(new (std::nothrow) TDFloat32WaveformImp);
    case MDTFlavor::kTimestamp: return TDImpPtr(new (std::nothrow) TDTimestampImp);
    case MDTFlavor::kDigitalTable: return TDImpPtr(new (std::nothrow) TDDigitalTableImp);
    case MDTFlavor::kDigitalWaveform: return TDImpPtr(new (std::nothrow) TDDigitalWaveformImp);
    case MDTFlavor::kExpressDynamic: return TDImpPtr(new (std::nothrow) TDExpressDynamicImp);
    case MDTFlavor::kFloatExtWaveform: return TDImpPtr(new (std::nothrow) TDFloatExtWaveformImp);
    case MDTFlavor::kUInt8Waveform: return TDImpPtr(new (std::nothrow) TDUInt8WaveformImp);
    case MDTFlavor::kUInt16Waveform: return TDImpPtr(new (std::nothrow) TDUInt16WaveformImp);
    case MDTFlavor::kUInt32Waveform: return TDImpPtr(new (std::nothrow) TDUInt32WaveformImp);
    case MDTFlavor::kInt8Waveform: return TDImpPtr(new (std::nothrow) TDInt8WaveformImp);
    case MDTFlavor::kInt32Waveform: return TDImpPtr(new (std::nothrow) TDInt32WaveformImp);
    case MDTFlavor::kComplex64Waveform: return TDImpPtr(new (std::nothrow) TDComplex64WaveformImp);
    case MDTFlavor::kComplex128Waveform: return TDImpPtr(new (std::nothrow) TDComplex128WaveformImp);
    case MDTFlavor::kComplexExtWaveform: return TDImpPtr(new (std::nothrow) TDComplexExtWaveformImp);
    case MDTFlavor::kInt64Waveform: return TDImpPtr(new (std::nothrow) TDInt64WaveformImp);
    case MDTFlavor::kUInt64Waveform: return TDImpPtr(new (std::nothrow) TDUInt64WaveformImp);
    default: return TDImpPtr();
  }
}

// ---- handles -------------------------------------------------------------------------------

namespace {

// Null for anything but an analog waveform, and for a Y that is not an array. The element is
// shared for a read-only outer descriptor and cloned for a writable one.
TDImpPtr YElementOf(TDImp const *imp) {
  if (!imp || !imp->IsAnalogWaveform()) return TDImpPtr();
  auto const *m = static_cast<TDMeasureDataImp const *>(imp);
  TDImpPtr y = WaveElement(m->GetEltTD(), true, 2);
  if (!y || !y->IsArrayBase()) return TDImpPtr();
  TDImpPtr const &e = static_cast<TDSingleContainerImp const *>(y.get())->GetEltTDNoCopy();
  if (!e) return TDImpPtr();
  // Y itself is taken shared, and only its element is copied for a writable descriptor, so at most
  // one copy is made.
  return imp->IsReadOnlyTD() ? e : e->CloneOrCheckOut();
}

}  // namespace

// The null handle when no sample type can be found.
TDR TDRAnalogWaveform::GetYArrayType() const {
  TDImpPtr e = YElementOf(imp_.get());
  return e ? TDR(e, 1) : TDRNull();
}

// Same lookup as the read handle; the element is a private copy when this descriptor is writable.
TDW TDWAnalogWaveform::GetYArrayType() const {
  TDImpPtr e = YElementOf(imp_.get());
  return e ? TDW(e, 1) : TDW(TDWNull());
}

// The read handle checks a fresh descriptor in. The write handle keeps it writable, and a failed
// allocation gives it a null pointer that the constructor's check marks not ok. CheckOut, CheckIn
// and Clone keep a null handle null.
#define VANTRIX_WAVEFORM_HANDLE_BODIES(Kind, Imp)                                                            \
  TDR##Kind::TDR##Kind() {                                                                                   \
    TDImpPtr fresh(new (std::nothrow) Imp);                                                                  \
    if (fresh) *this = TDR##Kind(fresh->CheckIn(), 1);                                                       \
  }                                                                                                          \
  TDW##Kind TDR##Kind::CheckOut() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); } \
  TDW##Kind::TDW##Kind() { *this = TDW##Kind(TDImpPtr(new (std::nothrow) Imp), 1); }                         \
  TDR##Kind TDW##Kind::CheckIn() const { return TDR##Kind(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }         \
  TDW##Kind TDW##Kind::Clone() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// Each kind's handles construct its concrete class directly, not through NewMeasureDataImp.
VANTRIX_WAVEFORM_HANDLE_BODIES(OldFloat64Waveform, TDOldFloat64WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Int16Waveform, TDInt16WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Float64Waveform, TDFloat64WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Float32Waveform, TDFloat32WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(FloatExtWaveform, TDFloatExtWaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(UInt8Waveform, TDUInt8WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(UInt16Waveform, TDUInt16WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(UInt32Waveform, TDUInt32WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Int8Waveform, TDInt8WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Int32Waveform, TDInt32WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Complex64Waveform, TDComplex64WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Complex128Waveform, TDComplex128WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(ComplexExtWaveform, TDComplexExtWaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(Int64Waveform, TDInt64WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(UInt64Waveform, TDUInt64WaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(DigitalWaveform, TDDigitalWaveformImp)
VANTRIX_WAVEFORM_HANDLE_BODIES(ExpressDynamic, TDExpressDynamicImp)
#undef VANTRIX_WAVEFORM_HANDLE_BODIES

TDR const &GetOldFloat64WaveformTD() {
  // One shared descriptor, built on first use through TDSharedType and this static entry. The
  // analog ReadData borrows its old-layout element cluster.
  static GlobalTypeEntry entry;
  return TDSharedType(entry, [] { return TDROldFloat64Waveform(); });
}
