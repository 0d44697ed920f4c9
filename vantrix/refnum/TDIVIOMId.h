// vantrix/refnum/TDIVIOMId.h - IVI object ids (kind 15): an I/O-base OMId (class
// name "IVI" by default, tag) with an ordered list of IVI sub-types, each a
// 16-bit sub-type number with an OMId of its own. Sub-types are shared
// through their own dictionary, like OMIds.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/refnum/TDIOOMId.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDIVISubTypeImp;
using TDIVISubTypeImpPtr = TDTypedRefCountedPtr<TDIVISubTypeImp>;

class TDIVISubTypeImp : public TDRefCountedHashedObj {
 public:
  TDIVISubTypeImp(int16_t number, TDOMIdImpPtr const &omid) : number_(number), omid_(omid) {}
  ~TDIVISubTypeImp() override;                                                       // 1
  // 2: GetHashValue, the cached hash of the base.
  int32_t ComputeHashValue() const override;                                         // 3
  FUNDO_NODISCARD virtual MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const;     // 4
  FUNDO_NODISCARD virtual MgErr FlattenForSaving(TDDataWriter *writer) const;                        // 5
  FUNDO_NODISCARD virtual MgErr FlattenPartsForSaving(TDDataWriter *writer) const;                   // 6
  // An absent nested OMId sorts before a present one.
  virtual int32_t CompareForSorting(TDIVISubTypeImp const *other) const;             // 7
  virtual void PrintDebugStr(unsigned char const *prefix) const;                     // 8

  [[gnu::visibility("hidden")]] TDIVISubTypeImpPtr CheckIn() const;
  [[gnu::visibility("hidden")]] TDIVISubTypeImpPtr CloneOrCheckOut() const;
  [[gnu::visibility("hidden")]] bool IsSameAs(TDIVISubTypeImp const &other) const;
  // Shared once checked in: only a private sub-type changes.
  bool IsShared() const { return shared_; }

  int16_t GetSubType() const { return number_; }
  TDOMIdImpPtr const &GetSubOMId() const { return omid_; }
  void SetSubType(int16_t number);
  void SetSubOMId(TDOMIdImpPtr const &omid);

 private:
  int16_t number_;
  TDOMIdImpPtr omid_;
  bool shared_ = false;
};

inline int32_t DictionaryIsSame(TDIVISubTypeImp const &probe, TDIVISubTypeImp const &stored) {
  return probe.IsSameAs(stored) ? 1 : 0;
}

class IVISubTypeDictionary : public Dictionary<TDIVISubTypeImpPtr, TDIVISubTypeImp> {
 public:
  char const *GetName() const override { return "IVISubType"; }
};

// Made on first use; the type manager registers it for garbage collection.
IVISubTypeDictionary &TheIVISubTypeDictionary();

class TDRIVISubType {
 public:
  TDRIVISubType() = default;
  explicit TDRIVISubType(TDIVISubTypeImpPtr const &imp) : imp_(imp) {}
  // A new sub-type, checked in.
  TDRIVISubType(int16_t number, TDROMId const &subOMId);
  // Both log "This type descriptor has no internals!" (level 2) for a null handle.
  int16_t GetSubType() const;
  TDROMId GetSubOMId() const;
  bool IsNull() const { return !imp_; }
  TDIVISubTypeImp *GetImpRaw() const { return imp_.get(); }

 private:
  TDIVISubTypeImpPtr imp_;
};

class TDWIVISubType {
 public:
  TDWIVISubType() = default;
  explicit TDWIVISubType(TDIVISubTypeImpPtr const &imp) : imp_(imp) {}
  TDWIVISubType(int16_t number, TDWOMId const &subOMId);
  // 0 for a null handle, silently.
  int16_t GetSubType() const;
  TDWOMId GetSubOMId() const;
  // 42 for a null handle; 1 for a shared sub-type (reported).
  FUNDO_NODISCARD MgErr SetSubType(int16_t number) const;
  // Holds the handle's OMId as it is (no copy, no check-in).
  FUNDO_NODISCARD MgErr SetSubOMId(TDWOMId const *subOMId) const;
  bool IsNull() const { return !imp_; }
  TDIVISubTypeImp *GetImpRaw() const { return imp_.get(); }

 private:
  TDIVISubTypeImpPtr imp_;
};

constexpr uint16_t kIVIOMIdKind = 15;

class TDIVIOMIdImp : public TDIOBaseOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // "IVI" for a null class name; the list holds the given sub-types.
  explicit TDIVIOMIdImp(unsigned char const *className, std::vector<TDIVISubTypeImpPtr> const *subTypes = nullptr);
  ~TDIVIOMIdImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  FUNDO_NODISCARD MgErr FlattenOMIdForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsIVIOMId() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;

  uint32_t GetNumSubTypes() const { return static_cast<uint32_t>(subTypes_.size()); }
  // Each adds a private copy. 1 for a null sub-type or an index out of
  // range, 2 when no copy could be made or the sub-type holds an IVI OMId
  // (IVI OMIds never nest), 42 when the list cannot grow.
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr AppendSubType(TDIVISubTypeImp const *subType);
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr InsertSubTypeAt(TDIVISubTypeImp const *subType, uint32_t index);
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr ReplaceSubTypeAt(TDIVISubTypeImp const *subType, uint32_t index);
  FUNDO_NODISCARD MgErr RemoveSubType(uint32_t index);
  FUNDO_NODISCARD MgErr RemoveAllSubTypes();
  // A private copy; null out of range.
  [[gnu::visibility("hidden")]] TDIVISubTypeImpPtr GetSubTypeAt(uint32_t index) const;
  TDIVISubTypeImp const *GetSubTypeNoCopy(uint32_t index) const {
    return index < subTypes_.size() ? subTypes_[index].get() : nullptr;
  }

 private:
  [[gnu::visibility("hidden")]]
  FUNDO_NODISCARD MgErr Admit(TDIVISubTypeImp const *subType, TDIVISubTypeImpPtr *copy) const;
  std::vector<TDIVISubTypeImpPtr> subTypes_;
};

class TDWIVIOMId;
class TDRIVIOMId : public TDRIOBaseOMId {
 public:
  TDRIVIOMId() = default;
  explicit TDRIVIOMId(TDOMIdImpPtr const &imp) : TDRIOBaseOMId(imp && imp->IsIVIOMId() ? imp : TDOMIdImpPtr()) {}
  // Checked in; "IVI" for a null class name.
  explicit TDRIVIOMId(unsigned char const *className);
  TDWIVIOMId CheckOut() const;
  uint32_t GetNumSubTypes() const;
  // A private copy; the default sub-type (0 with the generic basic OMId)
  // for a null handle or an index out of range.
  TDRIVISubType GetSubType(int32_t index) const;
};

class TDWIVIOMId : public TDWIOBaseOMId {
 public:
  TDWIVIOMId() = default;
  explicit TDWIVIOMId(TDOMIdImpPtr const &imp) : TDWIOBaseOMId(imp && imp->IsIVIOMId() ? imp : TDOMIdImpPtr()) {}
  explicit TDWIVIOMId(unsigned char const *className);
  TDRIVIOMId CheckIn() const;
  TDWIVIOMId Clone() const;
  uint32_t GetNumSubTypes() const;
  TDWIVISubType GetSubType(uint32_t index) const;
  // 42 for a null handle, 1 for a shared OMId (reported); else the imp's answer.
  FUNDO_NODISCARD MgErr AppendSubType(TDWIVISubType const &subType) const;
  FUNDO_NODISCARD MgErr InsertSubTypeAt(TDWIVISubType const &subType, uint32_t index) const;
  FUNDO_NODISCARD MgErr ReplaceSubTypeAt(TDWIVISubType const &subType, uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveSubType(uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveAllSubTypes() const;
};

VANTRIX_API_END
