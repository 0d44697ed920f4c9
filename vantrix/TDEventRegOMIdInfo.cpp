// Event-registration entries and their dictionary.
#include "vantrix/TDEventRegOMIdInfo.h"

#include <new>

#include "vantrix/TDAttribute.h"

int32_t TDEventRegOMIdInfoImp::ComputeHashValue() const {
  // A negative flag word is sign-extended to 32 bits before rotating, so its high bits wrap into
  // the low byte; for example, flags 0x0001 and code 5 give 0x105 before the sub-descriptor's hash
  // is added.
  uint32_t h = RotateLeft(static_cast<uint32_t>(static_cast<int32_t>(flags_)), 8) + code_;
  if (subTD_) h += static_cast<uint32_t>(subTD_->GetHashValue());
  return static_cast<int32_t>(h);
}

int32_t TDEventRegOMIdInfoImp::IsSameAs(TDEventRegOMIdInfoImp const &other) const {
  if (flags_ != other.flags_ || code_ != other.code_) return 0;
  // An entry with a sub-descriptor never equals one without; two entries that both lack one are
  // equal here.
  if (!subTD_ || !other.subTD_) return !subTD_ && !other.subTD_ ? 1 : 0;
  // The same sub-descriptor object counts as equal without the deep comparison.
  return subTD_.get() == other.subTD_.get() || subTD_->IsSameAs(*other.subTD_) ? 1 : 0;
}

TDEventRegOMIdInfoImpPtr TDEventRegOMIdInfoImp::CheckIn() const {
  // The lambda builds the copy to store: the sub-descriptor is checked in first so the stored
  // entry holds the shared one, and a failed sub check-in yields null.
  return TheEventRegOMIdInfoDictionary().CheckIn(*this, [](TDEventRegOMIdInfoImp const *entry) {
    TDImpPtr sub;
    if (entry->subTD_) {
      sub = entry->subTD_->CheckIn();
      if (!sub) return TDEventRegOMIdInfoImpPtr();
    }
    // With nothrow, running out of memory gives a null pointer instead of an exception.
    return TDEventRegOMIdInfoImpPtr(new (std::nothrow) TDEventRegOMIdInfoImp(entry->flags_, entry->code_, sub));
  });
}

TDEventRegOMIdInfoImpPtr TDEventRegOMIdInfoImp::CloneOrCheckOut() const {
  TDImpPtr sub;
  if (subTD_) {
    sub = subTD_->CloneOrCheckOut();
    // A failed sub-descriptor copy fails the whole clone with null.
    if (!sub) return TDEventRegOMIdInfoImpPtr();
  }
  return TDEventRegOMIdInfoImpPtr(new (std::nothrow) TDEventRegOMIdInfoImp(flags_, code_, sub));
}

void TDEventRegOMIdInfoImp::SetEventCodeFlags(int16_t flags) {
  flags_ = flags;
  // The cached hash covers the flags, the code and the sub-descriptor, so every setter must clear
  // it.
  InvalidateHash();
}

void TDEventRegOMIdInfoImp::SetEventCode(uint32_t code) {
  code_ = code;
  InvalidateHash();
}

void TDEventRegOMIdInfoImp::SetSubTD(TDImpPtr const &subTD) {
  subTD_ = subTD;
  InvalidateHash();
}

EventRegOMIdInfoDictionary &TheEventRegOMIdInfoDictionary() {
  // A function-local static, built on first use.
  static EventRegOMIdInfoDictionary dictionary;
  return dictionary;
}
