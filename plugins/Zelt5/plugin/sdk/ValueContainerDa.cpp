// plugins/Zelt5/plugin/sdk/ValueContainerDa.cpp - value buffers, requests, records and type names.
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"

namespace DataCache {
namespace {

// Accepts only the types from eU8Da through eI8Da in enum order, except eBlobDa; At, GetRange and
// WriteAt reject any other type with eWrongValueTypeDa.
bool KnownElementType(cValTypDa type) { return type >= eU8Da && type <= eI8Da && type != eBlobDa; }

// Copies n values into storage that DaNew prepared (strings and time values
// are already constructed there, so they are assigned).
void CopyElements(cValTypDa type, void *to, const void *from, int n) {
  // A zero or negative count copies nothing, so no byte size is ever computed from a negative n.
  if (n <= 0) return;
  if (type == eStringDa) {
    auto *out = static_cast<qor::kelp::StringBase *>(to);
    auto *in = static_cast<const qor::kelp::StringBase *>(from);
    for (int i = 0; i < n; ++i) out[i] = in[i];
  } else if (type == eTimeDa) {
    auto *out = static_cast<Zelt5::Timestamp *>(to);
    auto *in = static_cast<const Zelt5::Timestamp *>(from);
    for (int i = 0; i < n; ++i) out[i] = in[i];
  } else {
    // Plain values are copied as raw bytes, for example 3 eF64Da values as 24 bytes, and memmove
    // still works if the ranges overlap.
    std::memmove(to, from, size_t(n) * size_t(ValueSize(type)));
  }
}

// The truncating conversions answer the processor's "integer indefinite"
// value for NaN and for values outside the target, as the design's
// conversion instruction does, instead of undefined behaviour.
int32_t TruncateToInt32(double v) {
  // NaN fails both comparisons; because the lower bound is exclusive at -2147483649, -2147483648.7
  // still truncates to -2147483648, while 3e9 gives INT32_MIN.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return int32_t(v);
}

int64_t TruncateToInt64(double v) {
  // The upper bound excludes 2^63 itself, the first double that int64_t cannot hold.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return int64_t(v);
}

uint64_t TruncateToUInt64(double v) {
  // A value at or above 2^63 is shifted down by 2^63, converted, and then has the top bit added
  // back, so 1e19 gives 10000000000000000000; a negative value goes through int64_t, so -1.0 gives
  // 0xFFFFFFFFFFFFFFFF.
  if (v >= 9223372036854775808.0) return uint64_t(TruncateToInt64(v - 9223372036854775808.0)) + 0x8000000000000000ull;
  return uint64_t(TruncateToInt64(v));
}

// An integer source value extended to 64 bits as its type says.
int64_t IntegerValue(cValTypDa type, const void *p) {
  // Each source type is read with its own width and sign, and then sign- or zero-extended to 64
  // bits.
  switch (type) {
    case eU8Da: return *static_cast<const uint8_t *>(p);
    case eI8Da: return *static_cast<const int8_t *>(p);
    case eI16Da: return *static_cast<const int16_t *>(p);
    case eU16Da: return *static_cast<const uint16_t *>(p);
    case eI32Da: return *static_cast<const int32_t *>(p);
    case eU32Da: return *static_cast<const uint32_t *>(p);
    case eI64Da: return *static_cast<const int64_t *>(p);
    // A uint64_t above INT64_MAX becomes negative here, but its bits are kept, so casting back to
    // an unsigned 64-bit target restores the value.
    case eU64Da: return static_cast<int64_t>(*static_cast<const uint64_t *>(p));
    // A non-integer type gives 0, so callers check IsInteger first.
    default: return 0;
  }
}

bool IsInteger(cValTypDa type) {
  // The integer types lie in two runs of the enum, and the types between eI64Da and eU64Da are not
  // counted.
  return (type >= eU8Da && type <= eI64Da) || (type >= eU64Da && type <= eI8Da);
}

double FloatingValue(cValTypDa type, const void *p) {
  // Any type other than eF32Da is read as a double, so callers pass only the two floating types.
  return type == eF32Da ? double(*static_cast<const float *>(p)) : *static_cast<const double *>(p);
}

// Floating-point classes of the platform's classification, both signs apart.
int FloatClass(double v) {
  // The result is 0 for NaN, whatever its sign, and for the other classes ±1 for infinity, ±2 for
  // normal, ±3 for subnormal and ±4 for zero, negative when the sign bit is set.
  int c;
  switch (std::fpclassify(v)) {
    case FP_NAN: return 0;
    case FP_INFINITE: c = 1; break;
    case FP_NORMAL: c = 2; break;
    case FP_SUBNORMAL: c = 3; break;
    default: c = 4; break;  // zero
  }
  return std::signbit(v) ? -c : c;
}

bool FloatEqual(double a, double b, double epsilon) {
  int ca = FloatClass(a);
  if (ca != FloatClass(b)) return false;
  // Values of the same special class count as equal, so NaN equals NaN, but +0 and -0 differ
  // because their classes are 4 and -4.
  if (ca == 0 || ca == 1 || ca == -1 || ca == 4 || ca == -4) return true;
  // The tolerance scales with |a| only, so with DBL_EPSILON about 2.2e-16, a = 1.0 matches any b
  // within 2.2e-16 of it; a normal and a subnormal value never match because their classes differ.
  return std::fabs(a - b) <= std::fabs(a) * epsilon;
}

}  // namespace

// ValueSize gives the width of one element in a buffer: eTimeDa takes 16 bytes, a string takes the
// size of a StringBase object, an instance takes one pointer, and any other type gives 0.
int32_t ValueSize(cValTypDa type) {
  switch (type) {
    case eU8Da: case eI8Da: return 1;
    case eI16Da: case eU16Da: return 2;
    case eI32Da: case eU32Da: case eF32Da: return 4;
    case eI64Da: case eU64Da: case eF64Da: return 8;
    case eTimeDa: return 16;
    case eStringDa: return int32_t(sizeof(qor::kelp::StringBase));
    case eInstanceDa: return int32_t(sizeof(IPluginInstanceDa *));
    default: return 0;
  }
}

// Types with no sequence of their own are widened, so eU16Da, eU32Da and both 64-bit integer types
// map to eF64Da, and eI8Da maps to eI16Da.
cValTypDa SequenceValTyp(cValTypDa type) {
  switch (type) {
    case eI64Da: case eU64Da: case eU32Da: case eU16Da: return eF64Da;
    case eI8Da: return eI16Da;
    default: return type;
  }
}

// For example, eU32Da maps to eF64Da and therefore gets "double_sequence"; a type with no sequence
// name, such as eInstanceDa, gets an empty string.
const char16_t *SequenceTypeName(cValTypDa type) {
  switch (SequenceValTyp(type)) {
    case eU8Da: return u"byte_sequence";
    case eI16Da: return u"short_sequence";
    case eI32Da: return u"long_sequence";
    case eF32Da: return u"float_sequence";
    case eF64Da: return u"double_sequence";
    case eTimeDa: return u"time_sequence";
    case eStringDa: return u"string_sequence";
    default: return u"";
  }
}

// Only seven types have an attribute name.
const char16_t *AttributeTypeName(cValTypDa type) {
  switch (type) {
    case eU8Da: return u"byte_attribute";
    case eI16Da: return u"short_attribute";
    case eI32Da: return u"long_attribute";
    case eF32Da: return u"float_attribute";
    case eF64Da: return u"double_attribute";
    case eTimeDa: return u"time_attribute";
    case eStringDa: return u"string_attribute";
    default: return u"";
  }
}

cValTypDa ValTypFromAttributeTypeName(const char16_t *name) {
  if (!name) return eNoTypDa;
  // Only these seven names are recognised, the same seven that AttributeTypeName produces.
  for (cValTypDa type : {eU8Da, eI16Da, eI32Da, eF32Da, eF64Da, eTimeDa, eStringDa}) {
    // The comparison length counts the terminator, so a longer text that merely begins with a
    // known name does not match it.
    if (std::char_traits<char16_t>::compare(name, AttributeTypeName(type),
                                            std::char_traits<char16_t>::length(AttributeTypeName(type)) + 1) == 0) {
      return type;
    }
  }
  return eNoTypDa;
}

// This is not the exact inverse of ValTypFromOdsTypeName, because that table maps several names
// onto one type; for example DT_BOOLEAN reads as eI16Da, which writes back as DT_SHORT.
const char16_t *OdsTypeName(cValTypDa type) {
  switch (type) {
    case eU8Da: return u"DT_BYTE";
    case eI16Da: return u"DT_SHORT";
    case eI32Da: return u"DT_LONG";
    case eI64Da: return u"DT_LONGLONG";
    case eF32Da: return u"DT_FLOAT";
    case eF64Da: return u"DT_DOUBLE";
    case eTimeDa: return u"DT_DATE";
    case eStringDa: return u"DT_STRING";
    case eBlobDa: return u"DT_BLOB";
    default: return u"DT_UNKNOWN";
  }
}

cValTypDa ValTypFromOdsTypeName(const qor::kelp::StringBase &name) {
  // The lookup scans the static table in order and returns the first exact match.
  static const struct {
    const char16_t *name;
    cValTypDa type;
  } kTable[] = {
      {u"DT_UNKNOWN", eNoTypDa}, {u"DT_BYTE", eU8Da},      {u"DT_SHORT", eI16Da},
      {u"DT_BOOLEAN", eI16Da},   {u"DT_LONG", eI32Da},     {u"DT_LONGLONG", eI64Da},
      {u"DT_FLOAT", eF32Da},     {u"DT_DOUBLE", eF64Da},   {u"DT_COMPLEX", eF32Da},
      {u"DT_DCOMPLEX", eF64Da},  {u"DT_DATE", eTimeDa},    {u"DT_STRING", eStringDa},
      {u"DT_ID", eInstanceDa},   {u"DT_BLOB", eBlobDa},    {u"DT_BYTESTR", eU8Da},
      {u"DT_EXTERNALREFERENCE", eStringDa}, {u"DT_ENUM", eStringDa},
  };
  for (const auto &entry : kTable) {
    if (name.Compare(qor::kelp::StringBase(entry.name)) == 0) return entry.type;
  }
  // An unknown name gives eNoTypDa, the same result as DT_UNKNOWN.
  return eNoTypDa;
}

// --- ToValueContainerDa ---

ToValueContainerDa::ToValueContainerDa(const ToValueContainerDa &other) {
  // An empty source copies only its type, so the copy stays typed but has no buffer.
  if (other.Count() < 1) {
    type_ = other.Type();
  } else {
    // A non-empty source is copied in depth into a new buffer, even when the source only borrows
    // its data.
    CopyValues(other.Type(), other.Count(), other.Data());
  }
}

ToValueContainerDa::ToValueContainerDa(cValTypDa type, int count, const void *data) { CopyValues(type, count, data); }

ToValueContainerDa::ToValueContainerDa(cValTypDa type, int count, void *data, bool adopt) {
  if (!adopt) {
    CopyValues(type, count, data);
    return;
  }
  // With adopt set, the buffer becomes owned, so Release later passes it to HostDelete.
  type_ = type;
  count_ = count;
  // When count is below 1, the pointer is not kept.
  data_ = count < 1 ? nullptr : data;
}

ToValueContainerDa::~ToValueContainerDa() { Release(); }

void ToValueContainerDa::Release() {
  // A borrowed buffer is left to its owner, and the flag is cleared so that the next buffer counts
  // as owned; kFilling is not touched here.
  if (flags_ & kNotOwned) {
    flags_ &= ~kNotOwned;
  } else if (data_) {
    DcPluginLib::HostDelete(type_, data_);
  }
  data_ = nullptr;
  type_ = eNoTypDa;
  count_ = 0;
}

// An invalid type, or a call during filling, returns without any error; after Release, a null
// values pointer or a failed allocation leaves the container empty and untyped.
void ToValueContainerDa::CopyValues(cValTypDa type, int count, const void *values) {
  if (IsFilling()) return;
  if (type == eBlobDa || type < eNoTypDa || type > eI8Da) return;
  Release();
  if (type == eNoTypDa) return;
  if (count > 0) {
    if (!values) return;
    void *buffer = DcPluginLib::HostNew(type, count);
    if (!buffer) return;
    data_ = buffer;
    type_ = type;
    count_ = count;  // set before copying: a throwing string copy still frees the buffer
    CopyElements(type, buffer, values, count);
    return;
  }
  // A count of zero or less gives a typed container with no buffer.
  count_ = count;
  type_ = type;
}

ToValueContainerDa &ToValueContainerDa::operator=(const ToValueContainerDa &other) {
  // Both a self-assignment and an assignment during filling leave the container unchanged.
  if (this == &other || IsFilling()) return *this;
  CopyValues(other.Type(), other.Count(), other.Data());
  return *this;
}

ToValueContainerDa &ToValueContainerDa::operator=(const char *value) {
  qor::kelp::StringBase text(value);
  return One(eStringDa, &text);
}

ToValueContainerDa &ToValueContainerDa::operator=(const char16_t *value) {
  qor::kelp::StringBase text(value);
  return One(eStringDa, &text);
}

template <class T>
T ToValueContainerDa::Numeric(int index) const {
  if (index < 0 || index >= Count()) throw eIllegalPositionDa;
  if (!Data()) throw eWrongInputDa;
  const void *p = static_cast<const char *>(data_) + size_t(index) * size_t(ValueSize(type_));
  if (IsInteger(type_)) {
    // Integers convert by plain casts, so an eI32Da value of 300 read by GetByte gives 44, that is
    // 300 mod 256.
    int64_t v = IntegerValue(type_, p);
    if constexpr (std::is_floating_point_v<T>) {
      if (type_ == eU32Da) return T(uint32_t(v));
      return T(v);
    } else {
      return T(v);  // the lowest bits, as the target is wide
    }
  }
  if (type_ == eF32Da || type_ == eF64Da) {
    double d = FloatingValue(type_, p);
    if constexpr (std::is_floating_point_v<T>) {
      return T(d);
    } else if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) {
      return TruncateToUInt64(d);
    } else if constexpr (sizeof(T) == 8) {
      return TruncateToInt64(d);
    } else if constexpr (std::is_signed_v<T>) {
      // A narrower signed target goes through 32-bit truncation first, so 70000.0 read by GetShort
      // gives 70000 and then its low 16 bits, 4464.
      return T(TruncateToInt32(d));
    } else {
      // A narrower unsigned target goes through 64-bit truncation, so 300.0 read by GetByte gives
      // 44.
      return T(TruncateToInt64(d));
    }
  }
  // Strings, times and instances have no numeric reading.
  throw eWrongAttributeTypeDa;
}

int8_t ToValueContainerDa::GetChar(int index) const { return Numeric<int8_t>(index); }
uint8_t ToValueContainerDa::GetByte(int index) const { return Numeric<uint8_t>(index); }
int16_t ToValueContainerDa::GetShort(int index) const { return Numeric<int16_t>(index); }
uint16_t ToValueContainerDa::GetUShort(int index) const { return Numeric<uint16_t>(index); }
int32_t ToValueContainerDa::GetLong(int index) const { return Numeric<int32_t>(index); }
uint32_t ToValueContainerDa::GetULong(int index) const { return Numeric<uint32_t>(index); }
int64_t ToValueContainerDa::GetLongLong(int index) const { return Numeric<int64_t>(index); }
uint64_t ToValueContainerDa::GetULongLong(int index) const { return Numeric<uint64_t>(index); }
float ToValueContainerDa::GetFloat(int index) const { return Numeric<float>(index); }
double ToValueContainerDa::GetDouble(int index) const { return Numeric<double>(index); }

// Typed converts nothing: the stored type must match exactly, and then the index and the buffer
// are checked, in that order.
const void *ToValueContainerDa::Typed(cValTypDa type, int index) const {
  if (Type() != type) throw eWrongAttributeTypeDa;
  if (index < 0 || index >= Count()) throw eIllegalPositionDa;
  if (!Data()) throw eNoValueSetDa;
  return static_cast<const char *>(data_) + size_t(index) * size_t(ValueSize(type));
}

qor::kelp::StringBase ToValueContainerDa::GetString(int index) const {
  return *static_cast<const qor::kelp::StringBase *>(Typed(eStringDa, index));
}

Zelt5::Timestamp ToValueContainerDa::GetTime(int index) const {
  return *static_cast<const Zelt5::Timestamp *>(Typed(eTimeDa, index));
}

IPluginInstanceDa *ToValueContainerDa::GetId(int index) const {
  return *static_cast<IPluginInstanceDa *const *>(Typed(eInstanceDa, index));
}

// Unlike Typed, At returns null instead of throwing for an index out of range, an empty buffer or
// an active fill; it throws only for an unknown type.
void *ToValueContainerDa::At(int index) const {
  if (IsFilling() || index < 0 || index >= count_ || !data_) return nullptr;
  if (!KnownElementType(type_)) throw eWrongValueTypeDa;
  return static_cast<char *>(data_) + size_t(index) * size_t(ValueSize(type_));
}

// The new buffer is allocated before the old content is released, so a failed allocation keeps the
// old values; the caller writes into the returned buffer and then calls EndFill or AbortFill.
void *ToValueContainerDa::BeginFill(cValTypDa type, int count) {
  if (IsFilling() || count < 1) return nullptr;
  void *buffer = DcPluginLib::HostNew(type, count);
  if (!buffer) return nullptr;
  Release();
  data_ = buffer;
  type_ = type;
  count_ = count;
  flags_ |= kFilling;
  return buffer;
}

void ToValueContainerDa::EndFill(int count) {
  if (!IsFilling()) return;
  // The count is clamped to between 0 and the filled size, so after BeginFill(eF64Da, 10),
  // EndFill(7) keeps 7 elements and EndFill(12) keeps 10.
  count_ = std::max(0, std::min(count, count_));
  flags_ &= ~kFilling;
}

void ToValueContainerDa::AbortFill() {
  if (!IsFilling()) return;
  // Release does not clear kFilling, so the flag is cleared here afterwards.
  Release();
  flags_ &= ~kFilling;
}

void ToValueContainerDa::Clear() {
  if (!IsFilling()) Release();
}

void ToValueContainerDa::ReleaseInstances() {
  // One Release is called on each non-null instance pointer before the buffer is freed, and
  // containers of any other type are only cleared.
  if (!IsFilling() && type_ == eInstanceDa && data_) {
    auto *instances = static_cast<IPluginInstanceDa **>(data_);
    for (int i = 0; i < count_; ++i) {
      if (instances[i]) instances[i]->Release();
    }
  }
  Clear();
}

bool ToValueContainerDa::Attach(cValTypDa type, int count, void *data) {
  if (IsFilling()) return false;
  Release();
  data_ = data;
  type_ = type;
  count_ = count;
  // A borrowed buffer is never freed by this container; its owner must keep it alive while this
  // container points to it.
  flags_ |= kNotOwned;
  return true;
}

bool ToValueContainerDa::Disown() {
  // Returns false when filling or already borrowed; otherwise whoever holds the pointer takes over
  // freeing the buffer.
  if (IsFilling() || (flags_ & kNotOwned)) return false;
  flags_ |= kNotOwned;
  return true;
}

void ToValueContainerDa::GetRange(const int &start, const int &count, ToValueContainerDa &out) const {
  if (&out == this || IsFilling()) throw eInterfaceDataErrorDa;
  // start may equal the count, which yields an empty result; for example, with 10 elements, start
  // 8 and count 5 give elements 8 and 9.
  if (start < 0 || start > count_) throw eIllegalPositionDa;
  int available = count_ - start;
  int m = std::min(available, count);
  if (m <= 0) {
    out.Clear();
    return;
  }
  if (!KnownElementType(type_)) throw eWrongValueTypeDa;
  // The part is copied in depth and then swapped in, so out's previous content is freed when part
  // leaves scope.
  ToValueContainerDa part(type_, m, static_cast<const char *>(data_) + size_t(start) * size_t(ValueSize(type_)));
  part.Swap(out);
}

void ToValueContainerDa::WriteAt(const int &position, const ToValueContainerDa &source) {
  if (&source == this || IsFilling()) throw eInterfaceDataErrorDa;
  if (position < 0 || position > count_) throw eIllegalPositionDa;
  int n = source.Count();
  // An empty source changes nothing, even when its type differs.
  if (n <= 0) return;
  // An empty target takes the source's type.
  if (count_ != 0 && type_ != source.Type()) throw eWrongAttributeTypeDa;
  cValTypDa type = source.Type();
  if (!KnownElementType(type)) throw eWrongValueTypeDa;
  if (!source.Data()) throw eWrongInputDa;
  size_t size = size_t(ValueSize(type));
  // If the write runs past the end, the container grows; for example, with 5 elements, position 3
  // and 4 source values, the new buffer holds 7: old elements 0 to 2, then the source.
  if (int64_t(position) + n > count_) {
    if (int64_t(position) + n > INT32_MAX) throw eMemoryAllocError;
    ToValueContainerDa grown;
    void *buffer = grown.BeginFill(type, position + n);
    if (!buffer) throw eMemoryAllocError;
    // The fill is closed at once, so grown holds a normal owned buffer, which it frees if a string
    // copy below throws.
    grown.EndFill(position + n);
    CopyElements(type, buffer, data_, position);
    CopyElements(type, static_cast<char *>(buffer) + size_t(position) * size, source.Data(), n);
    // After the swap, grown holds the old buffer and its flags, so a borrowed old buffer is not
    // freed, while an owned one is freed when grown leaves scope.
    grown.Swap(*this);
    return;
  }
  CopyElements(type, static_cast<char *>(data_) + size_t(position) * size, source.Data(), n);
}

void ToValueContainerDa::Truncate(const int &count) {
  if (IsFilling()) throw eInterfaceDataErrorDa;
  // Truncate only shrinks the count and keeps the buffer; a larger count is ignored.
  count_ = std::max(0, std::min(count, count_));
}

void ToValueContainerDa::Swap(ToValueContainerDa &other) noexcept {
  std::swap(data_, other.data_);
  // The flags are swapped along with the buffer, so ownership and filling state move with the
  // data.
  std::swap(flags_, other.flags_);
  std::swap(type_, other.type_);
  std::swap(count_, other.count_);
}

bool operator==(const ToValueContainerDa &a, const ToValueContainerDa &b) {
  if (&a == &b) return true;
  int count = a.Count();
  cValTypDa type = a.Type();
  if (count != b.Count() || type != b.Type()) return false;
  // Two empty containers of the same type are equal, whatever their data pointers.
  if (count <= 0) return true;
  if (type <= eNoTypDa || type > eI8Da || type == eBlobDa) return false;
  const char *pa = static_cast<const char *>(a.Data());
  const char *pb = static_cast<const char *>(b.Data());
  // When either buffer is null, they are equal only if both are null.
  if (!pa || !pb) return pa == pb;
  switch (type) {
    case eF32Da:
    case eF64Da: {
      double epsilon = type == eF32Da ? double(FLT_EPSILON) : DBL_EPSILON;
      size_t size = size_t(ValueSize(type));
      for (int i = 0; i < count; ++i) {
        if (!FloatEqual(FloatingValue(type, pa + i * size), FloatingValue(type, pb + i * size), epsilon)) return false;
      }
      return true;
    }
    case eTimeDa: {
      auto *ta = reinterpret_cast<const Zelt5::Timestamp *>(pa);
      auto *tb = reinterpret_cast<const Zelt5::Timestamp *>(pb);
      return std::equal(ta, ta + count, tb);
    }
    case eStringDa: {
      auto *sa = reinterpret_cast<const qor::kelp::StringBase *>(pa);
      auto *sb = reinterpret_cast<const qor::kelp::StringBase *>(pb);
      for (int i = 0; i < count; ++i) {
        if (sa[i].Compare(sb[i]) != 0) return false;
      }
      return true;
    }
    case eInstanceDa: {
      auto *ia = reinterpret_cast<IPluginInstanceDa *const *>(pa);
      auto *ib = reinterpret_cast<IPluginInstanceDa *const *>(pb);
      for (int i = 0; i < count; ++i) {
        if (ia[i] == ib[i]) continue;
        if (!ia[i] || !ib[i]) return false;
        // Two distinct instance objects count as equal when their ids and their entity texts
        // match.
        if (ia[i]->GetId() != ib[i]->GetId()) return false;
        if (ia[i]->ForwardToEntity().Compare(ib[i]->ForwardToEntity()) != 0) return false;
      }
      return true;
    }
    default:
      return std::memcmp(pa, pb, size_t(count) * size_t(ValueSize(type))) == 0;
  }
}

// The range goes through a plain container, and the swap then sets out's capacity to the element
// count.
void ToValueContainerDa::GetRange(const int &start, const int &count, ToReusableValueContainerDa &out) const {
  if (IsFilling()) throw eInterfaceDataErrorDa;
  ToValueContainerDa part;
  GetRange(start, count, part);
  out.Swap(part);
}

// --- ToReusableValueContainerDa ---

ToReusableValueContainerDa::ToReusableValueContainerDa(cValTypDa type, int count, int capacity, void *data,
                                                       bool notOwned) {
  // notOwned decides whether this container will free the data; the capacity is raised to at least
  // the count.
  Attach(type, count, capacity, data, notOwned);
}

void ToReusableValueContainerDa::Release() {
  if (flags_ & ToValueContainerDa::kNotOwned) {
    flags_ &= ~ToValueContainerDa::kNotOwned;
  } else if (data_) {
    DcPluginLib::HostDelete(type_, data_);
  }
  data_ = nullptr;
  type_ = eNoTypDa;
  count_ = 0;
  // Release also resets the capacity, so a later reuse must reallocate.
  capacity_ = 0;
}

// The view borrows this buffer without a capacity and is valid only while this container keeps
// that buffer; during filling it is empty.
ToValueContainerDa ToReusableValueContainerDa::View() const {
  ToValueContainerDa view;
  if (!IsFilling() && (data_ || count_ != 0 || type_ != eNoTypDa)) view.Attach(type_, count_, data_);
  return view;
}

void ToReusableValueContainerDa::CopyValues(cValTypDa type, int count, const void *values) {
  if (IsFilling()) return;
  if (type == eBlobDa || type < eNoTypDa || type > eI8Da) return;
  // A buffer of the same type whose capacity fits is overwritten in place, so copying 40 doubles
  // into a capacity of 100 leaves a count of 40 and a capacity of 100.
  if (type == type_ && type != eNoTypDa && data_ && values && count > 0 && count <= capacity_) {
    CopyElements(type, data_, values, count);  // the buffer holds enough: reuse it
    count_ = count;
    return;
  }
  Release();
  if (type == eNoTypDa) return;
  if (count > 0) {
    if (!values) return;
    void *buffer = DcPluginLib::HostNew(type, count);
    if (!buffer) return;
    data_ = buffer;
    type_ = type;
    count_ = count;
    // A new buffer is sized exactly to the count.
    capacity_ = count;
    CopyElements(type, buffer, values, count);
    return;
  }
  count_ = count;
  type_ = type;
}

ToReusableValueContainerDa &ToReusableValueContainerDa::operator=(const ToReusableValueContainerDa &other) {
  if (this != &other && !IsFilling()) CopyValues(other.Type(), other.Count(), other.Data());
  return *this;
}

ToReusableValueContainerDa &ToReusableValueContainerDa::operator=(const ToValueContainerDa &other) {
  if (!IsFilling()) CopyValues(other.Type(), other.Count(), other.Data());
  return *this;
}

void *ToReusableValueContainerDa::BeginFill(cValTypDa type, int count) {
  if (IsFilling() || count < 1) return nullptr;
  // A fitting buffer is handed back with its old content still in it, and only the count changes.
  if (type == type_ && data_ && count <= capacity_) {
    count_ = count;
    flags_ |= ToValueContainerDa::kFilling;
    return data_;
  }
  void *buffer = DcPluginLib::HostNew(type, count);
  if (!buffer) return nullptr;
  Release();
  data_ = buffer;
  type_ = type;
  count_ = count;
  capacity_ = count;
  flags_ |= ToValueContainerDa::kFilling;
  return buffer;
}

void ToReusableValueContainerDa::EndFill(int count) {
  if (!IsFilling()) return;
  count_ = std::max(0, std::min(count, count_));
  flags_ &= ~ToValueContainerDa::kFilling;
}

void ToReusableValueContainerDa::AbortFill() {
  if (!IsFilling()) return;
  Release();
  flags_ &= ~ToValueContainerDa::kFilling;
}

void ToReusableValueContainerDa::Clear() {
  if (!IsFilling()) Release();
}

void ToReusableValueContainerDa::ReleaseInstances() {
  // The view does not own the buffer, so its own Clear frees nothing; the Clear that follows frees
  // this container's buffer.
  View().ReleaseInstances();
  Clear();
}

bool ToReusableValueContainerDa::Attach(cValTypDa type, int count, int capacity, void *data, bool notOwned) {
  if (IsFilling()) return false;
  Release();
  data_ = data;
  type_ = type;
  count_ = count;
  capacity_ = std::max(count, capacity);
  if (notOwned) flags_ |= ToValueContainerDa::kNotOwned;
  return true;
}

bool ToReusableValueContainerDa::Disown() {
  if (IsFilling() || (flags_ & ToValueContainerDa::kNotOwned)) return false;
  flags_ |= ToValueContainerDa::kNotOwned;
  return true;
}

void ToReusableValueContainerDa::WriteAt(const int &position, const ToValueContainerDa &source) {
  // Any source starting at this buffer is rejected, for example this container's own View().
  if (IsFilling() || (data_ && source.Data() == data_)) throw eInterfaceDataErrorDa;
  if (position < 0 || position > count_) throw eIllegalPositionDa;
  int n = source.Count();
  if (n <= 0) return;
  if (count_ != 0 && type_ != source.Type()) throw eWrongAttributeTypeDa;
  cValTypDa type = source.Type();
  if (!KnownElementType(type)) throw eWrongValueTypeDa;
  if (!source.Data()) throw eWrongInputDa;
  size_t size = size_t(ValueSize(type));
  // A write that fits the capacity is done in place and the count grows to cover it, so with count
  // 4 and capacity 10, writing 3 values at position 4 gives a count of 7.
  if (type == type_ && data_ && int64_t(position) + n <= capacity_) {
    CopyElements(type, static_cast<char *>(data_) + size_t(position) * size, source.Data(), n);
    count_ = std::max(count_, position + n);
    return;
  }
  // Otherwise the container grows to exactly position + n, with no spare capacity.
  if (int64_t(position) + n > INT32_MAX) throw eMemoryAllocError;
  ToReusableValueContainerDa grown;
  void *buffer = grown.BeginFill(type, position + n);
  if (!buffer) throw eMemoryAllocError;
  grown.EndFill(position + n);
  CopyElements(type, buffer, data_, position);
  CopyElements(type, static_cast<char *>(buffer) + size_t(position) * size, source.Data(), n);
  grown.Swap(*this);
}

// This overload only overwrites elements inside the current count and never grows the container;
// the type must match exactly.
void ToReusableValueContainerDa::WriteAt(const int &position, const int &count, cValTypDa type, const void *values) {
  if (IsFilling()) throw eInterfaceDataErrorDa;
  if (position < 0 || count < 0 || position > count_ || int64_t(position) + count > count_) throw eIllegalPositionDa;
  // A zero count or a null values pointer does nothing, and this check comes before the type
  // check.
  if (count == 0 || !values) return;
  if (type != type_) throw eWrongAttributeTypeDa;
  if (!KnownElementType(type)) throw eWrongValueTypeDa;
  CopyElements(type, static_cast<char *>(data_) + size_t(position) * size_t(ValueSize(type)), values, count);
}

int ToReusableValueContainerDa::Truncate(const int &count) {
  if (IsFilling()) throw eInterfaceDataErrorDa;
  count_ = std::max(0, std::min(count, count_));
  // Returns the count as it is after clamping.
  return count_;
}

void ToReusableValueContainerDa::Swap(ToReusableValueContainerDa &other) noexcept {
  std::swap(data_, other.data_);
  std::swap(flags_, other.flags_);
  std::swap(type_, other.type_);
  std::swap(count_, other.count_);
  std::swap(capacity_, other.capacity_);
}

void ToReusableValueContainerDa::Swap(ToValueContainerDa &other) noexcept {
  std::swap(data_, other.data_);
  std::swap(flags_, other.flags_);
  std::swap(type_, other.type_);
  std::swap(count_, other.count_);
  // A plain container has no capacity, so the capacity is set to the count it received.
  capacity_ = count_;
}

// --- ToValueRangeDa, ToNamedValueDa ---

IAttributeDa *ToValueRangeDa::GetOwner() const {
  if (!owner_) throw eWrongInputDa;
  // owner_ is stored untyped and is assumed to be an attribute; a missing owner throws
  // eWrongInputDa.
  return static_cast<IAttributeDa *>(owner_);
}

qor::kelp::StringBase ToValueRangeDa::GetOwnerBaseName() const { return GetOwner()->GetBaseName(); }

ToNamedValueDa::ToNamedValueDa(const qor::kelp::StringBase &name, int first, int second, cValTypDa type)
    : first_(first), second_(second), name_(name) {
  // The values are built empty but typed, so the record carries its type before any values are
  // set.
  ToValueContainerDa typed(type, 0, static_cast<const void *>(nullptr));
  values_.Swap(typed);
}

void ToNamedValueDa::Swap(ToNamedValueDa &other) noexcept {
  values_.Swap(other.values_);
  std::swap(first_, other.first_);
  std::swap(second_, other.second_);
  // Swap exchanges all four members, so a record moves together with its values.
  name_.Swap(other.name_);
}

}  // namespace DataCache
