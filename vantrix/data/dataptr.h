// vantrix/data/dataptr.h - typed data pointers: a descriptor and the address of
// one datum it lays out, for code outside the descriptor model that reads
// and writes numerics, timestamps, arrays and clusters. Pointers, views and
// iterators own nothing; the owners (DataValue, ArrayDataValue and the two
// auto pointers) free what they allocate.
//
// String and variant access joins with the string and variant kinds.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "fundo/strings/VXString.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDUtilities.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

using ATime128 = VXTimeStamp128;

// The timestamp as seconds; a negative one is negated as a 128-bit number,
// converted and negated back.
double TimeStampToFloat64(ATime128 const &t);

namespace Int128 {
// Two's-complement negation of the four words, carrying from the low half.
void Negate(uint32_t words[4]);
// Right by count bits (left for a negative count); 128 or more to the right
// gives zero, or all ones for an arithmetic shift of a negative number.
void Shift(uint32_t words[4], int32_t count, bool arithmetic);
}  // namespace Int128

class ArrayDataPtr;
class ArrayDataIter;
class DataIter;

class VXDataPtr {
 public:
  VXDataPtr() = default;
  VXDataPtr(TDR const &td, void *data) : td_(td), data_(data) {}

  TDR const &GetTD() const { return td_; }
  void *GetData() const { return data_; }

  // Direct for Int32, Float32 and Float64, else converted; 0 for a datum
  // that is neither numeric nor a timestamp.
  int32_t GetInt32() const;
  float GetFloat32() const;
  // A timestamp answers its seconds.
  double GetFloat64() const;
  void SetInt32(int32_t value) const;
  void SetFloat32(float value) const;
  // Into a timestamp: seconds at or beyond 2^63 saturate.
  void SetFloat64(double value) const;
  FUNDO_NODISCARD MgErr GetNumeric(TDR const &destinationType, void *destination) const;
  FUNDO_NODISCARD MgErr SetNumeric(TDR const &sourceType, void const *source) const;
  void GetTimeStamp(ATime128 *out) const;
  void SetTimeStamp(ATime128 const &value) const;
  FUNDO_NODISCARD MgErr CopyConvertFrom(VXDataPtr const &source, int32_t flags) const;
  FUNDO_NODISCARD MgErr DeflateData() const;
  FUNDO_NODISCARD MgErr InflateDefData() const;
  static VXDataPtr NewStandalone(TDR const &td);
  MgErr DeleteStandalone();
  // The characters become the datum's string handle (made or resized);
  // 1 for a datum that is no string.
  MgErr SetString(std::string const &text) const;
  MgErr SetString(VXSubString const &text) const;
  // What a variant datum holds, nested variants unwrapped: void with a null
  // address for an empty variant, void with the variant's block for one
  // without a type; any other datum answers itself.
  VXDataPtr GetVariantDataPtr() const;

  // Arrays: the element count (0 for no handle); clusters: the element
  // count; anything else 1.
  uint32_t size() const;
  DataIter begin() const;
  DataIter beginClust() const;
  ArrayDataIter beginArray() const;
  VXDataPtr at(uint32_t n) const;
  ArrayDataPtr vector() const;
  ArrayDataPtr matrix() const;

 protected:
  TDR td_;
  void *data_ = nullptr;
};

class ArrayDataIter {
 public:
  ArrayDataIter() = default;
  ArrayDataIter(TDR const &element, void *data, int32_t elementSize)
      : td_(element), data_(static_cast<uint8_t *>(data)), size_(elementSize) {}
  VXDataPtr operator*() const { return VXDataPtr(td_, data_); }
  ArrayDataIter operator++(int) {
    ArrayDataIter old = *this;
    data_ += size_;
    return old;
  }
  ArrayDataIter &operator++() {
    data_ += size_;
    return *this;
  }
  ArrayDataIter operator+(uint32_t n) const { return ArrayDataIter(td_, data_ + int64_t{size_} * n, size_); }
  bool operator==(ArrayDataIter const &o) const { return data_ == o.data_; }
  bool operator!=(ArrayDataIter const &o) const { return data_ != o.data_; }
  TDR const &GetTD() const { return td_; }
  void *GetData() const { return data_; }

 private:
  TDR td_;
  uint8_t *data_ = nullptr;
  int32_t size_ = 0;
};

class DataIter {
 public:
  enum Kind : int32_t { kArrayElement = 0, kClusterElement = 1, kSingle = 2 };
  DataIter() = default;
  DataIter(TDR const &td, void *data, Kind kind, VXDataPtr const &container, int32_t index)
      : td_(td), data_(data), kind_(kind), container_(container), index_(index) {}
  // Any n but 0 on a single datum is a fatal misuse.
  DataIter operator+(uint32_t n) const;
  VXDataPtr operator*() const { return VXDataPtr(td_, data_); }
  TDR const &GetTD() const { return td_; }
  void *GetData() const { return data_; }
  Kind GetKind() const { return kind_; }
  int32_t GetIndex() const { return index_; }

 private:
  TDR td_;
  void *data_ = nullptr;
  Kind kind_ = kSingle;
  VXDataPtr container_;
  int32_t index_ = 0;
};

class ArrayDataPtr : public VXDataPtr {
 public:
  ArrayDataPtr() = default;
  explicit ArrayDataPtr(VXDataPtr const &datum);
  // Reported at level 3 when arrayType is no array.
  ArrayDataPtr(void *handleSlot, TDR const &arrayType);

  unsigned char **array_handle() const;
  ArrayDataIter begin() const { return beginArray(); }
  ArrayDataIter end() const { return beginArray() + size(); }
  // Rank 1 and rank 2; a count of 0 frees the handle and nulls the slot.
  FUNDO_NODISCARD MgErr resize(int32_t n) const;
  FUNDO_NODISCARD MgErr resize(int32_t rows, int32_t cols) const;
  // index -1 appends; 1 outside -1..size or for an element of another type.
  FUNDO_NODISCARD MgErr Insert(VXDataPtr const &element, int32_t index) const;
  FUNDO_NODISCARD MgErr Remove(int32_t index) const;
  // Numeric elements from `count` values of the numeric type code.
  FUNDO_NODISCARD MgErr assign(unsigned char typeCode, void const *source, int32_t count) const;
  // *count receives the size; up to capacity elements converted, the rest
  // of the capacity zero-filled.
  void copy_to(unsigned char typeCode, void *destination, int32_t capacity, int32_t *count) const;
  int32_t ElementSize() const { return eltSize_; }

 private:
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr SetCount(int32_t count, int32_t const *dims, int32_t rank) const;
  int32_t eltSize_ = 0;
};

// One datum, zero-filled: inline below 128 bytes, else in a block of its
// own. The datum's address is into the object itself, so it is neither
// copied nor moved.
class DataValue : public VXDataPtr {
 public:
  DataValue(TDR const &td, int32_t *err);
  ~DataValue();
  DataValue(DataValue const &) = delete;
  DataValue &operator=(DataValue const &) = delete;
  DataValue(DataValue &&) = delete;
  DataValue &operator=(DataValue &&) = delete;

 private:
  alignas(16) uint8_t inline_[128];
  bool separate_ = false;
};

// An empty array over a handle slot of its own (so not copyable either).
class ArrayDataValue : public ArrayDataPtr {
 public:
  explicit ArrayDataValue(TDR const &arrayType);
  // A rank-1 array of the shared numeric descriptor of the code.
  explicit ArrayDataValue(unsigned char elementTypeCode);
  ~ArrayDataValue();
  ArrayDataValue(ArrayDataValue const &) = delete;
  ArrayDataValue &operator=(ArrayDataValue const &) = delete;

 private:
  UHandle slot_ = nullptr;
};

class GenericAutoVXDataPtr : public VXDataPtr {
 public:
  explicit GenericAutoVXDataPtr(TDR const &td) : VXDataPtr(td, nullptr) {}
  ~GenericAutoVXDataPtr();
  GenericAutoVXDataPtr(GenericAutoVXDataPtr const &) = delete;
  GenericAutoVXDataPtr &operator=(GenericAutoVXDataPtr const &) = delete;
  // 0 and nothing done for a null or void descriptor; else a new default
  // datum replaces the one held.
  FUNDO_NODISCARD MgErr Init();
  void ReleasePtr() { data_ = nullptr; }
};

class GenericAutoVXArrayDataPtr : public ArrayDataPtr {
 public:
  explicit GenericAutoVXArrayDataPtr(TDR const &arrayType) : ArrayDataPtr(nullptr, arrayType) {}
  ~GenericAutoVXArrayDataPtr();
  GenericAutoVXArrayDataPtr(GenericAutoVXArrayDataPtr const &) = delete;
  GenericAutoVXArrayDataPtr &operator=(GenericAutoVXArrayDataPtr const &) = delete;
  FUNDO_NODISCARD MgErr Init();
};

VANTRIX_API_END
