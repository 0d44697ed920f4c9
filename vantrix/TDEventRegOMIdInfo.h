// vantrix/TDEventRegOMIdInfo.h - one event of an event registration: the
// event's code, a flag word and the descriptor of the data it delivers.
// Entries are shared like descriptors: equal checked-in entries are one
// object, kept in their own dictionary.
#pragma once

#include <cstdint>

#include "vantrix/TD.h"
#include "vantrix/TDDictionary.h"
#include "vantrix/TDRefCounted.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDEventRegOMIdInfoImp;
using TDEventRegOMIdInfoImpPtr = TDTypedRefCountedPtr<TDEventRegOMIdInfoImp>;

class TDEventRegOMIdInfoImp : public TDRefCountedHashedObj {
 public:
  TDEventRegOMIdInfoImp(int16_t flags, uint32_t code, TDImpPtr const &subTD)
      : flags_(flags), code_(code), subTD_(subTD) {}
  // The flags rotated left by 8, plus the code, plus the sub-descriptor's
  // hash (32-bit wrap).
  int32_t ComputeHashValue() const override;

  // Equal flags and codes, and both without sub-descriptor or both with
  // equal ones.
  int32_t IsSameAs(TDEventRegOMIdInfoImp const &other) const;
  // The stored equal entry, or a stored copy over the checked-in
  // sub-descriptor; NULL when memory runs out.
  TDEventRegOMIdInfoImpPtr CheckIn() const;
  // A private entry over a private copy of the sub-descriptor.
  TDEventRegOMIdInfoImpPtr CloneOrCheckOut() const;

  int16_t GetEventCodeFlags() const { return flags_; }
  uint32_t GetEventCode() const { return code_; }
  TDImpPtr const &GetSubTD() const { return subTD_; }
  // Each setter clears the cached hash; only private entries are changed.
  void SetEventCodeFlags(int16_t flags);
  void SetEventCode(uint32_t code);
  void SetSubTD(TDImpPtr const &subTD);

 private:
  int16_t flags_;
  uint32_t code_;
  TDImpPtr subTD_;
};

inline int32_t DictionaryIsSame(TDEventRegOMIdInfoImp const &probe, TDEventRegOMIdInfoImp const &stored) {
  return probe.IsSameAs(stored);
}

class EventRegOMIdInfoDictionary : public Dictionary<TDEventRegOMIdInfoImpPtr, TDEventRegOMIdInfoImp> {
 public:
  char const *GetName() const override { return "EventRegOMId"; }
};

EventRegOMIdInfoDictionary &TheEventRegOMIdInfoDictionary();

VANTRIX_API_END
