// vantrix/container/TDFunction.cpp - function descriptors and their records.
#include "vantrix/container/TDFunction.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArrayDims.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/record/TDDataStream.h"

namespace {

constexpr uint32_t kIdThrallBytes = 0x2673A311u;
constexpr MgErr kRecursiveTypesOff = 53;
constexpr uint16_t kMaxThrallSource = 254;

}  // namespace

// Masks the entry by direction and stream version, so a record keeps only the bits its version
// allows. Each output mask differs from the matching input mask by the kPassSlice bit (0x20000),
// so that bit survives only from kPassSlice on. Input masks clear kOutput, kInplace and
// kInplaceIndexMask; output masks clear kStomp and kResize. Example: input entry 0x20405 at an
// older version gives 0x20405 & 0x1FAE0 = 0.
uint32_t ValidateParameterTableElement(uint32_t entry, uint32_t version) {
  bool output = (entry & TDParam::kOutput) != 0;
  bool slice = version >= StreamVersion::kPassSlice;
  uint32_t mask = output ? (slice ? 0x2FDFFu : 0xFDFFu) : (slice ? 0x3FAE0u : 0x1FAE0u);
  return entry & mask;
}

// With alsoRecommended the 0x9100 mask keeps only kDynamicDispatch, kRequired and kOutput; without
// it, kRecommended (0x800) is kept as well.
uint32_t RemoveCompilerOnlyParameterTableFlags(uint32_t entry, bool alsoRecommended) {
  return entry & (alsoRecommended ? 0x9100u : 0x9900u);
}

// A new function descriptor starts with a null name and a null typedef.
TDFunctionImp::TDFunctionImp() : TDMultiContainerImp(TDNameImpPtr(), TDTypedefImpPtr()) {}

TDImpPtr TDFunctionImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDFunctionImp()); }

void TDFunctionImp::SetFunctionFlags(uint16_t flags) {
  flags_ = flags;
  InvalidateHash();
}
void TDFunctionImp::SetPattern(uint16_t pattern) {
  pattern_ = pattern;
  InvalidateHash();
}
void TDFunctionImp::GetTimeStamps(uint32_t *seconds, uint32_t *milliseconds) const {
  if (seconds) *seconds = seconds_;
  if (milliseconds) *milliseconds = milliseconds_;
}
void TDFunctionImp::SetTimeStamps(uint32_t seconds, uint32_t milliseconds) {
  seconds_ = seconds;
  milliseconds_ = milliseconds;
  InvalidateHash();
}

// Appending is an insert at the current size, which the bounds check in InsertPTabEltAt always
// accepts.
MgErr TDFunctionImp::AppendPTabElt(uint32_t entry) { return InsertPTabEltAt(entry, static_cast<uint32_t>(ptab_.size())); }

MgErr TDFunctionImp::InsertPTabEltAt(uint32_t entry, uint32_t index) {
  // The hash and the dispatch cache are dropped before the index check, so a call that fails with
  // mgArgErr still forces both to be recomputed.
  InvalidateHash();
  ForgetDispatch();
  if (index > ptab_.size()) return mgArgErr;
  try {
    ptab_.insert(ptab_.begin() + index, entry);
  } catch (std::exception const &) {
    return mgGenericErr;
  }
  return mgNoErr;
}

MgErr TDFunctionImp::ReplacePTabEltAt(uint32_t entry, uint32_t index) {
  InvalidateHash();
  ForgetDispatch();
  if (index >= ptab_.size()) return mgArgErr;
  ptab_[index] = entry;
  return mgNoErr;
}

MgErr TDFunctionImp::RemovePTabElt(uint32_t index) {
  InvalidateHash();
  ForgetDispatch();
  if (index >= ptab_.size()) return mgArgErr;
  ptab_.erase(ptab_.begin() + index);
  return mgNoErr;
}

MgErr TDFunctionImp::RemoveAllPTabElts() {
  InvalidateHash();
  ForgetDispatch();
  ptab_.clear();
  return mgNoErr;
}

// operator[] creates an empty source list for a new thrall key. A source already listed is not
// added twice. Only the hash is dropped, because the dispatch cache depends on the table alone.
MgErr TDFunctionImp::AddSourceForThrall(uint16_t thrall, uint16_t source) {
  InvalidateHash();
  try {
    auto &sources = thralls_[thrall];
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
  } catch (std::exception const &) {
    return mFullErr;
  }
  return mgNoErr;
}

void TDFunctionImp::ClearAllThralls() {
  InvalidateHash();
  thralls_.clear();
}

void TDFunctionImp::SetThrallMap(ThrallMap const &map) {
  InvalidateHash();
  // The self check skips a copy when the caller passes this object's own map back in.
  if (&map != &thralls_) thralls_ = map;
}

MgErr TDFunctionImp::ReservePTabCount(int32_t count) {
  // Counts of zero or less, and counts the current capacity already covers, succeed without
  // reserving.
  if (count <= 0 || static_cast<size_t>(count) <= ptab_.capacity()) return mgNoErr;
  try {
    ptab_.reserve(static_cast<size_t>(count));
  } catch (std::exception const &) {
    return mFullErr;
  }
  return mgNoErr;
}

// text must have room for 256 bytes: a length byte, then up to 255 characters. Example: map {1:
// [0, 2]} gives "1[0 2 ]" with length 7.
void TDFunctionImp::PrintThrallMap(unsigned char *text) const {
  if (!text) return;
  std::string out;
  for (auto const &[key, sources] : thralls_) {
    out += std::to_string(key) + "[";
    for (uint16_t s : sources) out += std::to_string(s) + " ";
    out += "]";
  }
  if (out.size() > 255) out.resize(255);
  text[0] = static_cast<unsigned char>(out.size());
  std::memcpy(text + 1, out.data(), out.size());
}

MgErr TDFunctionImp::AppendEltTD(TD const &element) {
  // The dispatch search loops over GetNumElts, so each element edit must forget the cached answer
  // just as table edits do.
  ForgetDispatch();
  return TDMultiContainerImp::AppendEltTD(element);
}
MgErr TDFunctionImp::InsertEltTDAt(TD const &element, uint32_t index) {
  ForgetDispatch();
  return TDMultiContainerImp::InsertEltTDAt(element, index);
}
MgErr TDFunctionImp::ReplaceEltTDAt(TD const &element, uint32_t index) {
  ForgetDispatch();
  return TDMultiContainerImp::ReplaceEltTDAt(element, index);
}
MgErr TDFunctionImp::RemoveEltTD(uint32_t index) {
  ForgetDispatch();
  return TDMultiContainerImp::RemoveEltTD(index);
}
MgErr TDFunctionImp::RemoveAllEltTDs() {
  ForgetDispatch();
  return TDMultiContainerImp::RemoveAllEltTDs();
}

int16_t TDFunctionImp::FindDynamicDispatchInputTerminal() const {
  // 0xFFFE means "not yet computed". Because the loop below stops before index 0xFFFE, a found
  // index can never be mistaken for that mark.
  uint16_t cached = dispatch_.load(std::memory_order_relaxed);
  if (cached != 0xFFFE) return static_cast<int16_t>(cached);
  // 0xFFFF read back as int16_t is the -1 answer for "no dynamic-dispatch input".
  uint16_t found = 0xFFFF;
  for (uint32_t i = 0; i < GetNumElts() && i < 0xFFFE; ++i) {
    uint32_t e = GetPTabElt(i);
    if ((e & TDParam::kDynamicDispatch) && !(e & TDParam::kOutput)) {
      found = static_cast<uint16_t>(i);
      break;
    }
  }
  dispatch_.store(found, std::memory_order_relaxed);
  return static_cast<int16_t>(found);
}

// ---- no data ----

int32_t TDFunctionImp::GetAlignment(ITargetPlatformAlignment *) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x836845E0u, "What's the caller doing?");
  return 0;
}
MgErr TDFunctionImp::InflateDefData(void *, int32_t, int32_t, int32_t) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0xCF4435D9u, "InflateDefData makes no sense on a function TD!");
  return mgArgErr;
}
MgErr TDFunctionImp::DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0xA2F21E48u, "DeflateData makes no sense on a function TD!");
  return 0;
}
MgErr TDFunctionImp::ShrinkData(void *, void *, int32_t, HandleAllocationInterface const &) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x8DD949E0u, "ShrinkData makes no sense on a function TD!");
  return 0;
}
uint32_t TDFunctionImp::FlatDataSize(VXDataWriter *, void const *) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x68134310u, "why are we flattening a function TD?");
  return 0;
}
// The return value is a count, so the refusal is reported through *error.
int32_t TDFunctionImp::ReadData(VXDataReader *, void *, int32_t, int32_t *error) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0xD6EC1552u, "ReadData makes no sense on a functions TD!");
  if (error) *error = mgArgErr;
  return 0;
}
MgErr TDFunctionImp::CopyData(void const *, void *, int32_t, VXContext const *) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x8B90143Du, "CopyData makes no sense on a function TD!");
  return mgArgErr;
}
MgErr TDFunctionImp::CopyDataConvertCore(TDImp const *, void const *, void *, int32_t) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0xF0DF4D4Bu, "CopyDataConvert makes no sense on a function TD!");
  return mgArgErr;
}
MgErr TDFunctionImp::ResetToDefaultData(void *) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0xE08D0787u, "ResetToDefaultData makes no sense on a function TD!");
  return mgArgErr;
}

// ---- identity ----

int32_t TDFunctionImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDMultiContainerImp::ComputeHashValue());
  // Flags and pattern are sign-extended through int16_t before adding. Example: flags 0x8000 adds
  // 0xFFFF8000.
  h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(flags_)));
  h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(pattern_)));
  h += milliseconds_ + seconds_;
  // k keeps counting across the table and the thrall map, so each value is rotated by its overall
  // position. Moving a value to another position changes the hash.
  uint32_t k = 0;
  for (uint32_t e : ptab_) h = RotateLeft(h + e, ++k);
  for (auto const &[key, sources] : thralls_) {
    h = RotateLeft(h + key, ++k);
    for (uint16_t s : sources) h = RotateLeft(h + s, ++k);
  }
  return static_cast<int32_t>(h);
}

int32_t TDFunctionImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDMultiContainerImp::IsSameAs(other)) return 0;
  // The base IsSameAs has already matched, so other is taken to be a function descriptor.
  auto const &o = static_cast<TDFunctionImp const &>(other);
  return pattern_ == o.pattern_ && flags_ == o.flags_ && seconds_ == o.seconds_ &&
         milliseconds_ == o.milliseconds_ && ptab_ == o.ptab_ && thralls_ == o.thralls_;
}

int32_t TDFunctionImp::CompareForSorting(TDImp const *other) const {
  // A null or non-function other always sorts after this one.
  if (!other || !other->IsFunction()) return 1;
  auto const *o = static_cast<TDFunctionImp const *>(other);
  // The int16_t difference always fits in int32_t, so it is a correct sign-bearing order.
  if (int32_t d = static_cast<int16_t>(pattern_) - static_cast<int16_t>(o->pattern_)) return d;
  if (int32_t d = static_cast<int16_t>(flags_) - static_cast<int16_t>(o->flags_)) return d;
  // The time stamps are compared rather than subtracted, since an unsigned difference would wrap.
  if (seconds_ != o->seconds_) return seconds_ > o->seconds_ ? 1 : -1;
  if (milliseconds_ != o->milliseconds_) return milliseconds_ > o->milliseconds_ ? 1 : -1;
  if (int32_t r = TDMultiContainerImp::CompareForSorting(other)) return r;
  if (ptab_.size() != o->ptab_.size())
    return static_cast<int32_t>(static_cast<uint32_t>(ptab_.size()) - static_cast<uint32_t>(o->ptab_.size()));
  // Entries order as signed values (a wrapping difference is not an order).
  for (size_t i = 0; i < ptab_.size(); ++i)
    if (int32_t c = CompareDimWords(static_cast<int32_t>(ptab_[i]), static_cast<int32_t>(o->ptab_[i]))) return c;
  return 0;
}

int32_t TDFunctionImp::CmpTD(TDImp const *other, int32_t options, int32_t) const {
  // A difference in the kSubSystem function flag counts as a different type, not just a differing
  // detail.
  if (!other || !other->IsFunction()) return CmpTDResult::kTypesDiffer;
  auto const *o = static_cast<TDFunctionImp const *>(other);
  if ((flags_ ^ o->flags_) & TDFunctionFlag::kSubSystem) return CmpTDResult::kTypesDiffer;
  // An element-count mismatch answers 0x1000 at once, before any entry or element is compared.
  if (GetNumElts() != o->GetNumElts()) return 0x1000;
  constexpr int32_t kDiffers = 0x2000;
  int32_t r = 0;
  // Option 0x20 skips the descriptor and function flag words and compares entries only on the
  // 0x9100 bits, the same bits RemoveCompilerOnlyParameterTableFlags keeps with alsoRecommended.
  bool compilerView = (options & 0x20) != 0;
  if (!compilerView && (((GetFlags() ^ o->GetFlags()) & ~TDFlags::kReadOnly) || flags_ != o->flags_)) r |= kDiffers;
  if (pattern_ != o->pattern_) r |= kDiffers;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    uint32_t a = GetPTabElt(i), b = o->GetPTabElt(i);
    if (compilerView ? ((a ^ b) & 0x9100) : (a != b)) r |= kDiffers;
  }
  bool sameThralls = thralls_ == o->thralls_;
  // Option 0x20000000 ignores the thrall maps. Otherwise any difference in them marks the result
  // as differing, and only an equal, non-empty map is honoured per element.
  if (!(options & 0x20000000) && !sameThralls) r |= kDiffers;
  bool honourThralls = !(options & 0x20000000) && sameThralls && !o->thralls_.empty();
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *a = GetEltTDNoCopy(i).get();
    TDImp const *b = o->GetEltTDNoCopy(i).get();
    if (!a || !b) {
      r |= CmpTDResult::kTypesDiffer;
      continue;
    }
    int32_t x = 0;
    uint32_t entry = GetPTabElt(i);
    // Per element, x is either 0x40000 or 0 and is chosen by the first option that applies:
    // 0x40000 looks at the dynamic-dispatch bit; 0x400000 looks at paired class instances or FPGA
    // interfaces for inputs, or at thrall membership for outputs. Bits 0x440000 are then cleared
    // from the options before they are passed on.
    if (options & 0x40000) {
      x = (entry & TDParam::kDynamicDispatch) ? 0x40000 : 0;
    } else if ((options & 0x400000) && !(entry & TDParam::kOutput)) {
      x = ((a->IsUDClassInst() && b->IsUDClassInst()) || (a->IsFPGAInterfaceType() && b->IsFPGAInterfaceType()))
              ? 0x40000
              : 0;
    } else if ((options & 0x400000) && honourThralls) {
      x = o->thralls_.count(static_cast<uint16_t>(i)) ? 0x40000 : 0;
    }
    int32_t e = a->CmpTDCommon(b, x | (options & ~0x440000));
    if (options & 0x1000000) e &= ~0x8;
    r |= e;
    // The loop stops at the first element whose result sets any bit of 0x1340, returning
    // everything gathered so far.
    if (r & 0x1340) return r;
  }
  return r;
}

void TDFunctionImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDMultiContainerImp::MemberCloneOrCheckOut(target);
  auto *t = static_cast<TDFunctionImp *>(target.get());
  t->pattern_ = pattern_;
  t->flags_ = flags_;
  t->seconds_ = seconds_;
  t->milliseconds_ = milliseconds_;
  t->ptab_ = ptab_;
  t->thralls_ = thralls_;
  // The copied state carries no cached dispatch answer or hash, so both are recomputed on the
  // target.
  t->ForgetDispatch();
  t->InvalidateHash();
}

void TDFunctionImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDMultiContainerImp::MemberCheckIn(target);
  auto *t = static_cast<TDFunctionImp *>(target.get());
  t->pattern_ = pattern_;
  t->flags_ = flags_;
  t->seconds_ = seconds_;
  t->milliseconds_ = milliseconds_;
  t->ptab_ = ptab_;
  t->thralls_ = thralls_;
  t->ForgetDispatch();
  t->InvalidateHash();
}

// ---- records ----

uint32_t TDFunctionImp::ThrallByteCount() const {
  // Each element gives one 0 terminator byte, and each source of an in-range key gives one more.
  // Example: 3 elements with map {1: [0, 2]} give 3 + 2 = 5.
  uint32_t n = GetNumElts();
  uint32_t c = n;
  for (auto const &[key, sources] : thralls_)
    if (key < n) c += static_cast<uint32_t>(sources.size());
  return c;
}

MgErr TDFunctionImp::CheckSavable() const {
  // These checks run before both the size pass and the write pass, so a descriptor that would fail
  // to load back is never sized or written.
  if (ptab_.size() != GetNumElts()) return mgArgErr;
  // The 0xFFFF limit holds because the byte count is written as a uint16.
  if (!thralls_.empty() && GetNumElts() != 0 && ThrallByteCount() > 0xFFFF) return mgArgErr;
  for (auto const &[key, sources] : thralls_) {
    if (key >= GetNumElts()) continue;
    for (uint16_t s : sources)
      if (s > kMaxThrallSource) return mgArgErr;
  }
  // A recursive type cannot be set while recursive types are off; a flag
  // word claiming one would write a record that cannot load.
  if (flags_ & TDFunctionFlag::kRecursiveType) return mgArgErr;
  return mgNoErr;
}

MgErr TDFunctionImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (MgErr err = CheckSavable()) return err;
  // A descriptor already in the writer's save table adds no size here. With no writer the size
  // assumes the kPassSlice layout.
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) {
    uint32_t version = writer ? writer->GetVersion() : StreamVersion::kPassSlice;
    *size += 4 + static_cast<int32_t>(ptab_.size()) * (version < StreamVersion::kPTab32 ? 2 : 4);
    // This condition must stay equal to the one in FlattenTDPartsForSaving, or the computed size
    // will not match the bytes written.
    bool noThralls = thralls_.empty() || version < StreamVersion::kThrallMapWritten || GetNumElts() == 0;
    *size += 2 + (noThralls ? 0 : static_cast<int32_t>(ThrallByteCount()));
    if (flags_ & TDFunctionFlag::kSubSystem) *size += 8;
  }
  return TDMultiContainerImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDFunctionImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  if (MgErr err = CheckSavable()) return err;
  return TDMultiContainerImp::FlattenTDForSaving(writer, index);
}

MgErr TDFunctionImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDMultiContainerImp::FlattenTDPartsForSaving(writer)) return err;
  writer->WriteU16(flags_);
  writer->WriteU16(pattern_);
  uint32_t version = writer->GetVersion();
  for (uint32_t e : ptab_) {
    // Entries older than kPTab32 are written unmasked, truncated to 16 bits.
    if (version < StreamVersion::kPTab32) {
      writer->WriteU16(static_cast<uint16_t>(e));
    } else {
      writer->WriteU32(ValidateParameterTableElement(e, version));
    }
  }
  if (thralls_.empty() || version < StreamVersion::kThrallMapWritten || GetNumElts() == 0) {
    writer->WriteU16(0);
  } else {
    writer->WriteU16(static_cast<uint16_t>(ThrallByteCount()));
    // The bytes for each terminal are its sources, each plus one, followed by a 0. Example: 3
    // elements with map {1: [0, 2]} write 0, 1 3 0, 0, which is 5 bytes and matches
    // ThrallByteCount.
    for (uint32_t t = 0; t < GetNumElts(); ++t) {
      auto it = thralls_.find(static_cast<uint16_t>(t));
      // The t <= 0xFFFF check keeps the uint16_t cast from wrapping onto a lower key.
      if (it != thralls_.end() && t <= 0xFFFF)
        for (uint16_t s : it->second) writer->WriteU8(static_cast<uint8_t>(s + 1));
      writer->WriteU8(0);
    }
  }
  // The time stamps are stored only for subsystems, and ConstructTD reads them back under the same
  // flag.
  if (flags_ & TDFunctionFlag::kSubSystem) {
    writer->WriteU32(seconds_);
    writer->WriteU32(milliseconds_);
  }
  return writer->GetError();
}

MgErr TDFunctionImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  ForgetDispatch();
  uint32_t version = reader->GetVersion();
  // The elements are read first, since the table length and the pass-slice upgrade below both
  // depend on them.
  if (MgErr err = TDMultiContainerImp::ConstructTD(reader)) return err;
  uint32_t n = GetNumElts();
  flags_ = reader->ReadU16();
  pattern_ = reader->ReadU16();
  // Records older than kReentrantStaticEvent lose function flag 0x1000 on load.
  if (version < StreamVersion::kReentrantStaticEvent) flags_ &= static_cast<uint16_t>(~TDFunctionFlag::kReentrantWithStaticAppEvent);
  for (uint32_t i = 0; i < n && reader->GetError() == 0; ++i) {
    uint32_t e = version < StreamVersion::kPTab32 ? reader->ReadU16() : reader->ReadU32();
    e = ValidateParameterTableElement(e, version);
    TDImp const *element = GetEltTDNoCopy(i).get();
    // Records older than kPassSlice get the pass-slice bit added for plain inputs that are
    // non-interface arrays, strings or tags.
    if (version < StreamVersion::kPassSlice && !(e & (TDParam::kOutput | TDParam::kResize)) && element &&
        ((element->IsArray() && !element->IsArrayInterface()) || element->IsString() || element->IsTag()))
      e |= TDParam::kPassSlice;
    // Entries are appended in element order after any already in the table.
    if (MgErr err = AppendPTabElt(e)) return err;
  }
  if (reader->GetError()) return reader->GetError();
  if (version >= StreamVersion::kThrallCountRead) {
    uint32_t c = reader->ReadU16();
    if (c != 0) {
      uint32_t read = 0;
      for (uint32_t t = 0; t < n && t <= 0xFFFF && reader->GetError() == 0; ++t) {
        for (;;) {
          uint8_t b = reader->ReadU8();
          if (reader->GetError()) break;
          ++read;
          if (b == 0) break;
          // Before kThrallSourcePlusOne a byte is the source itself; from that version on it is
          // the source plus one.
          uint16_t source = version >= StreamVersion::kThrallSourcePlusOne ? static_cast<uint16_t>(b - 1) : b;
          if (MgErr err = AddSourceForThrall(static_cast<uint16_t>(t), source)) return err;
        }
      }
      // The declared count is only checked and reported. A mismatch does not fail the read.
      if (version >= StreamVersion::kThrallSourcePlusOne && read != c && reader->GetError() == 0)
        FUNDO_DEBUG_REPORT(kDebugSerious, kIdThrallBytes,
                           "How could we have read more bytes than the size of the thrall map?");
    }
  }
  if (flags_ & TDFunctionFlag::kSubSystem) {
    seconds_ = reader->ReadU32();
    milliseconds_ = reader->ReadU32();
  }
  if (reader->GetError()) return reader->GetError();
  // A recursive-type flag fails the load with 53, which is also set on the reader so that later
  // reads see the error.
  if (flags_ & TDFunctionFlag::kRecursiveType) {
    reader->SetError(kRecursiveTypesOff);
    return kRecursiveTypesOff;
  }
  return mgNoErr;
}

// ---- handle and factory ----

TDWFunction::TDWFunction() { imp_ = TDImpPtr(new (std::nothrow) TDFunctionImp()); }

namespace {

class TDFunctionFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDFunctionImp());
  }
};

TDFunctionFactory gFunctionFactory;

}  // namespace

// Registers the factory under kFunction so that reading a record of that type code creates an
// empty TDFunctionImp for ConstructTD to fill.
void RegisterFunctionTypeFactory() { RegisterTypeFactory(TDCode::kFunction, &gFunctionFactory); }

TDRFunction::TDRFunction() {
  TDImpPtr imp(new (std::nothrow) TDFunctionImp());
  // If the allocation fails, imp_ is left unset, giving a null handle.
  if (imp) imp_ = imp->CheckIn();
}

void TDRFunction::PrintThrallMap(unsigned char *text) const {
  if (!text) return;
  if (!F()) {
    text[0] = 0;
    return;
  }
  F()->PrintThrallMap(text);
}

MgErr TDWFunction::SetThrallMap(TDRFunction const &from) const {
  if (!Fn()) return mgGenericErr;
  // A null `from` yields a null source, which empties this map instead of copying from it.
  auto const *source = static_cast<TDFunctionImp const *>(from.GetImpRaw());
  if (!source) {
    Fn()->ClearAllThralls();
  } else {
    Fn()->SetThrallMap(source->GetThrallMap());
  }
  return mgNoErr;
}

namespace {
GlobalTypeEntry gFctn;
}  // namespace

TDRFunction const &GetFctnTD() {
  // A GlobalTypeEntry holds a TDR; the function handle adds no members.
  return static_cast<TDRFunction const &>(TDSharedType(gFctn, [] { return TDRFunction(); }));
}

TDRFunction GetConnectorPaneTypeMap(TDR const &connector) {
  // A function descriptor is answered as itself.
  if (connector.IsFunction()) return TDRFunction(connector.GetImp(), 1);
  if (!connector.IsClust()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x7A99E5E3u, "Invalid connectorTDR. Must be a TDRFunction or TDRCluster.");
    return TDRFunction();
  }
  // For a cluster, only element 1 is looked at.
  TDImpPtr const &element = static_cast<TDMultiContainerImp const *>(connector.GetImpRaw())->GetEltTDNoCopy(1);
  if (!element || !element->IsFunction()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x2EF10C32u, "Invalid connectorTDR cluster. Must have a TDRFunction in element 1.");
    return TDRFunction(TDImpPtr(), 0);
  }
  return TDRFunction(element, 1);
}
