// vantrix/descriptor/TDEnumUnits.h - the enum and units attributes of the numeric
// kinds, shared through their own dictionaries like names and typedefs.
//
// An enum is the ordered list of item names of an unsigned 8-, 16- or 32-bit
// number; a units attribute is a product of base units raised to 16-bit
// powers (negative keys are placeholders a host fills in later). Both are
// changed only while private (TDW handles); checked-in ones never change.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "vantrix/descriptor/TDAttribute.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Byte-wise order of two Pascal strings, the shorter first on a tie.
[[gnu::visibility("hidden")]]
int32_t EnumPStrCmp(unsigned char const *a, unsigned char const *b);

class TDEnumImp : public TDAttributeImp {
 public:
  TDEnumImp();
  // Copies of the Pascal strings, in order; one whose copy fails is left out.
  TDEnumImp(unsigned char const *const *pstrs, uint32_t count);
  ~TDEnumImp() override;

  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDAttributeImp const *other) const override;
  // Stores (does not add) 2 + the item bytes, rounded up to even.
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  // A 16-bit count, the items as Pascal strings, a pad byte when their total
  // is odd. An enum of more than 65535 items cannot be saved: 1, nothing
  // written.
  FUNDO_NODISCARD MgErr FlattenForSaving(VXDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsEnumAttribute() const override { return 1; }

  bool IsSane() const { return items_ != nullptr; }
  uint32_t GetNumItems() const { return items_ ? static_cast<uint32_t>(items_->size()) : 0; }
  // NULL out of range.
  unsigned char const *GetItem(uint32_t index) const;
  // The first equal item, -1 when none.
  int32_t FindItem(unsigned char const *pstr) const;
  // 1 when the items both lists have differ anywhere (or other is NULL).
  int32_t ItemsDiffer(TDEnumImp const *other) const;
  int32_t CompareForSorting(TDEnumImp const *other) const;
  // 1: this list is a prefix of other's; 2: other's of this; 3: equal; 0: they differ.
  int32_t CompatibilityBits(TDEnumImp const *other) const;

  // Changes: 42 without a list; 1 a bad argument; 2 out of memory.
  FUNDO_NODISCARD MgErr AppendPStr(unsigned char const *pstr);
  FUNDO_NODISCARD MgErr AppendString(unsigned char const *text, uint32_t length);
  FUNDO_NODISCARD MgErr InsertStringAt(unsigned char const *cstr, uint32_t index);
  FUNDO_NODISCARD MgErr ReplaceStringAt(unsigned char const *cstr, uint32_t index);
  FUNDO_NODISCARD MgErr RemoveString(uint32_t index);
  FUNDO_NODISCARD MgErr RemoveAllStrings();
  // Throws std::length_error ("vector<T> too long") above 0x3FFFFFFF.
  FUNDO_NODISCARD MgErr ReserveStringCount(int32_t n);

 private:
  [[gnu::visibility("hidden")]]
  FUNDO_NODISCARD MgErr InsertCopy(unsigned char const *text, uint32_t length, uint32_t index);
  std::vector<unsigned char *> *items_ = nullptr;
};

// Keys of base units; -1 to -9 are the polymorphic placeholders 1 to 9.
enum TDBaseUnits : int32_t {
  kUnitRadians = 0,
  kUnitSteradians = 1,
  kUnitSeconds = 2,
  kUnitMeters = 3,
  kUnitKilograms = 4,
  kUnitAmperes = 5,
  kUnitKelvins = 6,
  kUnitMoles = 7,
  kUnitCandelas = 8,
  kUnitLastValid = 9,
};

struct TDUnitPair {
  TDBaseUnits unit;
  int16_t exponent;
};

class TDUnitsImp : public TDAttributeImp {
 public:
  TDUnitsImp();
  explicit TDUnitsImp(std::map<int32_t, int16_t> const &units);
  ~TDUnitsImp() override;

  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDAttributeImp const *other) const override;
  // Adds 2 + 4 per entry.
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  FUNDO_NODISCARD MgErr FlattenForSaving(VXDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsUnitsAttribute() const override { return 1; }

  bool IsSane() const { return units_ != nullptr; }
  int16_t GetExponent(int32_t unit) const;
  uint32_t GetNumUnits() const { return units_ ? static_cast<uint32_t>(units_->size()) : 0; }
  int32_t GetUnits(uint32_t count, TDUnitPair *out) const;
  int32_t HasPolyUnits() const;
  int32_t CompareForSorting(TDUnitsImp const *other) const;

  // 0; 1 for a key above 9; 42 without a map or out of memory.
  FUNDO_NODISCARD MgErr SetUnit(int32_t unit, int16_t exponent);
  FUNDO_NODISCARD MgErr IncreaseExponent(int32_t unit, int16_t delta);
  FUNDO_NODISCARD MgErr ClearAllUnits();

 private:
  std::map<int32_t, int16_t> *units_ = nullptr;
};

using TDEnumImpPtr = TDTypedRefCountedPtr<TDEnumImp>;
using TDUnitsImpPtr = TDTypedRefCountedPtr<TDUnitsImp>;

class EnumDictionary : public Dictionary<TDEnumImpPtr, TDEnumImp> {
 public:
  char const *GetName() const override { return "Enum"; }
};
class UnitsDictionary : public Dictionary<TDUnitsImpPtr, TDUnitsImp> {
 public:
  char const *GetName() const override { return "Units"; }
};
EnumDictionary &TheEnumDictionary();
UnitsDictionary &TheUnitsDictionary();

// The shared form (the stored equal one or a stored copy) and a private deep
// copy; NULL in or a failed copy gives NULL.
TDEnumImpPtr CheckInEnum(TDEnumImp const *imp);
TDEnumImpPtr CheckOutEnum(TDEnumImp const *imp);
TDUnitsImpPtr CheckInUnits(TDUnitsImp const *imp);
TDUnitsImpPtr CheckOutUnits(TDUnitsImp const *imp);

class TDWEnum;

class TDREnum {
 public:
  TDREnum() = default;
  explicit TDREnum(TDEnumImpPtr const &imp) : imp_(CheckInEnum(imp.get())) {}
  explicit operator bool() const { return static_cast<bool>(imp_); }
  bool IsSane() const { return imp_ && imp_->IsSane(); }
  uint32_t GetNumStrings() const { return imp_ ? imp_->GetNumItems() : 0; }
  unsigned char const *GetEltPStr(uint32_t index) const { return imp_ ? imp_->GetItem(index) : nullptr; }
  int32_t Compare(TDREnum const &other) const;
  TDWEnum CheckOut() const;
  TDEnumImpPtr const &GetImp() const { return imp_; }

 private:
  TDEnumImpPtr imp_;
};

class TDWEnum {
 public:
  // A null handle; New() makes an empty writable enum.
  TDWEnum() = default;
  explicit TDWEnum(TDEnumImpPtr const &imp) : imp_(imp) {}
  static TDWEnum New();
  explicit operator bool() const { return static_cast<bool>(imp_); }
  bool IsSane() const { return imp_ && imp_->IsSane(); }
  uint32_t GetNumStrings() const { return imp_ ? imp_->GetNumItems() : 0; }
  unsigned char const *GetEltPStr(uint32_t index) const { return imp_ ? imp_->GetItem(index) : nullptr; }
  int32_t Compare(TDWEnum const &other) const;
  FUNDO_NODISCARD MgErr AppendPStr(unsigned char const *pstr) { return imp_ ? imp_->AppendPStr(pstr) : mgGenericErr; }
  FUNDO_NODISCARD MgErr AppendString(unsigned char const *text, uint32_t length) {
    return imp_ ? imp_->AppendString(text, length) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr AppendString(unsigned char const *cstr);
  FUNDO_NODISCARD MgErr InsertStringAt(unsigned char const *cstr, uint32_t index) {
    return imp_ ? imp_->InsertStringAt(cstr, index) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr ReplaceStringAt(unsigned char const *cstr, uint32_t index) {
    return imp_ ? imp_->ReplaceStringAt(cstr, index) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr RemoveString(uint32_t index) { return imp_ ? imp_->RemoveString(index) : mgGenericErr; }
  FUNDO_NODISCARD MgErr RemoveAllStrings() { return imp_ ? imp_->RemoveAllStrings() : mgGenericErr; }
  // On failure: reported at level 2, and a shared null handle comes back so
  // chained appends go on failing.
  TDWEnum &operator<<(char const *cstr);
  TDWEnum &operator<<(unsigned char const *cstr);
  TDREnum CheckIn() const { return TDREnum(imp_); }
  TDWEnum Clone() const { return TDWEnum(CheckOutEnum(imp_.get())); }
  TDEnumImpPtr const &GetImp() const { return imp_; }

 private:
  TDEnumImpPtr imp_;
};

class TDWUnits;

class TDRUnits {
 public:
  // New empty units, checked in.
  TDRUnits();
  explicit TDRUnits(TDUnitsImpPtr const &imp) : imp_(CheckInUnits(imp.get())) {}
  explicit operator bool() const { return static_cast<bool>(imp_); }
  bool IsSane() const { return imp_ && imp_->IsSane(); }
  int16_t GetExponent(int32_t unit) const { return imp_ ? imp_->GetExponent(unit) : 0; }
  uint32_t GetNumUnits() const { return imp_ ? imp_->GetNumUnits() : 0; }
  int32_t GetUnits(uint32_t count, TDUnitPair *out) const { return imp_ ? imp_->GetUnits(count, out) : 0; }
  int32_t HasPolyUnits() const { return imp_ ? imp_->HasPolyUnits() : 0; }
  int32_t UnitsMatch(TDRUnits const &other) const;
  TDWUnits CheckOut() const;
  TDUnitsImpPtr const &GetImp() const { return imp_; }

 private:
  TDUnitsImpPtr imp_;
};

class TDWUnits {
 public:
  // New empty writable units.
  TDWUnits();
  explicit TDWUnits(TDUnitsImpPtr const &imp) : imp_(imp) {}
  explicit operator bool() const { return static_cast<bool>(imp_); }
  bool IsSane() const { return imp_ && imp_->IsSane(); }
  int16_t GetExponent(int32_t unit) const { return imp_ ? imp_->GetExponent(unit) : 0; }
  uint32_t GetNumUnits() const { return imp_ ? imp_->GetNumUnits() : 0; }
  int32_t GetUnits(uint32_t count, TDUnitPair *out) const { return imp_ ? imp_->GetUnits(count, out) : 0; }
  int32_t HasPolyUnits() const { return imp_ ? imp_->HasPolyUnits() : 0; }
  FUNDO_NODISCARD MgErr SetUnit(int32_t unit, int16_t exponent) { return imp_ ? imp_->SetUnit(unit, exponent) : mgGenericErr; }
  FUNDO_NODISCARD MgErr IncreaseExponent(int32_t unit, int16_t delta) {
    return imp_ ? imp_->IncreaseExponent(unit, delta) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr ClearAllUnits() { return imp_ ? imp_->ClearAllUnits() : mgGenericErr; }
  // A failed SetUnit is reported at level 2; the handle comes back anyway.
  TDWUnits &operator<<(std::pair<TDBaseUnits, int16_t> const &unit);
  TDRUnits CheckIn() const { return TDRUnits(imp_); }
  TDWUnits Clone() const { return TDWUnits(CheckOutUnits(imp_.get())); }
  TDUnitsImpPtr const &GetImp() const { return imp_; }

 private:
  TDUnitsImpPtr imp_;
};

VANTRIX_API_END
