// vantrix/refnum/TDOMId.h - object-manager ids (OMIds): what a refnum descriptor
// refers to. Every refnum holds exactly one OMId, and the OMId's kind is the
// refnum kind (0 to 39).
//
// OMIds are shared like descriptors: a writable OMId belongs to its
// builder; checking it in answers the one read-only OMId equal to it from
// the OMId dictionary. A kind family registers one factory for its kinds in
// the OMId kind table; a flattened OMId begins with its kind word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDOMIdImp;
class TDROMId;
using TDOMIdImpPtr = TDTypedRefCountedPtr<TDOMIdImp>;

constexpr uint16_t kNumOMIdKinds = 40;

// Stream versions at which an OMId's flattened form changed.
namespace OMIdVersion {
constexpr uint32_t kKelmsFile = 0x08008005u;        // at or below: kind 34 cannot be saved
constexpr uint32_t kPythonSession = 0x17008000u;    // at or below: kind 35 cannot be saved
constexpr uint32_t kDataValueKind = 0x08208003u;    // below: kind 32 is saved as 18
constexpr uint32_t kVXExternalClass = 0x08002127u;  // from here: the external-class part
constexpr uint32_t kVXClassRemapFrom = 0x08006009u;
constexpr uint32_t kVXClassRemapTo = 0x08006027u;
constexpr uint32_t kVXClass122 = 0x08206014u;       // below: class 122 is saved as 16469
constexpr uint32_t kVXExtTypeReversed = 0x08006117u;
}  // namespace OMIdVersion

// Mode bits of the OMId comparisons.
namespace OMIdCmpMode {
constexpr int32_t kClassHierarchy = 1;     // another VX class may match through the hierarchy
constexpr int32_t kAskConvertible = 2;     // ask the object manager whether one class converts
constexpr int32_t kSkipClassFlavor = 4;
constexpr int32_t kSubNameCheck = 8;
constexpr int32_t kSkipTagTDs = 16;
constexpr int32_t kControlTypeLoose = 32;  // VX control classes compare data types with 2, not 10
}  // namespace OMIdCmpMode

// Answers of the OMId comparisons.
namespace OMIdCmpResult {
constexpr int32_t kSame = 0;
constexpr int32_t kConvertible = 16;
constexpr int32_t kDifferentClass = 64;
constexpr int32_t kThisNull = 256;
constexpr int32_t kStrictWithoutType = 8192;
constexpr int32_t kOtherKind = 16384;
}  // namespace OMIdCmpResult

// The walk callbacks of descriptors, reused for the descriptors an OMId holds.
class TDOMIdImp : public TDRefCountedHashedObj {
 public:
  // Imps come from the core allocator and fail by answering null, so a test
  // can make one allocation fail and reach the paths of a missing imp.
  static void *operator new(std::size_t size, std::nothrow_t const &) noexcept;
  static void *operator new(std::size_t size);
  static void operator delete(void *p) noexcept;
  explicit TDOMIdImp(uint16_t kind) : kind_(kind) {}
  ~TDOMIdImp() override;                                                                     // 1
  // 2: GetHashValue, the cached hash of the base.
  int32_t ComputeHashValue() const override;                                                 // 3
  // Adds the bytes of the OMId's parts (and of descriptors not yet saved).
  FUNDO_NODISCARD virtual MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const;             // 4
  virtual int32_t IsSameAs(TDOMIdImp const &other) const;                                    // 5
  virtual TDOMIdImpPtr CloneOrCheckOut() const = 0;                                          // 6
  virtual TDOMIdImpPtr CheckIn() const = 0;                                                  // 7
  virtual VXContext const *GetContext() const;                                               // 8
  virtual void SetContext(VXContext const *context);                                         // 9
  virtual bool HoldsContext() const;                                                         // 10
  // The visitor's operation for the kind's handle; nothing here.
  virtual int32_t Accept(ITDVisitor *visitor) const;                                         // 11
  virtual int32_t UnephemeralizeTD(int32_t queryOnly);                                       // 12
  FUNDO_NODISCARD virtual MgErr FlattenOMIdForSaving(TDDataWriter *writer) const;                            // 13
  // The kind word with its version rules; kinds write their parts after it.
  FUNDO_NODISCARD virtual MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const;                       // 14
  FUNDO_NODISCARD virtual MgErr ConstructOMId(TDDataReader *reader);                                         // 15
  virtual int32_t DefinedType(int32_t how) const;                                            // 16
  virtual int32_t CompareForSorting(TDOMIdImp const *other) const;                           // 17
  virtual int32_t IsBasicOMId() const;                                                       // 18
  virtual int32_t IsIOBaseOMId() const;                                                      // 19
  virtual int32_t IsIOOMId() const;                                                          // 20
  virtual int32_t IsIVIOMId() const;                                                         // 21
  virtual int32_t IsUserDefinedOMId() const;                                                 // 22
  virtual int32_t IsEventRegOMId() const;                                                    // 23
  virtual int32_t IsContainerBaseOMId() const;                                               // 24
  virtual int32_t IsContainerOMId() const;                                                   // 25
  virtual int32_t IsVXObjOMId() const;                                                       // 26
  virtual int32_t IsVXObjAppOMId() const;                                                    // 27
  virtual int32_t IsVXObjVIOMId() const;                                                     // 28
  virtual int32_t IsVXObjStrictVIOMId() const;                                               // 29
  virtual int32_t IsVXObjControlOMId() const;                                                // 30
  virtual int32_t IsVXObjStrictControlOMId() const;                                          // 31
  virtual int32_t IsVXObjProjectOMId() const;                                                // 32
  virtual int32_t IsVXObjSceneOMId() const;                                                  // 33
  virtual int32_t IsDotNetOMId() const;                                                      // 34
  virtual int32_t IsUDClassInstOMId() const;                                                 // 35
  virtual int32_t IsAutoOMId() const;                                                        // 36
  virtual int32_t IsDataLogFileRefType() const;                                              // 37
  virtual int32_t IsVXObjVXTargetOMId() const;                                               // 38
  virtual TDTraverseValue TraverseTD(TDVisitFunction visit, void *data,
                                     TDShouldRecurseFunction shouldRecurse) const;           // 39
  virtual void PrintDebugStr(unsigned char const *prefix) const;                             // 40
  // Reports and answers 64 here: kinds without their own comparison.
  virtual int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const;                   // 41

  int32_t IsReadOnlyOMId() const { return (flags_ & 1u) != 0 ? 1 : 0; }
  uint16_t GetObjectType() const { return kind_; }
  uint32_t GetFlags() const { return flags_; }
  // 16384 for a null other or another kind; else OMIdCompare with the mode.
  int32_t OMIdCmpClasses(TDOMIdImp const *other, int32_t a, int32_t b) const;
  int32_t OMIdCmp(TDOMIdImp const *other) const { return CmpWithMode(other, 0); }
  int32_t OMIdCmpClassesAllNames(TDOMIdImp const *other) const { return CmpWithMode(other, 5); }
  int32_t OMIdCmpSubNameChk(TDOMIdImp const *other) const { return CmpWithMode(other, 8); }
  int32_t CmpWithMode(TDOMIdImp const *other, int32_t mode) const;

 // The check-in and copy steps every kind shares for the base members.
  void CopyFlagsForCheckIn(TDOMIdImp &target) const { target.flags_ = flags_ | 1u; }
  void CopyFlagsForCheckOut(TDOMIdImp &target) const { target.flags_ = flags_ & ~1u; }

 protected:
  // The shared form of this OMId: the dictionary's equal one, or the one
  // `make` builds (already filled read-only), stored.
  TDOMIdImpPtr CheckInThrough(TDOMIdImpPtr (*make)(TDOMIdImp const &)) const;

 private:
  uint32_t flags_ = 0;
  uint16_t kind_;
};

inline int32_t DictionaryIsSame(TDOMIdImp const &probe, TDOMIdImp const &stored) { return probe.IsSameAs(stored); }

class OMIdDictionary : public Dictionary<TDOMIdImpPtr, TDOMIdImp> {
 public:
  char const *GetName() const override { return "OMId"; }
};

// Made on first use; the type manager registers it for garbage collection.
OMIdDictionary &TheOMIdDictionary();
TDOMIdImpPtr const &GNullOMIdImpPtr();

class TDOMIdFactory {
 public:
  virtual ~TDOMIdFactory() = default;                                                         // 1
  virtual TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *context) const = 0;    // 2
};

// A kind outside 0..39 is refused (level 3); an occupied entry is reported
// (level 3) and replaced.
void RegisterOMIdFactory(int16_t kind, TDOMIdFactory *factory);
// The library's own families (basic, container, VX object), entered once
// without reports however often it is called.
void RegisterOMIdFactories();
// NULL when the kind has none.
TDOMIdFactory *GetOMIdFactory(uint16_t kind);
// Reads one OMId, its kind word first; null (reported) for a kind without a
// factory or parts that fail to read. The answer is writable.
TDOMIdImpPtr ConstructEltOMId(TDDataReader *reader);

// ---- handles --------------------------------------------------------------------------

class TDOMId {
 public:
  TDOMId() = default;
  explicit TDOMId(TDOMIdImpPtr const &imp) : imp_(imp) {}

  int32_t IsNullOMId() const { return imp_ ? 0 : 1; }
  int32_t ValidateImpClass() const { return imp_ ? 1 : 0; }
  explicit operator bool() const { return static_cast<bool>(imp_); }
  uint16_t GetObjectType() const { return imp_ ? imp_->GetObjectType() : 0; }
  VXContext const *GetContext() const { return imp_ ? imp_->GetContext() : nullptr; }
  TDOMIdImpPtr OMIdGetImpForInternalUseOnly() const { return imp_; }
  TDOMIdImp *GetImpRaw() const { return imp_.get(); }
  int32_t Accept(ITDVisitor *visitor) const;
  int32_t PrintDebugStr() const;

#define VANTRIX_OMID_FORWARD(name) \
  int32_t name() const { return imp_ ? imp_->name() : 0; }
  VANTRIX_OMID_FORWARD(IsBasicOMId)
  VANTRIX_OMID_FORWARD(IsIOBaseOMId)
  VANTRIX_OMID_FORWARD(IsIOOMId)
  VANTRIX_OMID_FORWARD(IsIVIOMId)
  VANTRIX_OMID_FORWARD(IsUserDefinedOMId)
  VANTRIX_OMID_FORWARD(IsEventRegOMId)
  VANTRIX_OMID_FORWARD(IsContainerBaseOMId)
  VANTRIX_OMID_FORWARD(IsContainerOMId)
  VANTRIX_OMID_FORWARD(IsVXObjOMId)
  VANTRIX_OMID_FORWARD(IsVXObjAppOMId)
  VANTRIX_OMID_FORWARD(IsVXObjVIOMId)
  VANTRIX_OMID_FORWARD(IsVXObjStrictVIOMId)
  VANTRIX_OMID_FORWARD(IsVXObjControlOMId)
  VANTRIX_OMID_FORWARD(IsVXObjStrictControlOMId)
  VANTRIX_OMID_FORWARD(IsVXObjProjectOMId)
  VANTRIX_OMID_FORWARD(IsVXObjSceneOMId)
  VANTRIX_OMID_FORWARD(IsDotNetOMId)
  VANTRIX_OMID_FORWARD(IsUDClassInstOMId)
  VANTRIX_OMID_FORWARD(IsAutoOMId)
  VANTRIX_OMID_FORWARD(IsVXObjVXTargetOMId)
  VANTRIX_OMID_FORWARD(IsDataLogFileRefType)
#undef VANTRIX_OMID_FORWARD

  // 256 when this handle is null; 16384 when the other is null or of
  // another kind; else the kind's comparison with the operation's mode.
  int32_t OMIdCmp(TDOMId const &other) const { return Compare(other, 0); }
  int32_t OMIdCmpClasses(TDOMId const &other, int32_t strict) const { return Compare(other, strict ? 3 : 1); }
  int32_t OMIdCmpAllOMIdNames(TDOMId const &other) const { return Compare(other, 4); }
  int32_t OMIdCmpGenClassStrict(TDOMId const &other) const { return Compare(other, 4); }
  int32_t OMIdCmpSubNameChk(TDOMId const &other) const { return Compare(other, 8); }
  int32_t OMIdCmpGenClass(TDOMId const &other) const { return Compare(other, 16); }
  int32_t OMIdCmpTypeDefChk(TDOMId const &other) const { return Compare(other, 32); }
  int32_t OMIdCompare(TDOMId const &other, int32_t mode) const { return Compare(other, mode); }

 protected:
  int32_t Compare(TDOMId const &other, int32_t mode) const;
  // A write handle over a shared OMId refuses to change it (1, reported).
  FUNDO_NODISCARD MgErr RefuseShared(char const *operation) const;
  TDOMIdImpPtr imp_;
};

class TDWOMId;

class TDROMId : public TDOMId {
 public:
  TDROMId() = default;
  explicit TDROMId(TDOMIdImpPtr const &imp) : TDOMId(imp) {}
  TDWOMId CheckOut() const;
  // By the identity of the imps: two handles of one shared OMId are equivalent.
  bool operator<(TDROMId const &other) const { return imp_.get() < other.imp_.get(); }
};

class TDWOMId : public TDOMId {
 public:
  TDWOMId() = default;
  explicit TDWOMId(TDOMIdImpPtr const &imp) : TDOMId(imp) {}
  // The null handle logs "bad" (level 0) and answers the null OMId.
  TDROMId CheckIn() const;
  TDWOMId Clone() const;
  void SetContextRecursive(VXContext const *context) const;
};

class TDROMIdNull : public TDROMId {};
class TDWOMIdNull : public TDWOMId {};

TDROMId const &GNullOMId();
// A read handle on a raw imp: no check-in, no kind test.
TDROMId MakeTDROMIdFromTDOMIdImp(TDOMIdImp const *imp);

// ---- basic OMIds: the kind alone -----------------------------------------------------

class TDBasicOMIdImp : public TDOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  using TDOMIdImp::TDOMIdImp;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  int32_t IsBasicOMId() const override { return 1; }
  int32_t OMIdCompare(TDOMIdImp const *, int32_t) const override { return OMIdCmpResult::kSame; }
};

// Kinds 0, 2, 3, 4, 5, 9, 13, 16, 19, 31, 34, 35, 36.
[[gnu::visibility("hidden")]]
bool IsBasicOMIdKind(uint16_t kind);

class TDWBasicOMId;
class TDRBasicOMId : public TDROMId {
 public:
  TDRBasicOMId() = default;
  explicit TDRBasicOMId(TDOMIdImpPtr const &imp) : TDROMId(imp && imp->IsBasicOMId() ? imp : TDOMIdImpPtr()) {}
  // A basic kind: the shared OMId of it; any other kind the null OMId.
  explicit TDRBasicOMId(uint16_t kind);
  TDWBasicOMId CheckOut() const;
};

class TDWBasicOMId : public TDWOMId {
 public:
  TDWBasicOMId() = default;
  explicit TDWBasicOMId(TDOMIdImpPtr const &imp) : TDWOMId(imp && imp->IsBasicOMId() ? imp : TDOMIdImpPtr()) {}
  explicit TDWBasicOMId(uint16_t kind);
  // Null stays null, silently.
  TDRBasicOMId CheckIn() const;
  TDWBasicOMId Clone() const;
};

// ---- container OMIds: the kind and an element descriptor -----------------------------

class TDContainerOMIdBaseImp : public TDOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDContainerOMIdBaseImp(uint16_t kind, TDImpPtr const &subTD) : TDOMIdImp(kind), subTD_(subTD) {}
  ~TDContainerOMIdBaseImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  int32_t UnephemeralizeTD(int32_t queryOnly) override;
  FUNDO_NODISCARD MgErr FlattenOMIdForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t DefinedType(int32_t how) const override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsContainerBaseOMId() const override { return 1; }
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;

  // Null without one; the shared element itself; a private copy of a
  // writable one (the held writable element never leaves).
  [[gnu::visibility("hidden")]] TDImpPtr GetSubTD() const;
  TDImpPtr const &GetSubTDNoCopy() const { return subTD_; }
  // 1 for a null descriptor (nothing changed), 2 when no copy could be made.
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr SetSubTD(TD const &td);
  void RemoveSubTD();
  int32_t IsRecursiveType() const { return subTD_ ? subTD_->IsRecursiveType() : 0; }

 protected:
  void MemberCheckIn(TDContainerOMIdBaseImp &target) const;
  void MemberCloneOrCheckOut(TDContainerOMIdBaseImp &target) const;

 private:
  TDImpPtr subTD_;
};

class TDContainerOMIdImp : public TDContainerOMIdBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDContainerOMIdImp(uint16_t kind, TDImpPtr const &subTD = TDImpPtr())
      : TDContainerOMIdBaseImp(kind, subTD) {}
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  // Fills `target`, a new OMId of this kind, as CheckIn fills the shared
  // copy it makes.
  [[gnu::visibility("hidden")]] void FillSharedCopy(TDContainerOMIdImp &target) const { MemberCheckIn(target); }
  int32_t IsContainerOMId() const override { return 1; }
  int32_t IsDataLogFileRefType() const override;
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;
};

class TDWContainerOMIdBase;
class TDRContainerOMIdBase : public TDROMId {
 public:
  TDRContainerOMIdBase() = default;
  explicit TDRContainerOMIdBase(TDOMIdImpPtr const &imp)
      : TDROMId(imp && imp->IsContainerBaseOMId() ? imp : TDOMIdImpPtr()) {}
  // The null TD for a null handle or a missing element.
  TDR GetSubTD() const;
};

class TDWContainerOMIdBase : public TDWOMId {
 public:
  TDWContainerOMIdBase() = default;
  explicit TDWContainerOMIdBase(TDOMIdImpPtr const &imp)
      : TDWOMId(imp && imp->IsContainerBaseOMId() ? imp : TDOMIdImpPtr()) {}
  // A private copy of a writable element; the null TD otherwise.
  TDW GetSubTD() const;
  // 42 for a null handle, 1 for a shared OMId (reported); else the imp's answer.
  FUNDO_NODISCARD MgErr SetSubTD(TD const &td) const;
  FUNDO_NODISCARD MgErr RemoveSubTD() const;
};

class TDWContainerOMId;
class TDRContainerOMId : public TDRContainerOMIdBase {
 public:
  TDRContainerOMId() = default;
  explicit TDRContainerOMId(TDOMIdImpPtr const &imp)
      : TDRContainerOMIdBase(imp && imp->IsContainerOMId() ? imp : TDOMIdImpPtr()) {}
  // Kinds 1, 17, 18, 25 and 32: a new container OMId, checked in; any
  // other kind (FIFO, 33, included) the null OMId.
  TDRContainerOMId(uint16_t kind, TDR const &subTD);
  TDWContainerOMId CheckOut() const;
};

class TDWContainerOMId : public TDWContainerOMIdBase {
 public:
  TDWContainerOMId() = default;
  explicit TDWContainerOMId(TDOMIdImpPtr const &imp)
      : TDWContainerOMIdBase(imp && imp->IsContainerOMId() ? imp : TDOMIdImpPtr()) {}
  TDWContainerOMId(uint16_t kind, TD const &subTD);
  TDRContainerOMId CheckIn() const;
  TDWContainerOMId Clone() const;
};

// Kinds 1, 17, 18, 25 and 32.
[[gnu::visibility("hidden")]]
bool IsTypedContainerOMIdKind(uint16_t kind);

// ---- VX object OMIds ---------------------------------------------------------------------

// The host's class hierarchy of the environment's objects.
class IVXObjectManagerForVantrix {
 public:
  virtual int32_t ClassExistsInVersion(uint32_t version, uint16_t classID) = 0;  // 1
  virtual int32_t ClassHasDataType(uint16_t classID) = 0;                       // 2
  virtual int32_t ClassIsA(uint16_t classID, uint16_t baseClassID) = 0;         // 3
  virtual int32_t ClassIsControlLike(uint16_t classID) = 0;                     // 4
  virtual int32_t ClassIsControl(uint16_t classID) = 0;                         // 5

  virtual ~IVXObjectManagerForVantrix() = default;
};

void SetVXObjectManager(IVXObjectManagerForVantrix *manager);
[[gnu::visibility("hidden")]]
IVXObjectManagerForVantrix *GetVXObjectManager();

constexpr uint16_t kVXObjOMIdKind = 8;
constexpr uint16_t kVXObjDefaultClass = 3;

class TDVXObjOMIdImp : public TDContainerOMIdBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDVXObjOMIdImp(uint16_t classID, TDImpPtr const &subTD);
  TDVXObjOMIdImp(uint16_t classID, TDImpPtr const &subTD, uint32_t extClassType, QualifiedName const &extClassName);
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsVXObjOMId() const override { return 1; }
  int32_t IsVXObjAppOMId() const override;
  int32_t IsVXObjVIOMId() const override;
  int32_t IsVXObjStrictVIOMId() const override;
  int32_t IsVXObjControlOMId() const override;
  int32_t IsVXObjStrictControlOMId() const override;
  int32_t IsVXObjProjectOMId() const override;
  int32_t IsVXObjSceneOMId() const override;
  int32_t IsVXObjVXTargetOMId() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;

  uint16_t GetClassID() const { return classID_; }
  int32_t IsVXObjBDClass() const { return classID_ >= 0x4000 ? 1 : 0; }
  uint32_t GetExtClassType() const { return extClassType_; }
  QualifiedName const &GetExtClassName() const { return extClassName_; }
  void SetClassID(uint16_t classID);
  void SetExtClassType(uint32_t type);
  FUNDO_NODISCARD MgErr SetExtClassName(QualifiedName const &name);

 private:
  uint16_t classID_;
  uint32_t extClassType_ = 0;
  QualifiedName extClassName_;
};

class TDWVXObjOMId;
class TDRVXObjOMId : public TDROMId {
 public:
  TDRVXObjOMId() = default;
  explicit TDRVXObjOMId(TDOMIdImpPtr const &imp) : TDROMId(imp && imp->IsVXObjOMId() ? imp : TDOMIdImpPtr()) {}
  TDRVXObjOMId(uint16_t classID, TDR const &subTD);
  TDRVXObjOMId(uint16_t classID, TDR const &subTD, uint32_t extClassType, QualifiedName const &extClassName);
  TDWVXObjOMId CheckOut() const;
  // 0, 0, the empty name and false for a null handle.
  uint16_t GetClassID() const;
  uint32_t GetExtClassType() const;
  QualifiedName const &GetExtClassName() const;
  int32_t IsExternalClass() const;
  TDR GetSubTD() const { return TDRContainerOMIdBase(imp_).GetSubTD(); }
};

class TDWVXObjOMId : public TDWOMId {
 public:
  TDWVXObjOMId() = default;
  explicit TDWVXObjOMId(TDOMIdImpPtr const &imp) : TDWOMId(imp && imp->IsVXObjOMId() ? imp : TDOMIdImpPtr()) {}
  TDWVXObjOMId(uint16_t classID, TD const &subTD);
  TDWVXObjOMId(uint16_t classID, TD const &subTD, uint32_t extClassType, QualifiedName const &extClassName);
  TDRVXObjOMId CheckIn() const;
  TDWVXObjOMId Clone() const;
  uint16_t GetClassID() const;
  uint32_t GetExtClassType() const;
  QualifiedName const &GetExtClassName() const;
  int32_t IsExternalClass() const;
  // A null handle changes nothing (1 where an answer is given); a shared
  // OMId is refused (1, reported).
  FUNDO_NODISCARD MgErr SetClassID(uint16_t classID) const;
  FUNDO_NODISCARD MgErr SetExtClassType(uint32_t type) const;
  FUNDO_NODISCARD MgErr SetExtClassName(QualifiedName const &name) const;
  // Copies the external class name of other's VX object OMId, not its
  // type; an other that is null or no VX object OMId empties the name.
  FUNDO_NODISCARD MgErr SetExtClassInfoFromOMId(TDROMId const &other) const;
};

// The scene test for a bare class id (0 without a VX object manager).
int32_t IsSceneClass(int32_t classID);

VANTRIX_API_END
