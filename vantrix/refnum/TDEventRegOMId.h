// vantrix/refnum/TDEventRegOMId.h - event registrations: the entries (event code,
// flags, the descriptor of the event's data), shared through their own
// dictionary, and the event-registration OMId (kind 23) holding an ordered
// list of them.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/refnum/TDOMId.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDEventRegOMIdInfoImp;
using TDEventRegOMIdInfoImpPtr = TDTypedRefCountedPtr<TDEventRegOMIdInfoImp>;

class TDEventRegOMIdInfoImp : public TDRefCountedHashedObj {
 public:
  TDEventRegOMIdInfoImp(int16_t flags, uint32_t code, TDImpPtr const &subTD)
      : flags_(flags), code_(code), subTD_(subTD) {}
  ~TDEventRegOMIdInfoImp() override;
  int32_t ComputeHashValue() const override;
  // Adds 6, and the data descriptor's index (and its record when not saved yet).
  FUNDO_NODISCARD virtual MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const;
  FUNDO_NODISCARD virtual MgErr FlattenInfoForSaving(TDDataWriter *writer) const;
  // 42 without a data descriptor or when the save table does not hold it.
  FUNDO_NODISCARD virtual MgErr FlattenInfoPartsForSaving(TDDataWriter *writer) const;
  FUNDO_NODISCARD virtual MgErr ConstructInfo(TDDataReader *reader);
  virtual int32_t CompareForSorting(TDEventRegOMIdInfoImp const *other) const;
  virtual TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse);
  virtual void PrintDebugStr(unsigned char const *prefix) const;

  TDEventRegOMIdInfoImpPtr CheckIn() const;
  TDEventRegOMIdInfoImpPtr CloneOrCheckOut() const;
  bool IsSameAs(TDEventRegOMIdInfoImp const &other) const;
  // 0x40 for other codes or a missing descriptor; else the descriptors' comparison.
  [[gnu::visibility("hidden")]] int32_t CmpInfo(TDEventRegOMIdInfoImp const &other, int32_t flags) const;
  bool IsShared() const { return shared_; }

  int16_t GetEventCodeFlags() const { return flags_; }
  uint32_t GetEventCode() const { return code_; }
  TDImpPtr const &GetSubTD() const { return subTD_; }
  void SetEventCodeFlags(int16_t flags);
  void SetEventCode(uint32_t code);
  void SetSubTD(TDImpPtr const &subTD);

 private:
  int16_t flags_;
  uint32_t code_;
  TDImpPtr subTD_;
  bool shared_ = false;
};

inline int32_t DictionaryIsSame(TDEventRegOMIdInfoImp const &probe, TDEventRegOMIdInfoImp const &stored) {
  return probe.IsSameAs(stored) ? 1 : 0;
}

class EventRegOMIdInfoDictionary : public Dictionary<TDEventRegOMIdInfoImpPtr, TDEventRegOMIdInfoImp> {
 public:
  char const *GetName() const override { return "EventRegOMId"; }
};

// Made on first use; the type manager registers it for garbage collection.
EventRegOMIdInfoDictionary &TheEventRegOMIdInfoDictionary();

class TDREventRegOMIdInfo {
 public:
  explicit TDREventRegOMIdInfo(TDEventRegOMIdInfoImpPtr const &imp) : imp_(imp) {}
  // A new entry, checked in.
  TDREventRegOMIdInfo(int16_t flags, uint32_t code, TDR const &subTD);
  // On a null handle each reports "This type descriptor has no internals!".
  uint32_t GetEventCode() const;
  int16_t GetEventCodeFlags() const;
  TDR GetSubTD() const;
  TDEventRegOMIdInfoImp *GetImpRaw() const { return imp_.get(); }
  TDEventRegOMIdInfoImpPtr const &GetImp() const { return imp_; }

 private:
  TDEventRegOMIdInfoImpPtr imp_;
};

class TDWEventRegOMIdInfo {
 public:
  explicit TDWEventRegOMIdInfo(TDEventRegOMIdInfoImpPtr const &imp) : imp_(imp) {}
  // A new private entry holding subTD as it is.
  TDWEventRegOMIdInfo(int16_t flags, uint32_t code, TDW const &subTD);
  uint32_t GetEventCode() const;
  int16_t GetEventCodeFlags() const;
  // The null TD for a shared descriptor.
  TDW GetSubTD() const;
  // 42 for a null handle (reported); 1 for a shared entry (reported).
  FUNDO_NODISCARD MgErr SetEventCode(uint32_t code) const;
  FUNDO_NODISCARD MgErr SetEventCodeFlags(int16_t flags) const;
  FUNDO_NODISCARD MgErr SetSubTD(TDW const *subTD) const;
  TDEventRegOMIdInfoImp *GetImpRaw() const { return imp_.get(); }
  TDEventRegOMIdInfoImpPtr const &GetImp() const { return imp_; }

 private:
  TDEventRegOMIdInfoImpPtr imp_;
};

constexpr uint16_t kEventRegOMIdKind = 23;

class TDEventRegOMIdImp : public TDOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDEventRegOMIdImp() : TDOMIdImp(kEventRegOMIdKind) {}
  // A null entry, or one without data descriptor, gives an empty list.
  [[gnu::visibility("hidden")]] explicit TDEventRegOMIdImp(TDEventRegOMIdInfoImpPtr const &entry);
  explicit TDEventRegOMIdImp(std::vector<TDEventRegOMIdInfoImpPtr> entries)
      : TDOMIdImp(kEventRegOMIdKind), entries_(std::move(entries)) {}
  ~TDEventRegOMIdImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  FUNDO_NODISCARD MgErr FlattenOMIdForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsEventRegOMId() const override { return 1; }
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;

  uint32_t GetNumElts() const { return static_cast<uint32_t>(entries_.size()); }
  // The stored entry when its descriptor is shared, else a private copy;
  // null out of range.
  TDEventRegOMIdInfoImpPtr GetEltInfo(uint32_t index) const;
  // 1 for a null entry, one without data descriptor or an index out of
  // range; 2 when no copy could be made; 42 when the list cannot grow.
  FUNDO_NODISCARD MgErr AppendEltInfo(TDEventRegOMIdInfoImp *entry);
  FUNDO_NODISCARD MgErr InsertEltInfoAt(TDEventRegOMIdInfoImp *entry, uint32_t index);
  FUNDO_NODISCARD MgErr ReplaceEltInfoAt(TDEventRegOMIdInfoImp *entry, uint32_t index);
  FUNDO_NODISCARD MgErr RemoveEltInfo(uint32_t index);
  FUNDO_NODISCARD MgErr RemoveAllEltInfos();
  FUNDO_NODISCARD MgErr ReserveElementCount(int32_t count);

 private:
  [[gnu::visibility("hidden")]]
  FUNDO_NODISCARD MgErr Stored(TDEventRegOMIdInfoImp *entry, TDEventRegOMIdInfoImpPtr *out);
  std::vector<TDEventRegOMIdInfoImpPtr> entries_;
};

class TDWEventRegOMId;
class TDREventRegOMId : public TDROMId {
 public:
  TDREventRegOMId() = default;
  explicit TDREventRegOMId(TDOMIdImpPtr const &imp) : TDROMId(imp && imp->IsEventRegOMId() ? imp : TDOMIdImpPtr()) {}
  // A new OMId holding the entry, checked in.
  explicit TDREventRegOMId(TDREventRegOMIdInfo const &entry);
  TDWEventRegOMId CheckOut() const;
  uint32_t GetNumElts() const;
  // A new empty entry (flags 0, code 0, no descriptor) out of range.
  TDREventRegOMIdInfo GetEltInfo(int32_t index) const;
  bool IsSane() const { return true; }
};

class TDWEventRegOMId : public TDWOMId {
 public:
  explicit TDWEventRegOMId(TDOMIdImpPtr const &imp) : TDWOMId(imp && imp->IsEventRegOMId() ? imp : TDOMIdImpPtr()) {}
  // A new empty OMId.
  TDWEventRegOMId();
  explicit TDWEventRegOMId(TDWEventRegOMIdInfo const &entry);
  TDREventRegOMId CheckIn() const;
  TDWEventRegOMId Clone() const;
  uint32_t GetNumElts() const;
  TDWEventRegOMIdInfo GetEltInfo(uint32_t index) const;
  bool IsSane() const { return true; }
  // 1 for a null handle or a shared OMId (reported); else the imp's answer.
  FUNDO_NODISCARD MgErr AppendEltInfo(TDWEventRegOMIdInfo const &entry) const;
  FUNDO_NODISCARD MgErr InsertEltInfoAt(TDWEventRegOMIdInfo const &entry, uint32_t index) const;
  FUNDO_NODISCARD MgErr ReplaceEltInfoAt(TDWEventRegOMIdInfo const &entry, uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveEltInfo(uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveAllEltInfos() const;
  FUNDO_NODISCARD MgErr ReserveElementCount(int32_t count) const;
};

VANTRIX_API_END
