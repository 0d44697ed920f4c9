// String, picture, path and substring descriptors and their data.
#include "vantrix/string/TDStringBase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/TDDataStream.h"

using vantrix_internal::MakeNamedImp;
using vantrix_internal::ReportSerious;
using vantrix_internal::TabbedPrefix;

namespace {

// Each id goes with one kind of report below: the debug print lines, a preallocated fixed or
// bounded string of the wrong size in ReadData, substring ReadData, a substring stride other than
// 1, and a path conversion to a non-path destination.
constexpr uint32_t kIdPrint = 0x56530001u;
constexpr uint32_t kIdPrealloc = 0x56530002u;
constexpr uint32_t kIdSubRead = 0x56530003u;
constexpr uint32_t kIdSubStride = 0x56530004u;
constexpr uint32_t kIdNotPath = 0x56530005u;

// ReadData stores kMalformed for a negative count or a huge count the input cannot back. It stores
// kStringOutOfMemory in place of mFullErr when a string handle cannot be sized.
constexpr MgErr kMalformed = 116;
constexpr MgErr kStringOutOfMemory = 1156;
// Counts above this must be backed by the bytes left in the input.
constexpr int32_t kPlausibleCount = 0x200000;

// Slots may lie at any offset of packed data: read and write them as bytes.
template <class T>
T LoadSlot(void const *slot) {
  // Copying through memcpy reads a T at any alignment, where dereferencing a misaligned T* would
  // be undefined behaviour.
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}
template <class T>
void StoreSlot(void *slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}

// Slots are packed LStrHandle values, so slot i starts i * sizeof(LStrHandle) bytes in. With
// 8-byte pointers, slot 3 starts at byte 24. SlotAt reads the handle there and SlotAddress gives
// the place to store one.
LStrHandle SlotAt(void const *slots, int32_t i) {
  return LoadSlot<LStrHandle>(static_cast<uint8_t const *>(slots) + sizeof(LStrHandle) * static_cast<size_t>(i));
}
void *SlotAddress(void *slots, int32_t i) {
  return static_cast<uint8_t *>(slots) + sizeof(LStrHandle) * static_cast<size_t>(i);
}

// Without a buffer these answer 0, so the byte counts that ReadData and WriteData return come out
// as 0 rather than touching a null buffer.
uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t InputRemaining(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->Remaining() : 0; }
uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

// What a datum's check found goes to the host's check procedure (when one
// is installed) and is reported and answered.
FUNDO_NODISCARD MgErr ReportInsane(TDImp const &imp, void const *slot) {
  // The finding is turned into an error code in err. That code is reported with the descriptor's
  // type code and the slot's address, then returned to the VerifyData caller.
  int32_t err = 0;
  ReportVerifyFinding(&err, VerifyFinding::kBadHandle);
  ReportVerifyError(err, imp.GetTypeCode(), slot, 0);
  return err;
}

// Answers true for a null or non-string-base descriptor, a non-fixed length word, or a fixed
// capacity above capacity. For capacity 10: another fixed 12 gives true, fixed 10 or 8 gives
// false, and a variable one gives true. The CmpTD helpers use it to add the 0x80000 bit.
bool FixedOrLargerThan(TDImp const *other, int32_t capacity) {
  if (!other || !other->IsStringBase()) return true;
  int32_t len = static_cast<TDStringBaseImp const *>(other)->GetStringLen();
  return !TDStringLen::IsFixed(len) || TDStringLen::Capacity(len) > capacity;
}

// A substring datum is a VXSubStringRef record that may be unaligned in packed data.
VXSubStringRef LoadRecord(void const *datum) { return LoadSlot<VXSubStringRef>(datum); }

// The view's length for a substring destination of the given length word:
// a bound caps it, and so does a fixed size, so that no reader of the view
// walks past the characters it was made from.
int32_t CapView(int32_t length, int32_t destinationLen) {
  // Length 20 with a capacity-8 destination gives 8. With a variable destination it stays 20.
  if (TDStringLen::IsVariable(destinationLen)) return length;
  return std::min(length, TDStringLen::Capacity(destinationLen));
}

}  // namespace

// ---- base ------------------------------------------------------------------------

int32_t TDStringBaseImp::ComputeHashValue() const {
  // The unsigned addition wraps on overflow instead of being undefined. Two descriptors that
  // differ only in their length word then hash apart.
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) + static_cast<uint32_t>(stringLen_));
}

MgErr TDStringBaseImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // Counts the 4-byte length word that FlattenTDPartsForSaving writes. The word is not counted
  // when the writer's save table already holds this descriptor.
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 4;
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

int32_t TDStringBaseImp::IsSameAs(TDImp const &other) const {
  // The cast of other is reached only after TDImp::IsSameAs succeeds, because && short-circuits.
  if (&other == this) return 1;
  return TDImp::IsSameAs(other) && static_cast<TDStringBaseImp const &>(other).stringLen_ == stringLen_;
}

void TDStringBaseImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  // The base copies the common members first; the length word is then carried over. A null target
  // is left untouched.
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  static_cast<TDStringBaseImp *>(target.get())->SetStringLen(stringLen_);
}

void TDStringBaseImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  static_cast<TDStringBaseImp *>(target.get())->SetStringLen(stringLen_);
}

MgErr TDStringBaseImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  // The length word is the only string-specific part flattened, and ConstructTD reads it back in
  // this same place.
  writer->WriteI32(stringLen_);
  return writer->GetError();
}

MgErr TDStringBaseImp::ConstructTD(TDDataReader *reader) {
  // The hash is invalidated before stringLen_ changes, since ComputeHashValue folds it in. A read
  // error returns before the capacity check runs.
  InvalidateHash();
  stringLen_ = reader->ReadI32();
  if (reader->GetError() != 0) return reader->GetError();
  return CheckRecordCapacity(stringLen_);
}

FUNDO_NODISCARD MgErr CheckRecordCapacity(int32_t stringLen) {
  // Every datum of the descriptor holds its whole capacity: a record may
  // not make a few bytes of input claim gigabytes.
  return TDStringLen::Capacity(stringLen) > kMaxRecordStringCapacity ? mgStreamMalformedErr : mgNoErr;
}

// A string datum is one handle, so its size is a pointer's size on the target.
int32_t TDStringBaseImp::DataSizeCore(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

int32_t TDStringBaseImp::CompareForSorting(TDImp const *other) const {
  // Strings order by length word alone: lengths 5 and 9 give -1. Other descriptors fall back to
  // the base ordering.
  if (!other || !other->IsStringBase()) return TDImp::CompareForSorting(other);
  int32_t o = static_cast<TDStringBaseImp const *>(other)->stringLen_;
  return stringLen_ < o ? -1 : (stringLen_ > o ? 1 : 0);
}

MgErr TDStringBaseImp::VerifyData(void const *data, VXContext const *) const {
  // A null slot or null handle passes. Otherwise the handle must be a data-space handle whose size
  // covers the 4-byte count plus cnt characters; cnt 10 needs at least 14 bytes. The 64-bit sum
  // avoids overflow near INT32_MAX, and a negative count fails.
  if (!data) return mgNoErr;
  LStrHandle h = LoadSlot<LStrHandle>(data);
  if (!h) return mgNoErr;
  if (IsDSHandle(h)) {
    int32_t count = (*h)->cnt;
    if (count >= 0 && int64_t{DSGetHandleSize(reinterpret_cast<UHandle>(h))} >= int64_t{count} + 4) return mgNoErr;
  }
  return ReportInsane(*this, data);
}

MgErr TDStringBaseImp::InflateDefData(void *data, int32_t keep, int32_t clear, int32_t) const {
  // With keep set, an existing handle is left as is. Without keep the slot may be cleared first,
  // and a zero capacity then allocates nothing. Otherwise a handle of cap + 4 bytes is made; fixed
  // 16 gives a 20-byte handle with cnt 16, and bounded or variable ones start at cnt 0.
  if (!data) return mgNoErr;
  int32_t cap = TDStringLen::Capacity(stringLen_);
  if (!keep) {
    if (clear) StoreSlot<LStrHandle>(data, nullptr);
    if (cap == 0) return mgNoErr;
  } else if (LoadSlot<LStrHandle>(data)) {
    return mgNoErr;
  }
  // The same limit as array data: such a string cannot be held.
  if (CheckArrayDataLimit(static_cast<uint32_t>(cap) + 4u, 1) != mgNoErr) return mFullErr;
  // mFullErr is answered both when the limit check refuses the size and when the allocation fails.
  auto h = reinterpret_cast<LStrHandle>(DSNewHClr(static_cast<uint32_t>(cap) + 4u));
  if (!h) return mFullErr;
  (*h)->cnt = TDStringLen::IsFixed(stringLen_) ? cap : 0;
  StoreSlot(data, h);
  return mgNoErr;
}

MgErr TDStringBaseImp::DeflateData(void *data, void *end, int32_t disposeAll,
                                   HandleAllocationInterface const &allocation) const {
  // The answer is a byte count freed, not an error. disposeAll frees the handle, nulls the slot
  // and answers its whole size. A variable string shrinks to its count word: a 104-byte handle
  // answers 100, or 0 if the resize fails. A bounded string only has its count zeroed and keeps
  // its storage; a fixed one is untouched.
  if (!data || end <= data) return 0;
  LStrHandle h = LoadSlot<LStrHandle>(data);
  if (!h) return 0;
  auto handle = reinterpret_cast<UHandle>(h);
  int32_t size = static_cast<int32_t>(DSGetHandleSize(handle));
  if (disposeAll) {
    allocation.DisposeHandle(handle);
    StoreSlot<LStrHandle>(data, nullptr);
    return size;
  }
  if (TDStringLen::IsVariable(stringLen_)) {
    if (allocation.SetHandleSize(handle, 4) != mgNoErr) return 0;
    (*h)->cnt = 0;
    return size - 4;
  }
  if (!TDStringLen::IsFixed(stringLen_)) (*h)->cnt = 0;
  return 0;
}

MgErr TDStringBaseImp::ShrinkData(void *data, void *, int32_t keep, HandleAllocationInterface const &allocation) const {
  // This applies only to variable strings without keep. A handle larger than its 4-byte count is
  // disposed and the slot nulled, answering the freed size. An empty 4-byte handle is kept.
  if (keep || !data || !TDStringLen::IsVariable(stringLen_)) return 0;
  LStrHandle h = LoadSlot<LStrHandle>(data);
  if (!h) return 0;
  auto handle = reinterpret_cast<UHandle>(h);
  int32_t size = static_cast<int32_t>(DSGetHandleSize(handle));
  if (size <= 4) return 0;
  allocation.DisposeHandle(handle);
  StoreSlot<LStrHandle>(data, nullptr);
  return size;
}

MgErr TDStringBaseImp::ResetToDefaultData(void *data) const {
  if (!data) return mgNoErr;
  LStrHandle h = LoadSlot<LStrHandle>(data);
  // The copy routines take the handle's address and may replace the handle, so the result is
  // stored back into the slot each time. A fixed or bounded string first gets a handle from
  // InflateDefData, then is copied from a null source under its length word.
  if (TDStringLen::IsVariable(stringLen_)) {
    MgErr err = CopyLStr(nullptr, &h);
    StoreSlot(data, h);
    return err;
  }
  if (!h) {
    if (MgErr err = InflateDefData(data, 0, 1, 0)) return err;
    h = LoadSlot<LStrHandle>(data);
  }
  MgErr err = CopyBndFixString(nullptr, &h, stringLen_);
  StoreSlot(data, h);
  return err;
}

uint32_t TDStringBaseImp::FlatDataSize(VXDataWriter *, void const *data) const {
  // Flat form is a 4-byte count plus the characters. Without a datum, a fixed capacity of 6 counts
  // 10 bytes and anything else counts 4. A null handle or a count of 0 or below counts 4, and cnt
  // 7 counts 11.
  if (!data) return TDStringLen::IsFixed(stringLen_) ? static_cast<uint32_t>(TDStringLen::Capacity(stringLen_)) + 4u : 4u;
  LStrHandle h = LoadSlot<LStrHandle>(data);
  if (!h || (*h)->cnt <= 0) return 4;
  return static_cast<uint32_t>((*h)->cnt) + 4u;
}

int32_t TDStringBaseImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  // Each slot is written as one LStr, and a null handle is passed as null. The loop stops at the
  // first writer error. The answer is the writer offset's growth.
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  for (int32_t i = 0; i < count && writer->GetError() == 0; ++i) {
    LStrHandle h = data ? SlotAt(data, i) : nullptr;
    writer->WriteLStr(h ? *h : nullptr);
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

int32_t TDStringBaseImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // Per element, a 4-byte count is read and checked before anything is allocated. A count above
  // kPlausibleCount must be backed by the bytes left. With 1000 bytes left, a count of 3000000 is
  // malformed, while 100000 passes this check. With no data, the characters are skipped.
  if (!reader) return 0;
  int32_t localError = 0;
  if (!error) error = &localError;
  uint32_t before = InputOffset(reader);
  bool variable = TDStringLen::IsVariable(stringLen_);
  bool fixed = TDStringLen::IsFixed(stringLen_);
  for (int32_t i = 0; i < count; ++i) {
    int32_t k = reader->ReadI32();
    if (reader->GetError() != 0) {
      *error = reader->GetError();
      break;
    }
    // A negative count is no string: nothing is allocated for it.
    if (k < 0 || (k > kPlausibleCount && InputRemaining(reader) < static_cast<uint32_t>(k))) {
      *error = kMalformed;
      break;
    }
    if (!data) {
      reader->Skip(static_cast<uint32_t>(k));
      if (reader->GetError() != 0) {
        *error = reader->GetError();
        break;
      }
      continue;
    }
    void *slot = SlotAddress(data, i);
    // A variable string holds exactly k characters; fixed and bounded ones hold their descriptor's
    // capacity whatever k is.
    int32_t cap = variable ? k : TDStringLen::Capacity(stringLen_);
    LStrHandle h = LoadSlot<LStrHandle>(slot);
    if (cap == 0 && !h) {
      // Nothing to hold the characters: step over them so the next value
      // is read from its own place.
      reader->Skip(static_cast<uint32_t>(k));
      if (reader->GetError() != 0) {
        *error = reader->GetError();
        break;
      }
      continue;
    }
    // A capacity from a descriptor read with the data is outside input too:
    // a huge one must be one the stream could have backed.
    if (cap > kPlausibleCount && !h && static_cast<int64_t>(cap) > int64_t{k} + InputRemaining(reader)) {
      *error = kMalformed;
      break;
    }
    // A fixed or bounded handle of the wrong size is only reported; the resize below still brings
    // it to cap + 4.
    if (!variable && h && DSGetHandleSize(reinterpret_cast<UHandle>(h)) != static_cast<uint32_t>(cap) + 4u)
      ReportSerious(__FILE__, __LINE__, kIdPrealloc, "fixed/bounded str was preallocated to wrong size?");
    auto handle = reinterpret_cast<UHandle>(h);
    // The same array-data limit as InflateDefData is applied before the handle is resized or
    // created. On failure the loop stops and the slot keeps its previous handle.
    MgErr err = CheckArrayDataLimit(static_cast<uint32_t>(cap) + 4u, 1);
    if (err == mgNoErr) err = DSSetHandleSizeOrNewHandle(&handle, static_cast<uint32_t>(cap) + 4u);
    if (err != mgNoErr) {
      *error = err == mFullErr ? kStringOutOfMemory : err;
      break;
    }
    h = reinterpret_cast<LStrHandle>(handle);
    // The slot takes the possibly moved or new handle before the characters are read, so it owns
    // that handle even if the read then fails.
    StoreSlot(slot, h);
    // Bounded capacity 5 with k 8 reads 5, skips 3 and sets cnt 5. Fixed capacity 5 with k 3 reads
    // 3, zero-fills 2 and sets cnt 5. The skip keeps the next count read from its own place.
    int32_t stored = std::min(cap, k);
    reader->ReadBytes((*h)->str, static_cast<uint32_t>(stored));
    if (cap > k) std::memset((*h)->str + k, 0, static_cast<size_t>(cap - k));
    if (k > cap) reader->Skip(static_cast<uint32_t>(k - cap));
    (*h)->cnt = variable ? k : (fixed ? cap : stored);
    *error = reader->GetError();
    if (*error != 0) break;
  }
  // The bytes consumed include those of an element that failed partway.
  return static_cast<int32_t>(InputOffset(reader) - before);
}

MgErr TDStringBaseImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *) const {
  // Either side null does nothing. A variable string copies into the destination handle. Fixed and
  // bounded strings first get a handle from InflateDefData so the copy has its capacity, then are
  // copied under this descriptor's length word.
  if (!source || !destination) return mgNoErr;
  LStrHandle from = LoadSlot<LStrHandle>(source);
  LStrHandle to = LoadSlot<LStrHandle>(destination);
  if (TDStringLen::IsVariable(stringLen_)) {
    MgErr err = CopyLStr(from, &to);
    StoreSlot(destination, to);
    return err;
  }
  if (!to) {
    if (MgErr err = InflateDefData(destination, 0, 1, flags)) return err;
    to = LoadSlot<LStrHandle>(destination);
  }
  MgErr err = CopyBndFixString(from, &to, stringLen_);
  StoreSlot(destination, to);
  return err;
}

MgErr TDStringBaseImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                           int32_t flags) const {
  // Only string-base destinations of the same type code, or the string/tag pair in either
  // direction, are accepted. Any other is reported and refused even when the data are null. The
  // destination's own length word and InflateDefData decide the result's shape: a variable string
  // into a fixed-8 tag is inflated, then copied under 8.
  TDTypeCode src = GetTypeCode();
  TDTypeCode dst = destinationTD ? destinationTD->GetTypeCode() : TDCode::kNull;
  bool related = destinationTD && destinationTD->IsStringBase() &&
                 (src == dst || (src == TDCode::kString && dst == TDCode::kTag) ||
                  (src == TDCode::kTag && dst == TDCode::kString));
  if (!related) {
    vantrix_internal::ReportConvertRefused(destinationTD, this, __FILE__, __LINE__);
    return mgArgErr;
  }
  if (!source || !destination) return mgNoErr;
  int32_t len = static_cast<TDStringBaseImp const *>(destinationTD)->GetStringLen();
  LStrHandle from = LoadSlot<LStrHandle>(source);
  LStrHandle to = LoadSlot<LStrHandle>(destination);
  if (TDStringLen::IsVariable(len)) {
    MgErr err = CopyLStr(from, &to);
    StoreSlot(destination, to);
    return err;
  }
  if (!to) {
    if (MgErr err = destinationTD->InflateDefData(destination, 0, 1, flags)) return err;
    to = LoadSlot<LStrHandle>(destination);
  }
  MgErr err = CopyBndFixString(from, &to, len);
  StoreSlot(destination, to);
  return err;
}

void TDStringBaseImp::PrintWithKindLine(unsigned char const *prefix, char const *kindLine) const {
  // The prefix gains a tab. The kind line comes first when given, then the length word, then the
  // base's lines under the same extended prefix.
  std::string extended = TabbedPrefix(prefix);
  if (kindLine) vantrix_internal::DebugLine(extended + kindLine, kIdPrint);
  vantrix_internal::DebugLine(extended + "strlen = " + std::to_string(stringLen_), kIdPrint);
  TDImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

void TDStringBaseImp::PrintDebugStr(unsigned char const *prefix) const { PrintWithKindLine(prefix, nullptr); }

int32_t TDStringBaseImp::CmpTDPathOrPict(TDImp const *other, int32_t flags) const {
  // A null other or a different type code gives kTypesDiffer, and equal length words give 0.
  // Otherwise the answer is 8, or 0x80008 when flag 0x2000 is set, 0x10 is clear, this length word
  // is fixed, and other is not fixed at this capacity or less. Fixed 10 against fixed 20 under
  // 0x2000 gives 0x80008; against fixed 5 it gives 8.
  if (!other || other->GetTypeCode() != GetTypeCode()) return CmpTDResult::kTypesDiffer;
  int32_t otherLen = static_cast<TDStringBaseImp const *>(other)->stringLen_;
  if (otherLen == stringLen_) return 0;
  if ((flags & 0x2000) && !(flags & 0x10) && TDStringLen::IsFixed(stringLen_) &&
      FixedOrLargerThan(other, TDStringLen::Capacity(stringLen_)))
    return 0x80008;
  return 8;
}

int32_t TDStringBaseImp::CmpTDString(TDImp const *other, int32_t flags) const {
  // The first result depends on other's kind. A string gives 0 if the codes match or flag 0x10 is
  // set, else 8. A tag gives 0xA for a substring and 2 otherwise. A refnum tag gives 0x10, plus
  // 0x80000 under 0x2000. A notifier or queue ref under 0x100 gives 0, and anything else gives
  // kTypesDiffer.
  if (!other) return CmpTDResult::kTypesDiffer;
  TDTypeCode mine = GetTypeCode();
  TDTypeCode theirs = other->GetTypeCode();
  int32_t result;
  if (other->IsString()) {
    result = mine == theirs || (flags & 0x10) ? 0 : 8;
  } else if (theirs == TDCode::kTag) {
    result = mine == TDCode::kSubString ? 0xA : 2;
  } else if (other->IsRefnumTag()) {
    result = (flags & 0x2000) ? 0x80010 : 0x10;
  } else if ((flags & 0x100) && (other->IsNotifierRef() || other->IsQueueRef())) {
    result = 0;
  } else {
    return CmpTDResult::kTypesDiffer;
  }
  if (other->IsStringBase()) {
    int32_t otherLen = static_cast<TDStringBaseImp const *>(other)->stringLen_;
    // Two different fixed lengths replace the result with 8 and drop its earlier bits. Other
    // length mismatches OR in 8 unless 0x10 is set: a variable string against a fixed-4 one under
    // flags 0 gives 8.
    if (otherLen != stringLen_) {
      if (TDStringLen::IsFixed(otherLen) && TDStringLen::IsFixed(stringLen_)) {
        result = 8;
      } else if (!(flags & 0x10)) {
        result |= 8;
      }
    }
  }
  if ((flags & 0x2000) && !(flags & 0x10) && TDStringLen::IsFixed(stringLen_) &&
      FixedOrLargerThan(other, TDStringLen::Capacity(stringLen_)))
    result |= 0x80000;
  return result;
}

// ---- string ----------------------------------------------------------------------

TDImpPtr TDStringImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDStringImp); }

MgErr TDStringImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                       int32_t flags) const {
  // The view points into the string's own characters without copying, so it stays valid only while
  // that handle is neither resized nor freed. A null source gives an empty view with null chars,
  // and a negative count is taken as 0.
  if (destinationTD && destinationTD->IsSubStringOnly()) {
    if (!destination) return mgNoErr;
    LStrHandle h = source ? LoadSlot<LStrHandle>(source) : nullptr;
    VXSubStringRef view{nullptr, 0, 1};
    if (h) {
      view.chars = (*h)->str;
      view.len = std::max(0, (*h)->cnt);
    }
    view.len = CapView(view.len, static_cast<TDStringBaseImp const *>(destinationTD)->GetStringLen());
    StoreSlot(destination, view);
    return mgNoErr;
  }
  // A null handle leaves the destination as is. User-defined reference kinds go to the reference
  // manager when its user-defined form is on.
  if (destinationTD && destinationTD->IsRefnum()) {
    LStrHandle h = source ? LoadSlot<LStrHandle>(source) : nullptr;
    if (!h) return mgNoErr;
    TDR refnum(TDImpPtr(const_cast<TDImp *>(destinationTD)), 1);
    IReferenceManagerForVantrix *manager = GetReferenceManagerForVantrix();
    if (manager && manager->UserDefinedFormOn() && destinationTD->IsAnyUserDefinedRefKind())
      return manager->TagFromTextUserDefined(*h, destination, refnum);
    // The host's find-ref-obj procedure resolves the other refnums; without
    // one nothing is called.
    if (VXFindRefObjTDRProc find = GetFindRefObjTDRProc()) return find(*h, destination, refnum);
    return mgArgErr;
  }
  return TDStringBaseImp::CopyDataConvertCore(destinationTD, source, destination, flags);
}

void TDStringImp::PrintDebugStr(unsigned char const *prefix) const { PrintWithKindLine(prefix, "type = string"); }

// The bits already in acc are kept, and this comparison's bits are ORed in.
int32_t TDStringImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  return acc | CmpTDString(other, flags);
}

// ---- picture ---------------------------------------------------------------------

TDImpPtr TDPictImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPictImp); }
void TDPictImp::PrintDebugStr(unsigned char const *prefix) const { PrintWithKindLine(prefix, "type = picture"); }
int32_t TDPictImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  return acc | CmpTDPathOrPict(other, flags);
}

// ---- path ------------------------------------------------------------------------

TDImpPtr TDPathImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPathImp); }

// A null slot or null path passes; any other path must satisfy FIsSanePath.
MgErr TDPathImp::VerifyData(void const *data, VXContext const *) const {
  if (!data) return mgNoErr;
  Path p = LoadSlot<Path>(data);
  if (!p || FIsSanePath(p)) return mgNoErr;
  return ReportInsane(*this, data);
}

MgErr TDPathImp::InflateDefData(void *data, int32_t keep, int32_t clear, int32_t) const {
  // keep and clear behave as for strings. The new path is made by copying from a null source and
  // is then emptied; a failed or null copy answers mFullErr.
  if (!data) return mgNoErr;
  if (!keep) {
    if (clear) StoreSlot<Path>(data, nullptr);
  } else if (LoadSlot<Path>(data)) {
    return mgNoErr;
  }
  Path fresh = nullptr;
  if (CopyPath(nullptr, &fresh) != mgNoErr || !fresh) return mFullErr;
  static_cast<void>(FEmptyPath(fresh));  // fails only for a null path
  StoreSlot(data, fresh);
  return mgNoErr;
}

MgErr TDPathImp::DeflateData(void *data, void *end, int32_t disposeAll, HandleAllocationInterface const &) const {
  // disposeAll destroys the path and nulls the slot; otherwise the path is emptied in place.
  // Unlike strings, no byte count is answered.
  if (!data || end <= data) return mgNoErr;
  Path p = LoadSlot<Path>(data);
  if (!p) return mgNoErr;
  if (disposeAll) {
    FDestroyPath(&p);
    StoreSlot<Path>(data, nullptr);
  } else {
    static_cast<void>(FEmptyPath(p));  // fails only for a null path
  }
  return mgNoErr;
}

MgErr TDPathImp::ShrinkData(void *data, void *, int32_t keep, HandleAllocationInterface const &) const {
  // Without keep, an existing path is shrunk by FShrinkPath and its status returned.
  if (keep || !data) return mgNoErr;
  Path p = LoadSlot<Path>(data);
  return p ? FShrinkPath(p) : mgNoErr;
}

MgErr TDPathImp::ResetToDefaultData(void *data) const {
  // An existing path is emptied. A null slot or null path is left as is.
  Path p = data ? LoadSlot<Path>(data) : nullptr;
  if (p) static_cast<void>(FEmptyPath(p));  // fails only for a null path
  return mgNoErr;
}

uint32_t TDPathImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  // Without a datum, 12 bytes are counted. Otherwise the path is flattened into a counting buffer
  // with the writer's endianizer, and the bytes it took are answered; a failed flatten answers 0.
  if (!data) return 12;
  PreflightOutputBuf counter;
  if (FFlattenPath2(LoadSlot<Path>(data), &counter, writer ? writer->GetEndianizer() : nullptr) != mgNoErr) return 0;
  return counter.GetBytesWritten();
}

int32_t TDPathImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  // Each slot's path is written in turn, and null data writes null paths. The loop stops at the
  // first writer error.
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  for (int32_t i = 0; i < count && writer->GetError() == 0; ++i) {
    Path p = data ? LoadSlot<Path>(SlotAddress(const_cast<void *>(data), i)) : nullptr;
    writer->WritePath(p);
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

int32_t TDPathImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // With no buffer nothing is read, and the answer is 0. Each path is unflattened from the buffer.
  // On error, or with no data, it is destroyed and the loop ends. Otherwise the slot's old path is
  // destroyed and replaced.
  if (!reader) return 0;
  int32_t localError = 0;
  if (!error) error = &localError;
  uint32_t before = InputOffset(reader);
  if (!reader->GetBuffer()) return 0;
  for (int32_t i = 0; i < count && *error == 0; ++i) {
    Path p = nullptr;
    *error = FUnFlattenPath2(reader->GetBuffer(), &p, reader->GetEndianizer());
    if (*error != mgNoErr || !data) {
      FDestroyPath(&p);
      continue;
    }
    void *slot = SlotAddress(data, i);
    Path old = LoadSlot<Path>(slot);
    FDestroyPath(&old);
    StoreSlot(slot, p);
  }
  return static_cast<int32_t>(InputOffset(reader) - before);
}

MgErr TDPathImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  // CopyPath writes into the destination's existing path or replaces it, and the result is stored
  // back.
  if (!source || !destination) return mgNoErr;
  Path to = LoadSlot<Path>(destination);
  MgErr err = CopyPath(LoadSlot<Path>(source), &to);
  StoreSlot(destination, to);
  return err;
}

MgErr TDPathImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                     int32_t flags) const {
  // Paths convert only to paths; the conversion is then a plain copy.
  if (!destinationTD || !destinationTD->IsPath()) {
    ReportSerious(__FILE__, __LINE__, kIdNotPath, "CopyDataConvert:  destination is not a path!");
    return mgArgErr;
  }
  return CopyData(source, destination, flags, nullptr);
}

void TDPathImp::PrintDebugStr(unsigned char const *prefix) const { PrintWithKindLine(prefix, "type = path"); }
int32_t TDPathImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  return acc | CmpTDPathOrPict(other, flags);
}

// ---- substring -------------------------------------------------------------------

TDImpPtr TDSubStringImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDSubStringImp); }

// Without a target the size is the native record's. With a target it is the SubStringRec cluster's
// size there, or 0 if that cluster is unavailable.
int32_t TDSubStringImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  if (!target) return static_cast<int32_t>(sizeof(VXSubStringRef));
  return GetSubStringRecTD().IsNull() ? 0 : GetSubStringRecTD().GetImpRaw()->DataSizeCore(target);
}

// A substring is aligned like a pointer on the target.
int32_t TDSubStringImp::GetAlignment(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

MgErr TDSubStringImp::VerifyData(void const *data, VXContext const *) const {
  // The view is sound when empty with stride 0 or 1, or non-empty with characters and stride 1.
  // {null, 0, 0} passes; {p, 3, 2} is reported.
  if (!data) return mgNoErr;
  VXSubStringRef r = LoadRecord(data);
  bool sound = r.len >= 0 && ((r.len == 0 && (r.stride == 0 || r.stride == 1)) ||
                              (r.len > 0 && r.chars && r.stride == 1));
  return sound ? mgNoErr : ReportInsane(*this, data);
}

MgErr TDSubStringImp::InflateDefData(void *data, int32_t keep, int32_t clear, int32_t) const {
  // A view owns no characters, so inflating only zeroes the record, and only without keep and with
  // clear set.
  if (data && !keep && clear) std::memset(data, 0, sizeof(VXSubStringRef));
  return mgNoErr;
}

MgErr TDSubStringImp::ResetToDefaultData(void *data) const {
  if (data) std::memset(data, 0, sizeof(VXSubStringRef));
  return mgNoErr;
}

uint32_t TDSubStringImp::FlatDataSize(VXDataWriter *, void const *data) const {
  // Without a datum, a fixed capacity of 6 counts 10 bytes and anything else counts 0. With a
  // datum, a negative length is taken as 0, plus the 4-byte count.
  if (!data) {
    int32_t len = GetStringLen();
    return TDStringLen::IsFixed(len) ? static_cast<uint32_t>(TDStringLen::Capacity(len)) + 4u : 0u;
  }
  return static_cast<uint32_t>(std::max(0, LoadRecord(data).len)) + 4u;
}

// Substrings cannot be read back. mgArgErr is set unless an earlier error is already recorded, and
// no input is consumed.
int32_t TDSubStringImp::ReadData(VXDataReader *, void *, int32_t, int32_t *error) const {
  ReportSerious(__FILE__, __LINE__, kIdSubRead, "ReadData does not handle subStrings!");
  if (error && *error == 0) *error = mgArgErr;
  return 0;
}

int32_t TDSubStringImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  // Records are stepped by sizeof(VXSubStringRef) and written in the string form: a 4-byte count,
  // then the characters. A stride other than 1 is reported, but len contiguous bytes are still
  // written from chars.
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  for (int32_t i = 0; data && i < count && writer->GetError() == 0; ++i) {
    VXSubStringRef r = LoadRecord(static_cast<uint8_t const *>(data) + sizeof(VXSubStringRef) * static_cast<size_t>(i));
    if (r.stride != 1)
      ReportSerious(__FILE__, __LINE__, kIdSubStride,
                    "VXDataWriter::WriteData : substring stride == " + std::to_string(r.stride) + "?");
    // A negative length has no characters to write.
    int32_t len = std::max(0, r.len);
    writer->WriteI32(len);
    if (len > 0) writer->WriteBytes(r.chars, static_cast<uint32_t>(len));
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

MgErr TDSubStringImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  // The view record is copied bytewise, and memmove also handles overlapping slots.
  if (source && destination) std::memmove(destination, source, sizeof(VXSubStringRef));
  return mgNoErr;
}

MgErr TDSubStringImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                          int32_t flags) const {
  // A substring destination gets the view capped by CapView. A tag or variable string destination
  // gets the characters copied into its handle. A fixed or bounded string destination is first
  // inflated, then copied under its length word. len is 0 for a destination that is not
  // string-base.
  if (!destinationTD) {
    vantrix_internal::ReportConvertRefused(destinationTD, this, __FILE__, __LINE__);
    return mgArgErr;
  }
  int32_t len = destinationTD->IsStringBase() ? static_cast<TDStringBaseImp const *>(destinationTD)->GetStringLen() : 0;
  if (destinationTD->IsSubStringOnly()) {
    if (!source || !destination) return mgNoErr;
    VXSubStringRef r = LoadRecord(source);
    r.len = CapView(r.len, len);
    StoreSlot(destination, r);
    return mgNoErr;
  }
  bool tag = destinationTD->IsTag() != 0;
  bool string = destinationTD->IsStringOnly() != 0;
  if (!tag && !string) {
    vantrix_internal::ReportConvertRefused(destinationTD, this, __FILE__, __LINE__);
    return mgArgErr;
  }
  if (!source || !destination) return mgNoErr;
  VXSubStringRef r = LoadRecord(source);
  LStrHandle to = LoadSlot<LStrHandle>(destination);
  MgErr err;
  if (tag || TDStringLen::IsVariable(len)) {
    err = CopySString(&r, &to);
  } else {
    if (!to) {
      if (MgErr inflate = destinationTD->InflateDefData(destination, 0, 1, flags)) return inflate;
      to = LoadSlot<LStrHandle>(destination);
    }
    err = CopySBndFixString(&r, &to, len);
  }
  StoreSlot(destination, to);
  return err;
}

void TDSubStringImp::PrintDebugStr(unsigned char const *prefix) const {
  PrintWithKindLine(prefix, "type = substring");
}

int32_t TDSubStringImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  return acc | CmpTDString(other, flags);
}

// ---- handles ---------------------------------------------------------------------

int32_t TDRStringBase::GetStringLen() const {
  // A null descriptor reads as length 0, and setting a length on one does nothing.
  return imp_ ? static_cast<TDStringBaseImp const *>(imp_.get())->GetStringLen() : 0;
}
int32_t TDWStringBase::GetStringLen() const {
  return imp_ ? static_cast<TDStringBaseImp const *>(imp_.get())->GetStringLen() : 0;
}
void TDWStringBase::SetStringLen(int32_t len) const {
  if (imp_) static_cast<TDStringBaseImp *>(imp_.get())->SetStringLen(len);
}

// For each kind, R and W constructors name a new imp through MakeNamedImp, passing true for R and
// false for W. CheckOut and Clone both go through CloneOrCheckOut, and CheckIn through the imp's
// CheckIn. A null imp gives a null handle.
#define VANTRIX_DEFINE_STRING_HANDLES(Kind, Imp)                                                   \
  TDR##Kind::TDR##Kind(unsigned char const *name, int32_t len)                                      \
      : TDRStringBase(MakeNamedImp<Imp>(name, true, len), 1) {}                                     \
  TDW##Kind::TDW##Kind(unsigned char const *name, int32_t len)                                      \
      : TDWStringBase(MakeNamedImp<Imp>(name, false, len), 1) {}                                    \
  TDW##Kind TDR##Kind::CheckOut() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); } \
  TDR##Kind TDW##Kind::CheckIn() const { return TDR##Kind(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); } \
  TDW##Kind TDW##Kind::Clone() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// These macro uses define the handle members for the string, substring, path and picture kinds.
VANTRIX_DEFINE_STRING_HANDLES(String, TDStringImp)
VANTRIX_DEFINE_STRING_HANDLES(SubString, TDSubStringImp)
VANTRIX_DEFINE_STRING_HANDLES(Path, TDPathImp)
VANTRIX_DEFINE_STRING_HANDLES(Pict, TDPictImp)

namespace {
// A descriptor of another kind is built with the same length word, name and typedef, and its flags
// are copied. A null source or a failed allocation gives a null imp, hence a null handle.
template <class Imp>
TDImpPtr SwapKind(TDImpPtr const &from) {
  if (!from) return TDImpPtr();
  auto const *source = static_cast<TDStringBaseImp const *>(from.get());
  TDImpPtr imp(new (std::nothrow) Imp(source->GetStringLen(), source->GetNameImp(), source->GetTypedefImp()));
  if (imp) imp->SetFlags(source->GetFlags());
  return imp;
}

// The offset of the named field in the SubStringRec cluster under the target's layout. It is 0 for
// a null handle, no target, or no record.
int32_t RecordOffset(TD const &td, ITargetPlatformAlignment *target, char const *name) {
  if (td.IsNull() || !target || GetSubStringRecTD().IsNull()) return 0;
  return static_cast<int32_t>(
      GetSubStringRecTD().GetEltOffsetByName(reinterpret_cast<unsigned char const *>(name), target));
}
}  // namespace

TDRSubString TDRString::ConvertToSubString() const { return TDRSubString(SwapKind<TDSubStringImp>(imp_), 1); }
TDWSubString TDWString::ConvertToSubString() const { return TDWSubString(SwapKind<TDSubStringImp>(imp_), 1); }
TDRString TDRSubString::ConvertToString() const { return TDRString(SwapKind<TDStringImp>(imp_), 1); }
TDWString TDWSubString::ConvertToString() const { return TDWString(SwapKind<TDStringImp>(imp_), 1); }

// Without a target the native offsetof is used; with one, the record's "length" field is looked
// up.
int32_t TDRSubString::GetLengthOffset(ITargetPlatformAlignment *target) const {
  if (IsNull()) return 0;
  return target ? RecordOffset(*this, target, "length") : static_cast<int32_t>(offsetof(VXSubStringRef, len));
}
int32_t TDWSubString::GetLengthOffset(ITargetPlatformAlignment *target) const {
  if (IsNull()) return 0;
  return target ? RecordOffset(*this, target, "length") : static_cast<int32_t>(offsetof(VXSubStringRef, len));
}
// RecordOffset answers 0 when target is null, so there is no native fallback here.
int32_t TDRSubString::GetStringPtrOffset(ITargetPlatformAlignment *target) const {
  return RecordOffset(*this, target, "dataPtr");
}
int32_t TDWSubString::GetStringPtrOffset(ITargetPlatformAlignment *target) const {
  return RecordOffset(*this, target, "dataPtr");
}

// ---- shared descriptors and factories ----------------------------------------------

namespace {
// Each entry backs one shared descriptor, which TDSharedType fills on first use.
GlobalTypeEntry gStringEntry, gPathEntry, gPictEntry, gSubStringEntry, gSubStringRecEntry;

// The naming API takes unsigned char text, so C text is reinterpreted.
unsigned char const *Name(char const *text) { return reinterpret_cast<unsigned char const *>(text); }

// Reading makes a fresh variable-length imp of the kind. Unflattening uses the shared descriptor
// from the getter, or the base factory's handler when no getter is given.
template <class Imp>
class StringFactory : public TDTypeFactory {
 public:
  explicit StringFactory(TDR const &(*shared)()) : shared_(shared) {}
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) Imp(TDStringLen::kVariable));
  }
  TDImpPtr CreateUnflattenHandler(int16_t code) override {
    return shared_ ? shared_().GetImp() : TDTypeFactory::CreateUnflattenHandler(code);
  }

 private:
  TDR const &(*shared_)();
};
}  // namespace

// The record is a pointer field "dataPtr", a 32-bit "length" and a pointer field "stride".
// DataSizeCore and RecordOffset take target sizes and offsets from it.
TDRCluster const &GetSubStringRecTD() {
  TDR const &shared = TDSharedType(gSubStringRecEntry, [] {
    TDWCluster record(Name("SubStringRec"));
    TDW length = GetiL().CheckOut();
    // Only exhausted memory fails: the field then stays unnamed, its place and type intact.
    static_cast<void>(length.SetName(Name("length")));
    record << TDWPtr(Name("dataPtr")) << length << TDWPtr(Name("stride"));
    return record.CheckIn();
  });
  // The entry holds a cluster; the handle type says so.
  return *static_cast<TDRCluster const *>(&shared);
}

// Each shared default descriptor is made once from a default handle of its kind.
TDR const &GetStringTD() {
  return TDSharedType(gStringEntry, [] { return TDRString(); });
}
TDR const &GetPathTD() {
  return TDSharedType(gPathEntry, [] { return TDRPath(); });
}
TDR const &GetPictTD() {
  return TDSharedType(gPictEntry, [] { return TDRPict(); });
}
TDR const &GetSubStringTD() {
  return TDSharedType(gSubStringEntry, [] { return TDRSubString(); });
}

// The factories are function-local statics, so they outlive the registration calls. Registration
// is by type code. The substring factory has no shared getter, so its unflatten handler comes from
// TDTypeFactory.
void RegisterStringTypeFactories() {
  static StringFactory<TDStringImp> string(&GetStringTD);
  static StringFactory<TDPathImp> path(&GetPathTD);
  static StringFactory<TDPictImp> pict(&GetPictTD);
  static StringFactory<TDSubStringImp> subString(nullptr);
  RegisterTypeFactory(TDCode::kString, &string);
  RegisterTypeFactory(TDCode::kPath, &path);
  RegisterTypeFactory(TDCode::kPict, &pict);
  RegisterTypeFactory(TDCode::kSubString, &subString);
}
