// plugins/Zelt5/plugin/sdk/ValueContainerDa.h - the host's typed value buffers.
//
// A ToValueContainerDa holds count values of one value type in storage from
// the host allocator (HostAllocator.h). Its four fields are read and written
// by the host directly, so their order and widths are fixed. Flag bit 0 is
// set while a fill is open (the container then reads as empty); bit 1 marks
// values the container does not own (releasing forgets them instead of
// freeing them).
//
//   DataCache::ToValueContainerDa values;
//   int32_t *out = static_cast<int32_t *>(values.BeginFill(DataCache::eI32Da, n));
//   if (out) { /* write up to n values */ values.EndFill(written); }
//   int32_t first = values.GetLong();   // throws 14, 21 or 23 when it cannot
//
// Failures are thrown as DataCache::cErrCodeDa: 14 position, 20 unknown
// element type, 21 no data (numeric getters) or no owner, 23 wrong type,
// 26 no data (typed getters), 65 use during a fill or with itself, 81 no
// memory. No getter reads outside the storage.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "qor/kelp/StringBase.h"

namespace DataCache {

enum cValTypDa : int32_t {
  eNoTypDa = 0,
  eU8Da = 1,
  eI16Da = 2,
  eI32Da = 3,
  eI64Da = 4,
  eF32Da = 5,
  eF64Da = 6,
  eTimeDa = 7,
  eStringDa = 8,
  eInstanceDa = 9,
  eBlobDa = 10,
  eU64Da = 11,
  eU32Da = 12,
  eU16Da = 13,
  eI8Da = 14,
};

// Element size in a buffer; 0 for 0, 10 and unknown codes.
int32_t ValueSize(cValTypDa type);
// 4, 11, 12 and 13 give 6; 14 gives 2; others unchanged.
cValTypDa SequenceValTyp(cValTypDa type);
const char16_t *SequenceTypeName(cValTypDa type);
const char16_t *AttributeTypeName(cValTypDa type);
cValTypDa ValTypFromAttributeTypeName(const char16_t *name);
const char16_t *OdsTypeName(cValTypDa type);
cValTypDa ValTypFromOdsTypeName(const qor::kelp::StringBase &name);

class ToReusableValueContainerDa;

class ToValueContainerDa {
 public:
  static constexpr uint32_t kFilling = 0x1;
  static constexpr uint32_t kNotOwned = 0x2;

  ToValueContainerDa() = default;
  ToValueContainerDa(const ToValueContainerDa &other);
  ToValueContainerDa(cValTypDa type, int count, const void *data);
  // adopt: takes the host buffer over without copying (released with
  // DaDelete unless Disown is called); otherwise copies.
  ToValueContainerDa(cValTypDa type, int count, void *data, bool adopt);
  ~ToValueContainerDa();

  ToValueContainerDa &operator=(const ToValueContainerDa &other);
  ToValueContainerDa &operator=(int8_t value) { return One(eI8Da, &value); }
  ToValueContainerDa &operator=(uint8_t value) { return One(eU8Da, &value); }
  ToValueContainerDa &operator=(int16_t value) { return One(eI16Da, &value); }
  ToValueContainerDa &operator=(uint16_t value) { return One(eU16Da, &value); }
  ToValueContainerDa &operator=(int32_t value) { return One(eI32Da, &value); }
  ToValueContainerDa &operator=(uint32_t value) { return One(eU32Da, &value); }
  ToValueContainerDa &operator=(long value) {
    int64_t v = value;
    return One(eI64Da, &v);
  }
  ToValueContainerDa &operator=(unsigned long value) {
    uint64_t v = value;
    return One(eU64Da, &v);
  }
  ToValueContainerDa &operator=(long long value) {
    int64_t v = value;
    return One(eI64Da, &v);
  }
  ToValueContainerDa &operator=(unsigned long long value) {
    uint64_t v = value;
    return One(eU64Da, &v);
  }
  ToValueContainerDa &operator=(float value) { return One(eF32Da, &value); }
  ToValueContainerDa &operator=(double value) { return One(eF64Da, &value); }
  ToValueContainerDa &operator=(IPluginInstanceDa *value) { return One(eInstanceDa, &value); }
  ToValueContainerDa &operator=(const qor::kelp::StringBase &value) { return One(eStringDa, &value); }
  ToValueContainerDa &operator=(const Zelt5::Timestamp &value) { return One(eTimeDa, &value); }
  // ANSI text (system code page) or UTF-16 text: one string; null gives "".
  ToValueContainerDa &operator=(const char *value);
  ToValueContainerDa &operator=(const char16_t *value);

  void Assign(int count, const int8_t *values) { CopyValues(eI8Da, count, values); }
  void Assign(int count, const uint8_t *values) { CopyValues(eU8Da, count, values); }
  void Assign(int count, const int16_t *values) { CopyValues(eI16Da, count, values); }
  void Assign(int count, const uint16_t *values) { CopyValues(eU16Da, count, values); }
  void Assign(int count, const int32_t *values) { CopyValues(eI32Da, count, values); }
  void Assign(int count, const uint32_t *values) { CopyValues(eU32Da, count, values); }
  void Assign(int count, const int64_t *values) { CopyValues(eI64Da, count, values); }
  void Assign(int count, const uint64_t *values) { CopyValues(eU64Da, count, values); }
  void Assign(int count, const float *values) { CopyValues(eF32Da, count, values); }
  void Assign(int count, const double *values) { CopyValues(eF64Da, count, values); }
  void Assign(int count, IPluginInstanceDa *const *values) { CopyValues(eInstanceDa, count, values); }
  void Assign(int count, const qor::kelp::StringBase *values) { CopyValues(eStringDa, count, values); }
  void Assign(int count, const Zelt5::Timestamp *values) { CopyValues(eTimeDa, count, values); }

  // 0, 0 and null while a fill is open.
  int Count() const { return IsFilling() ? 0 : count_; }
  cValTypDa Type() const { return IsFilling() ? eNoTypDa : type_; }
  void *Data() const { return IsFilling() ? nullptr : data_; }
  uint32_t Flags() const { return flags_; }
  bool IsFilling() const { return (flags_ & kFilling) != 0; }

  // The value at index converted to the getter's type.
  int8_t GetChar(int index = 0) const;
  uint8_t GetByte(int index = 0) const;
  int16_t GetShort(int index = 0) const;
  uint16_t GetUShort(int index = 0) const;
  int32_t GetLong(int index = 0) const;
  uint32_t GetULong(int index = 0) const;
  int64_t GetLongLong(int index = 0) const;
  uint64_t GetULongLong(int index = 0) const;
  float GetFloat(int index = 0) const;
  double GetDouble(int index = 0) const;
  // Copies of a value of type 8, 7 or 9.
  qor::kelp::StringBase GetString(int index = 0) const;
  Zelt5::Timestamp GetTime(int index = 0) const;
  IPluginInstanceDa *GetId(int index = 0) const;

  // Address of the value at index; null while filling or out of range.
  void *At(int index) const;

  void *BeginFill(cValTypDa type, int count);
  void EndFill(int count);
  void AbortFill();
  void Clear();
  void ReleaseInstances();
  bool Attach(cValTypDa type, int count, void *data);
  bool Disown();
  void GetRange(const int &start, const int &count, ToValueContainerDa &out) const;
  void GetRange(const int &start, const int &count, ToReusableValueContainerDa &out) const;
  void WriteAt(const int &position, const ToValueContainerDa &source);
  void Truncate(const int &count);
  void Swap(ToValueContainerDa &other) noexcept;

  friend bool operator==(const ToValueContainerDa &a, const ToValueContainerDa &b);
  friend bool operator!=(const ToValueContainerDa &a, const ToValueContainerDa &b) { return !(a == b); }

 private:
  friend class ToReusableValueContainerDa;
  ToValueContainerDa &One(cValTypDa type, const void *value) {
    CopyValues(type, 1, value);
    return *this;
  }
  void CopyValues(cValTypDa type, int count, const void *values);
  void Release();
  // Reads the value at index for the numeric getters, after their checks.
  template <class T>
  T Numeric(int index) const;
  const void *Typed(cValTypDa type, int index) const;

  void *data_ = nullptr;
  uint32_t flags_ = 0;
  cValTypDa type_ = eNoTypDa;
  int32_t count_ = 0;
};

// The second form of the value buffer: the four fields of ToValueContainerDa
// followed by the capacity of the current buffer, so copies, fills and
// writes that fit reuse it instead of asking the host again.
class ToReusableValueContainerDa {
 public:
  ToReusableValueContainerDa() = default;
  ToReusableValueContainerDa(const ToReusableValueContainerDa &other) { CopyValues(other.Type(), other.Count(), other.Data()); }
  ToReusableValueContainerDa(cValTypDa type, int count, const void *data) { CopyValues(type, count, data); }
  // A foreign buffer: capacity = the larger of count and capacity; notOwned
  // marks a buffer this container must never free.
  ToReusableValueContainerDa(cValTypDa type, int count, int capacity, void *data, bool notOwned);
  ~ToReusableValueContainerDa() { Release(); }

  ToReusableValueContainerDa &operator=(const ToReusableValueContainerDa &other);
  ToReusableValueContainerDa &operator=(const ToValueContainerDa &other);
  template <class T>
  ToReusableValueContainerDa &operator=(const T &value) {
    ToValueContainerDa one;
    one = value;  // picks the type exactly as the first form does
    CopyValues(one.Type(), one.Count(), one.Data());
    return *this;
  }
  template <class T>
  void Assign(int count, const T *values) {
    ToValueContainerDa typed;
    typed.Assign(0, values);  // only to learn the type code of T
    CopyValues(typed.Type(), count, values);
  }

  int Count() const { return IsFilling() ? 0 : count_; }
  cValTypDa Type() const { return IsFilling() ? eNoTypDa : type_; }
  void *Data() const { return IsFilling() ? nullptr : data_; }
  uint32_t Flags() const { return flags_; }
  int Capacity() const { return capacity_; }
  bool IsFilling() const { return (flags_ & ToValueContainerDa::kFilling) != 0; }

  int8_t GetChar(int index = 0) const { return View().GetChar(index); }
  uint8_t GetByte(int index = 0) const { return View().GetByte(index); }
  int16_t GetShort(int index = 0) const { return View().GetShort(index); }
  uint16_t GetUShort(int index = 0) const { return View().GetUShort(index); }
  int32_t GetLong(int index = 0) const { return View().GetLong(index); }
  uint32_t GetULong(int index = 0) const { return View().GetULong(index); }
  int64_t GetLongLong(int index = 0) const { return View().GetLongLong(index); }
  uint64_t GetULongLong(int index = 0) const { return View().GetULongLong(index); }
  float GetFloat(int index = 0) const { return View().GetFloat(index); }
  double GetDouble(int index = 0) const { return View().GetDouble(index); }
  qor::kelp::StringBase GetString(int index = 0) const { return View().GetString(index); }
  Zelt5::Timestamp GetTime(int index = 0) const { return View().GetTime(index); }
  IPluginInstanceDa *GetId(int index = 0) const { return View().GetId(index); }
  void *At(int index) const { return View().At(index); }

  void *BeginFill(cValTypDa type, int count);
  void EndFill(int count);
  void AbortFill();
  void Clear();
  void ReleaseInstances();
  bool Attach(cValTypDa type, int count, int capacity, void *data, bool notOwned);
  bool Disown();
  void WriteAt(const int &position, const ToValueContainerDa &source);
  // Overwrites count values at position from the caller's array; the
  // values must already exist (14 otherwise) and be of that type (23).
  void WriteAt(const int &position, const int &count, cValTypDa type, const void *values);
  int Truncate(const int &count);
  void Swap(ToReusableValueContainerDa &other) noexcept;
  // Exchanges the four common fields; the capacity becomes the new count.
  void Swap(ToValueContainerDa &other) noexcept;

  friend bool operator==(const ToReusableValueContainerDa &a, const ToReusableValueContainerDa &b) {
    return a.View() == b.View();
  }
  friend bool operator!=(const ToReusableValueContainerDa &a, const ToReusableValueContainerDa &b) { return !(a == b); }

 private:
  // The values as a first-form container that does not own them.
  ToValueContainerDa View() const;
  void CopyValues(cValTypDa type, int count, const void *values);
  void Release();

  void *data_ = nullptr;
  uint32_t flags_ = 0;
  cValTypDa type_ = eNoTypDa;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// A request for the values of one attribute; also used as its container.
class ToValueRangeDa {
 public:
  ToValueRangeDa() = default;
  ToValueRangeDa(void *owner, int start, int count) : start_(start), count_(count), owner_(owner) {}
  ToValueRangeDa(void *owner, int start, const ToValueContainerDa &values)
      : values_(values), start_(start), count_(values.Count()), owner_(owner) {}
  ToValueRangeDa(const ToValueRangeDa &) = default;
  ToValueRangeDa &operator=(const ToValueRangeDa &) = default;

  // The attribute whose values are requested; throws 21 when there is none.
  IAttributeDa *GetOwner() const;
  qor::kelp::StringBase GetOwnerBaseName() const;
  int GetStart() const { return start_; }
  int GetStartIndex() const { return start_ < 1 ? 0 : start_ - 1; }
  int GetCount() const { return count_; }
  ToValueContainerDa &Values() { return values_; }
  const ToValueContainerDa &Values() const { return values_; }

 private:
  ToValueContainerDa values_;
  int32_t start_ = 1;
  int32_t count_ = 0;
  void *owner_ = nullptr;
};

// A named value record as the host passes them.
class ToNamedValueDa {
 public:
  ToNamedValueDa() = default;
  ToNamedValueDa(const qor::kelp::StringBase &name, int first, int second)
      : first_(first), second_(second), name_(name) {}
  ToNamedValueDa(const qor::kelp::StringBase &name, int first, int second, cValTypDa type);
  ToNamedValueDa(const ToNamedValueDa &) = default;
  ToNamedValueDa &operator=(const ToNamedValueDa &) = default;

  qor::kelp::StringBase GetName() const { return name_; }
  ToValueContainerDa &Values() { return values_; }
  const ToValueContainerDa &Values() const { return values_; }
  int First() const { return first_; }
  int Second() const { return second_; }
  void Swap(ToNamedValueDa &other) noexcept;

 private:
  ToValueContainerDa values_;
  int32_t first_ = 0;
  int32_t second_ = 0;
  qor::kelp::StringBase name_;
};

}  // namespace DataCache
