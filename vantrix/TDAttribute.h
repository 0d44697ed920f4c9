// vantrix/TDAttribute.h - attribute objects a descriptor may carry (name,
// typedef; enum and units come with the numeric kinds), shared through one
// dictionary per attribute kind like descriptors are.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "vantrix/QualifiedName.h"
#include "vantrix/TDDictionary.h"
#include "vantrix/TDRefCounted.h"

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
  virtual MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const = 0;  // 4
  virtual MgErr FlattenForSaving(VXDataWriter *writer) const = 0;                                // 5
  virtual MgErr UnflattenFromReader(VXDataReader *reader) = 0;                                   // 6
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
  MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  // The Pascal string, then a zero byte when length + 1 is odd; nothing
  // without text.
  MgErr FlattenForSaving(VXDataWriter *writer) const override;
  MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsNameAttribute() const override { return 1; }

  // NULL or empty removes the text.
  MgErr SetNamePStr(unsigned char const *pstr);
  MgErr SetText(unsigned char const *text, uint32_t length);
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
  MgErr GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *unused) const override;
  // The time stamp, then the qualified name.
  MgErr FlattenForSaving(VXDataWriter *writer) const override;
  MgErr UnflattenFromReader(VXDataReader *reader) override;
  void PrintDebugStr(char const *prefix) const override;
  int32_t IsTypedefAttribute() const override { return 1; }

  QualifiedName const &GetVIName() const { return viName_; }
  MgErr SetVIName(QualifiedName const &name);
  int32_t GetTimeStamp() const { return timeStamp_; }
  void SetTimeStamp(int32_t timeStamp);
  PathRef *GetVIPath() const { return viPath_; }
  // Stores a copy of path (NULL removes it).
  MgErr SetVIPath(PathRef const *path);

 private:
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

// Handles.
class TDRName {
 public:
  TDRName() = default;
  explicit TDRName(TDNameImpPtr const &imp) : imp_(CheckInName(imp.get())) {}
  // NULL or empty C string: a null handle.
  explicit TDRName(unsigned char const *cstr);
  explicit operator bool() const { return static_cast<bool>(imp_); }
  // A shared empty Pascal string for a null handle.
  unsigned char const *GetNamePStr() const;
  TDNameImpPtr const &GetImp() const { return imp_; }

 private:
  TDNameImpPtr imp_;
};

class TDWName {
 public:
  TDWName() = default;
  explicit TDWName(TDNameImpPtr const &imp) : imp_(imp) {}
  explicit TDWName(unsigned char const *cstr);
  explicit operator bool() const { return static_cast<bool>(imp_); }
  unsigned char const *GetNamePStr() const;
  // 42 for a null handle.
  MgErr SetNamePStr(unsigned char const *pstr);
  TDNameImpPtr const &GetImp() const { return imp_; }
  TDRName CheckIn() const { return TDRName(imp_); }

 private:
  TDNameImpPtr imp_;
};

class TDRTypedef {
 public:
  TDRTypedef(QualifiedName const &viName, int32_t timeStamp);
  explicit TDRTypedef(TDTypedefImpPtr const &imp) : imp_(CheckInTypedef(imp.get())) {}
  explicit operator bool() const { return static_cast<bool>(imp_); }
  QualifiedName const &GetVIName() const;
  TDTypedefImpPtr const &GetImp() const { return imp_; }

 private:
  TDTypedefImpPtr imp_;
};

class TDWTypedef {
 public:
  TDWTypedef() = default;
  explicit TDWTypedef(TDTypedefImpPtr const &imp) : imp_(imp) {}
  TDWTypedef(QualifiedName const &viName, int32_t timeStamp);
  explicit operator bool() const { return static_cast<bool>(imp_); }
  QualifiedName const &GetVIName() const;
  // 42 for a null handle.
  MgErr SetVIName(QualifiedName const &name);
  MgErr SetVIPath(PathRef const *path);
  TDTypedefImpPtr const &GetImp() const { return imp_; }
  TDRTypedef CheckIn() const { return TDRTypedef(imp_); }

 private:
  TDTypedefImpPtr imp_;
};

// Differences for descriptor comparison: non-zero when they differ.
int32_t CompareNamesForCmpTD(TDNameImp const *a, TDNameImp const *b);
int32_t CompareTypedefsForCmpTD(TDTypedefImp const *a, TDTypedefImp const *b, int32_t options);
// Sort orders.
int32_t CompareNamesForSorting(TDNameImp const *a, TDNameImp const *b);
int32_t CompareTypedefsForSorting(TDTypedefImp const *a, TDTypedefImp const *b);

VANTRIX_API_END
