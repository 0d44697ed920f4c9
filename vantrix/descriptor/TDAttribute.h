// vantrix/descriptor/TDAttribute.h - attribute objects a descriptor may carry (name,
// typedef; enum and units come with the numeric kinds), shared through one
// dictionary per attribute kind like descriptors are.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/descriptor/TDDictionary.h"
#include "vantrix/descriptor/TDRefCounted.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class PathRef;
class VXDataReader;
class VXDataWriter;

// 32-bit hashes of texts: for the i-th character (from 1), h := rotate-left(h
// + character, i mod 32), stopping at a zero character.
uint32_t RotateLeft(uint32_t value, uint32_t count);
int32_t GetPStrHashValue(unsigned char const *pstr);
int32_t GetCStrHashValue(unsigned char const *cstr);

class TDAttributeImp : public TDRefCountedHashedObj {
 public:
  virtual int32_t IsSameAs(TDAttributeImp const *other) const = 0;                               // 3
  // Adds the flattened size to *size.
  FUNDO_NODISCARD virtual MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const = 0;  // 4
  FUNDO_NODISCARD virtual MgErr FlattenForSaving(VXDataWriter *writer) const = 0;                                // 5
  FUNDO_NODISCARD virtual MgErr UnflattenFromReader(VXDataReader *reader) = 0;                                   // 6
  virtual void PrintDebugStr(char const *prefix) const = 0;                                      // 7
  virtual int32_t IsNameAttribute() const { return 0; }                                          // 8
  virtual int32_t IsTypedefAttribute() const { return 0; }                                       // 9
  virtual int32_t IsEnumAttribute() const { return 0; }                                          // 10
  virtual int32_t IsUnitsAttribute() const { return 0; }                                         // 11
};

inline int32_t DictionaryIsSame(TDAttributeImp const &probe, TDAttributeImp const &stored) {
  return probe.IsSameAs(&stored);
}

class TDNameImp : public TDAttributeImp {
 public:
  // At most 255 characters are kept; NULL text makes a name without text.
  TDNameImp(unsigned char const *text = nullptr, uint32_t length = 0);
  ~TDNameImp() override;

  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDAttributeImp const *other) const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  // The Pascal string, then a zero byte when length + 1 is odd; nothing
  // without text.
  FUNDO_NODISCARD MgErr FlattenForSaving(VXDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsNameAttribute() const override { return 1; }

  // NULL or empty removes the text.
  FUNDO_NODISCARD MgErr SetNamePStr(unsigned char const *pstr);
  FUNDO_NODISCARD MgErr SetText(unsigned char const *text, uint32_t length);
  // The Pascal string, NULL without text.
  unsigned char const *GetNamePStr() const { return text_; }

 private:
  unsigned char *text_ = nullptr;
};

class TDTypedefImp : public TDAttributeImp {
 public:
  TDTypedefImp() = default;
  ~TDTypedefImp() override;

  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDAttributeImp const *other) const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  // The time stamp, then the qualified name.
  FUNDO_NODISCARD MgErr FlattenForSaving(VXDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsTypedefAttribute() const override { return 1; }

  QualifiedName const &GetVIName() const { return viName_; }
  FUNDO_NODISCARD MgErr SetVIName(QualifiedName const &name);
  int32_t GetTimeStamp() const { return timeStamp_; }
  void SetTimeStamp(int32_t timeStamp);
  PathRef *GetVIPath() const { return viPath_; }
  // Stores a copy of path (NULL removes it).
  FUNDO_NODISCARD MgErr SetVIPath(PathRef const *path);

 private:
  std::string OldFormName() const;

  QualifiedName viName_;
  int32_t timeStamp_ = 0;
  PathRef *viPath_ = nullptr;
};

using TDAttributeImpPtr = TDTypedRefCountedPtr<TDAttributeImp>;
using TDNameImpPtr = TDTypedRefCountedPtr<TDNameImp>;
using TDTypedefImpPtr = TDTypedRefCountedPtr<TDTypedefImp>;

TDNameImpPtr const &GNullNameImpPtr();
TDTypedefImpPtr const &GNullTypedefImpPtr();

class NameDictionary : public Dictionary<TDNameImpPtr, TDNameImp> {
 public:
  char const *GetName() const override { return "Name"; }
};
class TypedefDictionary : public Dictionary<TDTypedefImpPtr, TDTypedefImp> {
 public:
  char const *GetName() const override { return "Typedef"; }
};

NameDictionary &TheNameDictionary();
TypedefDictionary &TheTypedefDictionary();

// The shared form of an attribute (the stored equal one, or a stored copy),
// and a private deep copy. NULL in gives NULL; a failed copy gives NULL.
TDNameImpPtr CheckInName(TDNameImp const *name);
TDNameImpPtr CheckOutName(TDNameImp const *name);
TDTypedefImpPtr CheckInTypedef(TDTypedefImp const *typedefImp);
TDTypedefImpPtr CheckOutTypedef(TDTypedefImp const *typedefImp);

// Handles. A read handle holds a checked-in attribute or null; a write
// handle a private one its owner may change, or null.
class TDAttribute {
 public:
  TDAttribute() = default;
  explicit TDAttribute(TDAttributeImpPtr const &imp) : imp_(imp) {}
  explicit operator bool() const { return static_cast<bool>(imp_); }
  int32_t IsNameAttribute() const { return imp_ ? imp_->IsNameAttribute() : 0; }
  int32_t IsTypedefAttribute() const { return imp_ ? imp_->IsTypedefAttribute() : 0; }
  int32_t IsEnumAttribute() const { return imp_ ? imp_->IsEnumAttribute() : 0; }
  int32_t IsUnitsAttribute() const { return imp_ ? imp_->IsUnitsAttribute() : 0; }
  // Level-0 lines: a title ("TDName {", ...), the attribute's own print, "\t}".
  int32_t PrintDebugStr() const;

 protected:
  template <class Imp>
  TDTypedRefCountedPtr<Imp> Typed() const {
    return TDTypedRefCountedPtr<Imp>(static_cast<Imp *>(imp_.get()));
  }
  static TDAttributeImpPtr Untyped(TDAttributeImp *imp) { return TDAttributeImpPtr(imp); }

  TDAttributeImpPtr imp_;
};

class TDRName : public TDAttribute {
 public:
  TDRName() = default;
  explicit TDRName(TDNameImpPtr const &imp) : TDAttribute(Untyped(CheckInName(imp.get()).get())) {}
  // NULL or empty C string: a null handle.
  explicit TDRName(unsigned char const *cstr);
  // A shared empty Pascal string for a null handle.
  unsigned char const *GetNamePStr() const;
  TDNameImpPtr GetImp() const { return Typed<TDNameImp>(); }
};

class TDWName : public TDAttribute {
 public:
  TDWName() = default;
  explicit TDWName(TDNameImpPtr const &imp) : TDAttribute(Untyped(imp.get())) {}
  explicit TDWName(unsigned char const *cstr);
  unsigned char const *GetNamePStr() const;
  // 42 for a null handle.
  FUNDO_NODISCARD MgErr SetNamePStr(unsigned char const *pstr) const;
  TDNameImpPtr GetImp() const { return Typed<TDNameImp>(); }
  TDRName CheckIn() const { return TDRName(GetImp()); }
  TDWName Clone() const { return TDWName(CheckOutName(GetImp().get())); }
};

class TDRTypedef : public TDAttribute {
 public:
  // A new empty typedef, checked in.
  TDRTypedef();
  TDRTypedef(QualifiedName const &viName, int32_t timeStamp);
  explicit TDRTypedef(TDTypedefImpPtr const &imp) : TDAttribute(Untyped(CheckInTypedef(imp.get()).get())) {}
  QualifiedName const &GetVIName() const;
  TDTypedefImpPtr GetImp() const { return Typed<TDTypedefImp>(); }
};

class TDWTypedef : public TDAttribute {
 public:
  // A new empty writable typedef.
  TDWTypedef();
  explicit TDWTypedef(TDTypedefImpPtr const &imp) : TDAttribute(Untyped(imp.get())) {}
  TDWTypedef(QualifiedName const &viName, int32_t timeStamp);
  QualifiedName const &GetVIName() const;
  // Each answers 42 for a null handle.
  FUNDO_NODISCARD MgErr SetVIName(QualifiedName const &name) const;
  FUNDO_NODISCARD MgErr SetVIPath(PathRef const *path) const;
  FUNDO_NODISCARD MgErr SetTimeStamp(int32_t timeStamp) const;
  TDTypedefImpPtr GetImp() const { return Typed<TDTypedefImp>(); }
  TDRTypedef CheckIn() const { return TDRTypedef(GetImp()); }
  TDWTypedef Clone() const { return TDWTypedef(CheckOutTypedef(GetImp().get())); }
};

// Differences for descriptor comparison: non-zero when they differ.
[[gnu::visibility("hidden")]]
int32_t CompareNamesForCmpTD(TDNameImp const *a, TDNameImp const *b);
[[gnu::visibility("hidden")]]
int32_t CompareTypedefsForCmpTD(TDTypedefImp const *a, TDTypedefImp const *b, int32_t options);
// Sort orders.
[[gnu::visibility("hidden")]]
int32_t CompareNamesForSorting(TDNameImp const *a, TDNameImp const *b);
[[gnu::visibility("hidden")]]
int32_t CompareTypedefsForSorting(TDTypedefImp const *a, TDTypedefImp const *b);

VANTRIX_API_END
