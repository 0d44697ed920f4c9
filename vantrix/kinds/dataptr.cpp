// Typed data pointers, array views, iterators and owners, and the
// timestamp's 128-bit arithmetic.
#include "vantrix/data/dataptr.h"

#include <cmath>
#include <cstring>

#include "fundo/debug/DebugStream.h"
#include "fundo/strings/StringUtils.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/data/TDDataType.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/variant/VxVariant.h"

namespace {

constexpr uint32_t kIdMisuse = 0x56440001u;

// The seconds of one unit of each 32-bit word of a 128-bit time stamp,
// lowest word first.
constexpr double kTimeStampWordSeconds[4] = {0x1p-64, 0x1p-32, 1.0, 0x1p32};
constexpr uint32_t kIdDataPtrNotArray = 0x56440002u;
constexpr uint32_t kIdBadArg = 0x56440003u;

// Misuse the interface forbids: a fatal report without text.
void Misuse() { FUNDO_DEBUG_REPORT(kDebugFatal, kIdMisuse, ""); }

// Reads a handle stored at `slot` through memcpy, so the slot may be unaligned. A null slot gives
// a null handle.
UHandle SlotHandle(void const *slot) {
  UHandle h = nullptr;
  if (slot) std::memcpy(&h, slot, sizeof h);
  return h;
}

void SetSlot(void *slot, UHandle h) { std::memcpy(slot, &h, sizeof h); }

TDArrayBaseImp const *ArrayImp(TDR const &td) {
  return td.IsArray() ? static_cast<TDArrayBaseImp const *>(td.GetImpRaw()) : nullptr;
}

TDImp const *ElementOf(TDR const &td) {
  TDArrayBaseImp const *a = ArrayImp(td);
  return a ? a->GetEltTDNoCopy().get() : nullptr;
}

int32_t RankOf(TDR const &td) {
  TDArrayBaseImp const *a = ArrayImp(td);
  return a ? static_cast<int32_t>(a->GetNumDims()) : 0;
}

// Offset of the first array element: 4 bytes per dimension, then aligned for the element type. A
// rank-2 array starts from 8 bytes.
int32_t HeaderOffset(TDR const &td) {
  TDImp const *e = ElementOf(td);
  int32_t words = 4 * RankOf(td);
  return e ? e->AlignDatumCore(words, nullptr) : words;
}

// One numeric datum into another; false (nothing written) unless both are
// numeric.
bool ConvertNumeric(TDImp const *sourceType, void const *source, TDImp const *destinationType, void *destination) {
  if (!sourceType || !destinationType || !source || !destination) return false;
  if (!sourceType->IsNumeric() || !destinationType->IsNumeric()) return false;
  ConvertNumTDR(MakeTDRFromTDImp(sourceType), source, MakeTDRFromTDImp(destinationType), destination, 0);
  return true;
}

template <class T>
T DataPtrLoad(void const *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// ---- 128-bit time ----------------------------------------------------------------------

void Int128::Negate(uint32_t w[4]) {
  uint64_t lo = (uint64_t{w[1]} << 32) | w[0], hi = (uint64_t{w[3]} << 32) | w[2];
  lo = ~lo;
  hi = ~hi;
  lo += 1;
  if (lo == 0) hi += 1;
  w[0] = static_cast<uint32_t>(lo);
  w[1] = static_cast<uint32_t>(lo >> 32);
  w[2] = static_cast<uint32_t>(hi);
  w[3] = static_cast<uint32_t>(hi >> 32);
}

// A positive count shifts right, filling with the sign bit when `arithmetic` is set and the value
// is negative. A negative count shifts left. Counts of 128 or more, in either direction, give all
// zeros, or all ones for an arithmetic right shift of a negative value.
void Int128::Shift(uint32_t w[4], int32_t count, bool arithmetic) {
  unsigned __int128 v = (static_cast<unsigned __int128>((uint64_t{w[3]} << 32) | w[2]) << 64) |
                        ((uint64_t{w[1]} << 32) | w[0]);
  bool negative = (w[3] & 0x80000000u) != 0;
  if (count >= 128) {
    v = (arithmetic && negative) ? ~static_cast<unsigned __int128>(0) : 0;
  } else if (count <= -128) {
    v = 0;
  } else if (count > 0) {
    if (arithmetic && negative)
      v = static_cast<unsigned __int128>(static_cast<__int128>(v) >> count);
    else
      v >>= count;
  } else if (count < 0) {
    v <<= -count;
  }
  uint64_t lo = static_cast<uint64_t>(v), hi = static_cast<uint64_t>(v >> 64);
  w[0] = static_cast<uint32_t>(lo);
  w[1] = static_cast<uint32_t>(lo >> 32);
  w[2] = static_cast<uint32_t>(hi);
  w[3] = static_cast<uint32_t>(hi >> 32);
}

// Converts the magnitude word by word and restores the sign afterwards. For example, words {0,
// 0x80000000, 1, 0} give 0.5 + 1.0 = 1.5 seconds.
double TimeStampToFloat64(ATime128 const &t) {
  uint32_t w[4] = {t.words[0], t.words[1], t.words[2], t.words[3]};
  bool negative = (w[3] & 0x80000000u) != 0;
  if (negative) Int128::Negate(w);
  double r = w[0] * kTimeStampWordSeconds[0] + w[1] * kTimeStampWordSeconds[1] + w[2] * kTimeStampWordSeconds[2] +
             w[3] * kTimeStampWordSeconds[3];
  return negative ? -r : r;
}

// ---- VXDataPtr ------------------------------------------------------------------------

int32_t VXDataPtr::GetInt32() const {
  // Code 3 (i32) is read directly. Other numeric types are converted, and non-numeric data yields
  // 0.
  if (!data_) return 0;
  if (td_.GetTypeCode() == 3) return DataPtrLoad<int32_t>(data_);
  int32_t v = 0;
  ConvertNumeric(td_.GetImpRaw(), data_, GetiL().GetImpRaw(), &v);
  return v;
}

float VXDataPtr::GetFloat32() const {
  if (!data_) return 0;
  if (td_.GetTypeCode() == 9) return DataPtrLoad<float>(data_);
  float v = 0;
  ConvertNumeric(td_.GetImpRaw(), data_, GetfS().GetImpRaw(), &v);
  return v;
}

double VXDataPtr::GetFloat64() const {
  if (!data_) return 0;
  if (td_.GetTypeCode() == 10) return DataPtrLoad<double>(data_);
  // A timestamp is converted to seconds as a double, not through the numeric converter.
  if (td_.IsTimestamp()) return TimeStampToFloat64(DataPtrLoad<ATime128>(data_));
  double v = 0;
  ConvertNumeric(td_.GetImpRaw(), data_, GetfD().GetImpRaw(), &v);
  return v;
}

// Non-numeric data is left unchanged, because ConvertNumeric writes nothing then.
void VXDataPtr::SetInt32(int32_t value) const {
  if (!data_) return;
  if (td_.GetTypeCode() == 3)
    std::memcpy(data_, &value, sizeof value);
  else
    ConvertNumeric(GetiL().GetImpRaw(), &value, td_.GetImpRaw(), data_);
}

void VXDataPtr::SetFloat32(float value) const {
  if (!data_) return;
  if (td_.GetTypeCode() == 9)
    std::memcpy(data_, &value, sizeof value);
  else
    ConvertNumeric(GetfS().GetImpRaw(), &value, td_.GetImpRaw(), data_);
}

void VXDataPtr::SetFloat64(double value) const {
  if (!data_) return;
  if (td_.GetTypeCode() == 10) {
    std::memcpy(data_, &value, sizeof value);
  } else if (td_.IsTimestamp()) {
    ATime128 t;
    Float64ToTimeStamp(value, &t);
    std::memcpy(data_, &t, sizeof t);
  } else {
    ConvertNumeric(GetfD().GetImpRaw(), &value, td_.GetImpRaw(), data_);
  }
}

// Answers mgArgErr when either side is missing or non-numeric.
MgErr VXDataPtr::GetNumeric(TDR const &destinationType, void *destination) const {
  return ConvertNumeric(td_.GetImpRaw(), data_, destinationType.GetImpRaw(), destination) ? mgNoErr : mgArgErr;
}

MgErr VXDataPtr::SetNumeric(TDR const &sourceType, void const *source) const {
  return ConvertNumeric(sourceType.GetImpRaw(), source, td_.GetImpRaw(), data_) ? mgNoErr : mgArgErr;
}

// A timestamp datum is copied as is; any other type goes through its value as a double.
void VXDataPtr::GetTimeStamp(ATime128 *out) const {
  if (!out) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdBadArg, "Bad Arg");
    return;
  }
  if (td_.IsTimestamp() && data_) {
    std::memcpy(out, data_, sizeof *out);
    return;
  }
  Float64ToTimeStamp(GetFloat64(), out);
}

void VXDataPtr::SetTimeStamp(ATime128 const &value) const {
  if (td_.IsTimestamp()) {
    if (data_) std::memcpy(data_, &value, sizeof value);
    return;
  }
  SetFloat64(TimeStampToFloat64(value));
}

// Identical or equal descriptors use a plain CopyData. Differing ones use CopyDataConvertCore from
// the source's type to this one.
MgErr VXDataPtr::CopyConvertFrom(VXDataPtr const &source, int32_t flags) const {
  TDImp const *s = source.td_.GetImpRaw();
  TDImp const *d = td_.GetImpRaw();
  if (!s || !d || !source.data_ || !data_) return mgArgErr;
  if (s == d || source.td_.CmpTD(td_, 0) == 0) return s->CopyData(source.data_, data_, flags, nullptr);
  return s->CopyDataConvertCore(d, source.data_, data_, flags);
}

// Releases what the datum holds, giving the range one datum long.
MgErr VXDataPtr::DeflateData() const {
  if (!data_ || td_.IsNull()) return mgNoErr;
  TDImp const *imp = td_.GetImpRaw();
  return imp->DeflateData(data_, static_cast<uint8_t *>(data_) + imp->DataSizeCore(nullptr), 1,
                          VXHandleAllocInterface());
}

MgErr VXDataPtr::InflateDefData() const {
  if (!data_) {
    Misuse();
    return mgArgErr;
  }
  return td_.IsNull() ? mgNoErr : td_.GetImpRaw()->InflateDefData(data_, 0, 1, 0);
}

// Allocates a zero-cleared block of at least 1 byte and fills it with default data. On failure the
// result keeps `td` but has no data, and a half-made block is freed first.
VXDataPtr VXDataPtr::NewStandalone(TDR const &td) {
  int32_t size = td.IsNull() ? 0 : td.GetImpRaw()->DataSizeCore(nullptr);
  void *block = DSNewPClr(static_cast<uint32_t>(size > 0 ? size : 1));
  if (!block) {
    Misuse();
    return VXDataPtr(td, nullptr);
  }
  VXDataPtr p(td, block);
  if (p.InflateDefData() != mgNoErr) {
    p.DeleteStandalone();
    return VXDataPtr(td, nullptr);
  }
  return p;
}

MgErr VXDataPtr::DeleteStandalone() {
  if (!data_) return mgNoErr;
  // The block goes whatever its contents answer: deflating frees what it can.
  static_cast<void>(DeflateData());
  DSDisposePtr(static_cast<UPtr>(data_));
  data_ = nullptr;
  return mgNoErr;
}

// Arrays answer their element count from the dimension header, clusters their number of elements,
// and anything else 1.
uint32_t VXDataPtr::size() const {
  if (td_.IsArray()) {
    UHandle h = SlotHandle(data_);
    if (!h || !*h) return 0;
    return NArrayElts(RankOf(td_), reinterpret_cast<int32_t const *>(*h), nullptr);
  }
  if (td_.IsClust()) return TDRMultiContainer(td_.GetImp(), 1).GetNumElts();
  return 1;
}

// Subarray views are rejected as misuse. For a plain array, an empty handle gives an iterator with
// no data.
ArrayDataIter VXDataPtr::beginArray() const {
  if (!td_.IsArray() || td_.IsSubArrayOnly()) {
    Misuse();
    return ArrayDataIter();
  }
  TDImp const *e = ElementOf(td_);
  TDR element(e ? ArrayImp(td_)->GetEltTDNoCopy() : TDImpPtr(), 1);
  int32_t elementSize = e ? e->DataSizeCore(nullptr) : 0;
  UHandle h = SlotHandle(data_);
  if (!h || !*h) return ArrayDataIter(element, nullptr, elementSize);
  return ArrayDataIter(element, *h + HeaderOffset(td_), elementSize);
}

// Measure data is first replaced by its element type. A cluster iterator keeps the parent datum so
// that later steps can look up each element's type and address.
DataIter VXDataPtr::begin() const {
  VXDataPtr p = *this;
  if (p.td_.IsMDT()) p.td_ = TDRMeasureData(p.td_.GetImp(), 1).GetEltTD();
  if (p.td_.IsArray()) {
    ArrayDataIter a = p.beginArray();
    return DataIter(a.GetTD(), a.GetData(), DataIter::kArrayElement, VXDataPtr(), 0);
  }
  if (p.td_.IsClust()) {
    TDRCluster c(p.td_.GetImp(), 1);
    return DataIter(c.GetEltTD(0), p.data_, DataIter::kClusterElement, p, 0);
  }
  return DataIter(p.td_, p.data_, DataIter::kSingle, VXDataPtr(), 0);
}

DataIter VXDataPtr::beginClust() const {
  if (td_.IsClust() || td_.IsMDT()) return begin();
  return DataIter(TDR(), nullptr, DataIter::kSingle, VXDataPtr(), 0);
}

VXDataPtr VXDataPtr::at(uint32_t n) const { return *(begin() + n); }

// A rank other than 1 is reported, but the view is still returned.
ArrayDataPtr VXDataPtr::vector() const {
  if (RankOf(td_) != 1) Misuse();
  return ArrayDataPtr(*this);
}

ArrayDataPtr VXDataPtr::matrix() const {
  if (RankOf(td_) != 2) Misuse();
  return ArrayDataPtr(*this);
}

// Array iterators step by the element size. Cluster iterators look the new index up again in the
// parent, since elements may differ in size and alignment. A single datum allows only an offset of
// 0.
DataIter DataIter::operator+(uint32_t n) const {
  switch (kind_) {
    case kArrayElement: {
      int32_t size = td_.IsNull() ? 0 : td_.GetImpRaw()->DataSizeCore(nullptr);
      uint8_t *p = static_cast<uint8_t *>(data_);
      return DataIter(td_, p ? p + int64_t{size} * n : nullptr, kind_, container_, index_);
    }
    case kClusterElement: {
      TDRCluster c(container_.GetTD().GetImp(), 1);
      int32_t index = index_ + static_cast<int32_t>(n);
      return DataIter(c.GetEltTD(static_cast<uint32_t>(index)),
                      c.GetEltPtr(static_cast<uint32_t>(index), container_.GetData()), kind_, container_, index);
    }
    default:
      if (n != 0) Misuse();
      return *this;
  }
}

// ---- ArrayDataPtr -----------------------------------------------------------------------

ArrayDataPtr::ArrayDataPtr(VXDataPtr const &datum) : VXDataPtr(datum) {
  TDImp const *e = ElementOf(td_);
  eltSize_ = e ? e->DataSizeCore(nullptr) : 0;
}

ArrayDataPtr::ArrayDataPtr(void *handleSlot, TDR const &arrayType) : VXDataPtr(arrayType, handleSlot) {
  if (!arrayType.IsArray()) FUNDO_DEBUG_REPORT(kDebugSerious, kIdDataPtrNotArray, "Type descriptor needs to be of Array type.");
  TDImp const *e = ElementOf(td_);
  eltSize_ = e ? e->DataSizeCore(nullptr) : 0;
}

unsigned char **ArrayDataPtr::array_handle() const { return SlotHandle(data_); }

// The slot is written back even on error, because SetArraySizeFromTDR may have replaced the
// handle. A count of 0 frees the handle and leaves null in the slot. Otherwise the given dimension
// sizes are copied into the header.
MgErr ArrayDataPtr::SetCount(int32_t count, int32_t const *dims, int32_t rank) const {
  if (!data_) return mgArgErr;
  UHandle h = SlotHandle(data_);
  TDR element(ArrayImp(td_)->GetEltTDNoCopy(), 1);
  MgErr err = SetArraySizeFromTDR(element, rank, &h, static_cast<uint32_t>(count), 0);
  SetSlot(data_, h);
  if (err != mgNoErr) return err;
  if (count == 0) {
    if (h) DSDisposeHandle(h);
    SetSlot(data_, nullptr);
    return mgNoErr;
  }
  if (h && *h) std::memcpy(*h, dims, sizeof(int32_t) * static_cast<size_t>(rank));
  return mgNoErr;
}

MgErr ArrayDataPtr::resize(int32_t n) const {
  if (RankOf(td_) != 1) {
    Misuse();
    return mgArgErr;
  }
  if (n < 0) return mgArgErr;
  return SetCount(n, &n, 1);
}

MgErr ArrayDataPtr::resize(int32_t rows, int32_t cols) const {
  if (RankOf(td_) != 2) {
    Misuse();
    return mgArgErr;
  }
  if (rows < 0 || cols < 0) return mgArgErr;
  // Checked in 64 bits first: 70000 × 70000 = 4.9e9 exceeds the int32 range and gives mFullErr.
  int64_t count = int64_t{rows} * cols;
  if (count > 0x7FFFFFFF) return mFullErr;
  int32_t dims[2] = {rows, cols};
  return SetCount(static_cast<int32_t>(count), dims, 2);
}

// An index of -1 appends. The element's type must equal the array's element type. For n = 3 and
// index 1, the two tail elements move up one slot before the new value is copied in.
MgErr ArrayDataPtr::Insert(VXDataPtr const &element, int32_t index) const {
  int32_t n = static_cast<int32_t>(size());
  if (index == -1) index = n;
  if (index < 0 || index > n) return mgArgErr;
  TDImp const *e = ElementOf(td_);
  if (!e || element.GetTD().IsNull() || TD(ArrayImp(td_)->GetEltTDNoCopy(), 1).CmpTD(element.GetTD(), 0) != 0)
    return mgArgErr;
  if (MgErr err = resize(n + 1)) return err;
  uint8_t *first = static_cast<uint8_t *>(beginArray().GetData());
  uint8_t *at = first + int64_t{eltSize_} * index;
  if (n != 0) std::memmove(at + eltSize_, at, static_cast<size_t>(int64_t{eltSize_} * (n - index)));
  // The opened slot still holds the bytes of the element just moved up, so it is cleared to let
  // the copy start from an empty datum.
  std::memset(at, 0, static_cast<size_t>(eltSize_));
  return VXDataPtr(TDR(ArrayImp(td_)->GetEltTDNoCopy(), 1), at).CopyConvertFrom(element, 0);
}

// The removed element's contents are released, the tail moves down, and the now-duplicate last
// slot is cleared before the array shrinks.
MgErr ArrayDataPtr::Remove(int32_t index) const {
  int32_t last = static_cast<int32_t>(size()) - 1;
  if (index < 0 || index > last) return mgArgErr;
  uint8_t *first = static_cast<uint8_t *>(beginArray().GetData());
  uint8_t *at = first + int64_t{eltSize_} * index;
  // The element goes whatever its contents answer: deflating frees what it can.
  static_cast<void>(VXDataPtr(TDR(ArrayImp(td_)->GetEltTDNoCopy(), 1), at).DeflateData());
  if (last != 0) std::memmove(at, at + eltSize_, static_cast<size_t>(int64_t{eltSize_} * (last - index)));
  std::memset(first + int64_t{eltSize_} * last, 0, static_cast<size_t>(eltSize_));
  return resize(last);
}

// Converts `count` source values, each of the default type for `typeCode`, into the elements in
// turn.
MgErr ArrayDataPtr::assign(unsigned char typeCode, void const *source, int32_t count) const {
  if (MgErr err = resize(count)) return err;
  TDR const &s = MakeDefaultTDRForTypeCode(typeCode);
  if (s.IsNull() || !source) return mgArgErr;
  int32_t step = s.GetImpRaw()->DataSizeCore(nullptr);
  auto const *in = static_cast<uint8_t const *>(source);
  for (ArrayDataIter it = begin(), stop = end(); it != stop; ++it, in += step)
    ConvertNumeric(s.GetImpRaw(), in, it.GetTD().GetImpRaw(), it.GetData());
  return mgNoErr;
}

// `count` receives the full size even when `capacity` is smaller. Unused capacity is zero-filled;
// for example, 2 elements with capacity 5 clear the last 3 slots.
void ArrayDataPtr::copy_to(unsigned char typeCode, void *destination, int32_t capacity, int32_t *count) const {
  int32_t n = static_cast<int32_t>(size());
  if (count) *count = n;
  if (!destination) return;
  TDR const &t = MakeDefaultTDRForTypeCode(typeCode);
  if (t.IsNull()) return;
  int32_t step = t.GetImpRaw()->DataSizeCore(nullptr);
  int32_t copied = capacity < n ? capacity : n;
  if (copied < 0) copied = 0;
  auto *out = static_cast<uint8_t *>(destination);
  ArrayDataIter it = begin();
  for (int32_t i = 0; i < copied; ++i, ++it, out += step)
    ConvertNumeric(it.GetTD().GetImpRaw(), it.GetData(), t.GetImpRaw(), out);
  if (capacity > copied) std::memset(out, 0, static_cast<size_t>(int64_t{capacity - copied} * step));
}

// ---- owners ------------------------------------------------------------------------------

DataValue::DataValue(TDR const &td, int32_t *err) : VXDataPtr(td, nullptr) {
  int32_t size = td.IsNull() ? 0 : td.GetImpRaw()->DataSizeCore(nullptr);
  // Data smaller than the inline buffer lives inside the object. Larger data is allocated
  // separately, and `separate_` records that.
  if (size < static_cast<int32_t>(sizeof inline_)) {
    std::memset(inline_, 0, sizeof inline_);
    data_ = inline_;
  } else {
    data_ = DSNewPClr(static_cast<uint32_t>(size));
    separate_ = data_ != nullptr;
  }
  if (err) *err = data_ ? mgNoErr : mFullErr;
}

DataValue::~DataValue() {
  // A destructor cannot answer: deflating frees what it can.
  static_cast<void>(DeflateData());
  // Only separately allocated data is freed; inline data goes with the object.
  if (separate_) DSDisposePtr(static_cast<UPtr>(data_));
}

// The datum is the object's own `slot_`, which holds the array handle.
ArrayDataValue::ArrayDataValue(TDR const &arrayType) : ArrayDataPtr(nullptr, arrayType) { data_ = &slot_; }

// Builds a one-dimensional array of the default type for the given code.
ArrayDataValue::ArrayDataValue(unsigned char elementTypeCode)
    : ArrayDataPtr(nullptr, TDRArray(1, MakeDefaultTDRForTypeCode(elementTypeCode), nullptr)) {
  data_ = &slot_;
}

// A destructor cannot answer: deflating frees what it can.
ArrayDataValue::~ArrayDataValue() { static_cast<void>(DeflateData()); }

GenericAutoVXDataPtr::~GenericAutoVXDataPtr() { DeleteStandalone(); }

// A null or void type needs no data. Any earlier datum is freed before the new zero-cleared block
// is inflated with defaults.
MgErr GenericAutoVXDataPtr::Init() {
  if (td_.IsNull() || td_.IsVoid()) return mgNoErr;
  DeleteStandalone();
  int32_t size = td_.GetImpRaw()->DataSizeCore(nullptr);
  data_ = DSNewPClr(static_cast<uint32_t>(size > 0 ? size : 1));
  if (!data_) return mFullErr;
  return InflateDefData();
}

GenericAutoVXArrayDataPtr::~GenericAutoVXArrayDataPtr() { DeleteStandalone(); }

MgErr GenericAutoVXArrayDataPtr::Init() {
  // A second Init would otherwise lose the first datum and what it holds.
  DeleteStandalone();
  int32_t size = td_.IsNull() ? 0 : td_.GetImpRaw()->DataSizeCore(nullptr);
  data_ = DSNewPClr(static_cast<uint32_t>(size > 0 ? size : 1));
  if (!data_) return mFullErr;
  return td_.IsNull() ? mgNoErr : td_.GetImpRaw()->InflateDefData(data_, 0, 1, 0);
}

// ---- strings and variants ---------------------------------------------------------------------

namespace {
constexpr uint32_t kIdNotString = 0x56440004u;

// The datum's current handle is passed in so the conversion can reuse or resize it.
MgErr AssignString(void *data, std::string const &text) {
  if (!data) return mgArgErr;
  LStrHandle handle = nullptr;
  std::memcpy(&handle, data, sizeof handle);
  MgErr err = StringUtils::ToLStrHandleNoThrow(text, &handle);
  // A handle made or moved on the way belongs to the datum even when the
  // copy failed part way.
  std::memcpy(data, &handle, sizeof handle);
  return err;
}
}  // namespace

// Only string descriptors are accepted; other types are reported and answered with mgArgErr.
MgErr VXDataPtr::SetString(std::string const &text) const {
  if (!td_.IsString()) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdNotString, "VXDataPtr::SetString called on non-string datatype");
    return mgArgErr;
  }
  return AssignString(data_, text);
}

MgErr VXDataPtr::SetString(VXSubString const &text) const {
  if (!td_.IsString()) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdNotString, "Bad Call");
    return mgArgErr;
  }
  return AssignString(data_, std::string(text.Data(), static_cast<size_t>(text.Length())));
}

// Follows nested variants down to the first datum that is not a variant. An empty variant at any
// level gives a void datum.
VXDataPtr VXDataPtr::GetVariantDataPtr() const {
  VXDataPtr at = *this;
  while (at.td_.IsVxVariant()) {
    VxVariant *held = nullptr;
    if (at.data_) std::memcpy(&held, at.data_, sizeof held);
    if (!held) return VXDataPtr(GetVoidTD(), nullptr);
    at = VXDataPtr(VxVariantGetTypeOrVoid(held), held->GetData());
  }
  return at;
}
