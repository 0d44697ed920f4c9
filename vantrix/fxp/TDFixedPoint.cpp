// Fixed-point descriptors: identity, record parts, the length and range
// rules, data in memory and in streams, comparison, printing, the complex
// kind, the handles and the shared default.
#include "vantrix/fxp/TDFixedPoint.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "fundo/Endianizer.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/record/StreamRun.h"
#include "vantrix/record/TDDataStream.h"

using vantrix::FXP;
using vantrix_internal::FailsWith;
using vantrix_internal::GoesItemByItem;
using vantrix_internal::kRunWithinSigned;
using vantrix_internal::kRunWithinUnsigned;
using vantrix_internal::ReserveRun;
using vantrix_internal::Run;
using vantrix_internal::RunRules;
using vantrix_internal::RunTooLong;
using vantrix_internal::RunWay;
using vantrix_internal::TakeRun;

namespace {

// A run of patterns the buffer cannot take or give in one piece goes item by
// item, so that a counting buffer, or one short of the whole run, meets its
// end where the items do.
constexpr RunRules kFixedPointWrites{kRunWithinSigned, GoesItemByItem(), GoesItemByItem()};
// Used by ReadData's TakeRun. Unlike the write rules, it is built on kRunWithinUnsigned. When the
// buffer cannot give the whole run, ReadData falls back to its item-by-item loop.
constexpr RunRules kFixedPointReads{kRunWithinUnsigned, GoesItemByItem(), GoesItemByItem()};
// Passing over the patterns of skipped data takes at most a signed size.
constexpr RunRules kFixedPointSkips{kRunWithinSigned, FailsWith(mgStreamShortErr), FailsWith(mgStreamShortErr)};

// Message ids handed to the debug reports of this file, one per kind of message. The ids cover
// print lines, a zero word length, bad pointer arguments, range clamps, reserved status bits, a
// missing status byte, an unsupported equivalent and the two complex-type refusals.
constexpr uint32_t kIdPrint = 0x56460001u;
// Used only by DefinedType when the word length is zero.
constexpr uint32_t kIdZeroBits = 0x56460002u;
constexpr uint32_t kIdPointerArgs = 0x56460003u;
// Used by SetRangeAndDelta for the three clamp reports, which it makes only when it is not
// tightening.
constexpr uint32_t kIdRange = 0x56460004u;
constexpr uint32_t kIdReserved = 0x56460005u;
constexpr uint32_t kIdNoStatus = 0x56460006u;
constexpr uint32_t kIdEquivalent = 0x56460007u;
// Shared by the two complex operations that are refused: CopyDataConvertCore between differing
// types, and CompareData.
constexpr uint32_t kIdComplex = 0x56460008u;
constexpr uint32_t kIdOldComplex = 0x56460009u;

// The flattened range value: signed, word length, integer word length, bits.
constexpr int32_t kRangeValueSize = 16;
// Flattened descriptor parts, in the order FlattenTDPartsForSaving writes them: flags (2), wl (2),
// iwl (4), then min, max and delta of 16 bytes each, so 2 + 2 + 4 + 48 = 56 bytes.
// GetFlatSizeForSaving must add exactly this for the size and the written bytes to agree.
constexpr int32_t kPartsSize = 2 + 2 + 4 + 3 * kRangeValueSize;
// The printed prefix is held to what a 296-byte line buffer takes with its
// tab and terminator.
constexpr size_t kMaxPrefix = 294;

// Process-wide defaults read by every TDFixedPointImp constructor and replaced by
// SetFixedPointConfig. A change affects only descriptors constructed afterwards. The initial
// default is a 1-bit unsigned format with integer word length 0.
uint32_t gDefaultWordLength = 1;
int32_t gDefaultIntegerWordLength = 0;
int32_t gDefaultSigned = 0;

// Thin wrapper so that report sites pass a level, an id and one text.
void Report(_DebugOutputLevel level, uint32_t id, char const *text) { FUNDO_DEBUG_REPORT_PARTS(level, id, text); }

// Only bit 0 of a status byte carries the overflow status; any larger value means other bits are
// set, and this reports it at level 2 with the byte's value.
void ReportReservedStatus(uint8_t status) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdReserved, "Reserved status bits set: ", static_cast<int32_t>(status));
}

// Reads the 64-bit pattern at the start of a datum through memcpy, so the datum needs no 8-byte
// alignment and no aliasing rule is broken.
uint64_t LoadBits(void const *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Writes all 8 bytes of the pattern; any status byte after them is left alone.
void StoreBits(void *p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Word lengths outside 1..64 are refused wherever a shift by 64 - wl follows. With wl 0 that shift
// would be by 64 bits, which C++ leaves undefined.
bool UsableWordLength(uint32_t wl) { return wl >= 1 && wl <= 64; }

// A run of 64-bit patterns between memory and stream order, the way the
// data stream's reader and writer convert one item.
void ToStream64(BinDataReader::ByteOrder order, Endianizer const *endianizer, uint64_t bits, uint8_t *to) {
  // With kAsked the endianizer decides the stored order. With kSwapped the pattern is
  // byte-reversed before the copy. Any other order copies the native bytes unchanged.
  if (order == BinDataReader::ByteOrder::kAsked) return endianizer->ToStored64(&bits, to);
  if (order == BinDataReader::ByteOrder::kSwapped) bits = __builtin_bswap64(bits);
  std::memcpy(to, &bits, 8);
}

// Mirror of ToStream64. Reading and writing must pick the same branch for one order, or patterns
// come back byte-reversed.
uint64_t FromStream64(BinDataReader::ByteOrder order, Endianizer const *endianizer, uint8_t const *from) {
  uint64_t bits;
  if (order == BinDataReader::ByteOrder::kAsked) {
    endianizer->ToNative64(from, &bits);
    return bits;
  }
  std::memcpy(&bits, from, 8);
  return order == BinDataReader::ByteOrder::kSwapped ? __builtin_bswap64(bits) : bits;
}

// A pattern from outside brought to its word length (sign copies or zeros
// above it), so the value it names is the one it writes back.
uint64_t FitBits(uint64_t bits, int wl, bool isSigned) {
  // Example: wl 4 signed, bits 0xA: shift 60 moves the nibble to the top, and the arithmetic shift
  // back gives 0xFFFFFFFFFFFFFFFA (-6); unsigned it gives 0xA. Needs wl in 1..64; ConstructTD
  // checks wl and forces vwl into that range before calling.
  int shift = 64 - wl;
  return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(bits << shift) >> shift) : (bits << shift) >> shift;
}

// strnlen stops at kMaxPrefix bytes, so a prefix with no NUL in its first 294 bytes is cut there
// rather than read further. A null prefix gives just the tab.
std::string Indented(unsigned char const *prefix) {
  std::string out;
  if (prefix) out.assign(reinterpret_cast<char const *>(prefix), strnlen(reinterpret_cast<char const *>(prefix), kMaxPrefix));
  out += '\t';
  return out;
}

// Every printed field goes out at level 0 under kIdPrint, as indent, label and the value formatted
// with the given printf-style format.
void PrintLine(std::string const &indent, char const *label, char const *format, double value) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdPrint, indent.c_str(), label, DbgFmtNum(format, value));
}

// One 16-byte range value, as kRangeValueSize counts it: signedness as 1 or 0, word length cut to
// 16 bits, iwl as 32 bits, then the raw pattern. ConstructTD's per-value branch reads the same
// four fields in this order.
void WriteRangeValue(VXDataWriter *w, FXP const &v) {
  w->WriteU16(v.isSigned() ? 1 : 0);
  w->WriteU16(static_cast<uint16_t>(v.wl()));
  w->WriteI32(v.iwl());
  w->WriteU64(v.bits());
}

// Gives null both for a null pointer and for a descriptor that is not fixed point, so callers test
// one result.
TDFixedPointImp const *AsFxp(TDImp const *imp) {
  return imp && imp->IsFixedPoint() ? static_cast<TDFixedPointImp const *>(imp) : nullptr;
}

// Without a target the largest word length is 64, the width of the stored pattern.
int32_t TargetLargest(ICompilerTargetInfo const *target) {
  return target ? target->GetLargestFixedPointWordLength() : 64;
}

}  // namespace

// Length limits of this descriptor kind. ConstructTD and ValidateAndTightenLengths check the
// integer word length against the bounds -2048..2047.
uint16_t FXPMinWordLength() { return 1; }
uint16_t FXPMaxWordLength() { return 64; }
// Marker for an unknown word length: SetSignAndLengths then derives it as integer plus fractional
// length.
uint16_t FXPInvalidWordLength() { return 0xFFFF; }
int16_t FXPMinIntegerWordLength() { return -2048; }
int16_t FXPMaxIntegerWordLength() { return 2047; }
int16_t FXPMinFractionalWordLength() { return -2046; }
int16_t FXPMaxFractionalWordLength() { return 2112; }
// Marker for an unknown integer or fractional part length, forwarded from the value class so both
// sides test the same number.
int16_t FXPInvalidPartLength() { return vantrix::FXPInvalidPartLength(); }

// Only stores the three values; existing descriptors keep their lengths.
void SetFixedPointConfig(uint32_t wordLength, int32_t integerWordLength, int32_t isSigned) {
  gDefaultWordLength = wordLength;
  gDefaultIntegerWordLength = integerWordLength;
  gDefaultSigned = isSigned;
}

// ---- TDFixedPointImp --------------------------------------------------------------

TDFixedPointImp::TDFixedPointImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDNumericImp(name, typedefImp) {
  // The fractional length is passed as the marker. Unless the globals themselves hold a marker,
  // SetSignAndLengths takes the word and integer lengths as given, and min, max and delta become
  // the full range of that format.
  SetSignAndLengths(gDefaultSigned != 0, static_cast<uint16_t>(gDefaultWordLength), gDefaultIntegerWordLength,
                    FXPInvalidPartLength());
}

TDFixedPointImp::~TDFixedPointImp() = default;

// Flags feed ComputeHashValue, so the cached hash must be dropped before they change.
void TDFixedPointImp::SetFXPFlags(uint16_t flags) {
  InvalidateHash();
  flags_ = flags;
}

// A zero value of the descriptor's format is built only to ask that format for its bounds. These
// are the format's own limits, not the possibly narrower min_ and max_.
FXP TDFixedPointImp::ActualMin() const { return FXP(uint64_t{0}, wl_, iwl_, IsSigned() != 0).minValue(); }
FXP TDFixedPointImp::ActualMax() const { return FXP(uint64_t{0}, wl_, iwl_, IsSigned() != 0).maxValue(); }
FXP TDFixedPointImp::ActualDelta() const { return FXP(uint64_t{0}, wl_, iwl_, IsSigned() != 0).deltaValue(); }

// The stored pattern is taken as is, with no clamp to min_ or max_.
FXP TDFixedPointImp::ValueOf(void const *datum) const { return FXP(LoadBits(datum), wl_, iwl_, IsSigned() != 0); }

// Three ways to give lengths. With the word length as the marker, wl = iwl + fwl (iwl 4, fwl 12
// gives wl 16). With the integer length as the marker, iwl = wl - fwl (wl 16, fwl 12 gives iwl 4).
// Otherwise wl and iwl are taken as given.
void TDFixedPointImp::SetSignAndLengths(bool isSigned, uint16_t wordLength, int32_t integerWordLength,
                                        int32_t fractionalWordLength) {
  InvalidateHash();
  if (wordLength == FXPInvalidWordLength()) {
    iwl_ = integerWordLength;
    wl_ = static_cast<uint16_t>(integerWordLength + fractionalWordLength);
  } else if (integerWordLength == FXPInvalidPartLength()) {
    wl_ = wordLength;
    iwl_ = static_cast<int32_t>(wordLength) - fractionalWordLength;
  } else {
    wl_ = wordLength;
    iwl_ = integerWordLength;
  }
  // Only the sign bit of the flags changes; all other flag bits stay.
  flags_ = static_cast<uint16_t>(isSigned ? (flags_ | FXPFlags::kSigned) : (flags_ & ~FXPFlags::kSigned));
  // Any narrower range set earlier is discarded: min, max and delta become those of the new
  // format.
  delta_ = ActualDelta();
  min_ = ActualMin();
  max_ = ActualMax();
}

// Stores lengths and range as given. Nothing checks that min, max and delta fit the format, and
// the signed flag is not touched.
void TDFixedPointImp::ConfigureLengths(uint16_t wordLength, int32_t integerWordLength, FXP const &min,
                                       FXP const &max, FXP const &delta) {
  InvalidateHash();
  wl_ = wordLength;
  iwl_ = integerWordLength;
  min_ = min;
  max_ = max;
  delta_ = delta;
}

// Answers 1 when anything was changed and 0 when both lengths were already acceptable. A word
// length of 0 becomes 1, and one above the target's largest is cut to it (wl 80 with no target
// becomes 64). An integer length outside -2048..2047 is clamped and answers 1 at once.
int32_t TDFixedPointImp::ValidateAndTightenLengths(ICompilerTargetInfo const *target, uint16_t *wordLength,
                                                   int16_t *integerWordLength) {
  int32_t largest = TargetLargest(target);
  bool changed = false;
  if (wordLength) {
    if (*wordLength == 0) {
      *wordLength = 1;
      changed = true;
    }
    if (static_cast<int32_t>(*wordLength) > largest) {
      *wordLength = static_cast<uint16_t>(largest);
      changed = true;
    }
  }
  if (integerWordLength) {
    if (*integerWordLength < FXPMinIntegerWordLength()) {
      *integerWordLength = FXPMinIntegerWordLength();
      return 1;
    }
    if (*integerWordLength > FXPMaxIntegerWordLength()) {
      *integerWordLength = FXPMaxIntegerWordLength();
      return 1;
    }
  }
  return changed ? 1 : 0;
}

int32_t TDFixedPointImp::ValidateAndTightenLengths(ICompilerTargetInfo const *target, bool isSigned,
                                                   uint16_t *wordLength, int16_t *integerWordLength, FXP *min,
                                                   FXP *max, FXP *delta) {
  // Null arguments are only reported. The work goes on, and the lines below test each pointer
  // again before using it.
  if (!wordLength || !integerWordLength || !min || !max || !delta) {
    DebugStream ds(__FILE__, __LINE__, "", kDebugLevel2);
    ds.SetMessageId(kIdPointerArgs);
    ds.Append("All ValidateAndTightenLengths pointer args must be valid! ");
    void const *given[] = {wordLength, integerWordLength, min, max, delta};
    char const *words[] = {"wl ", "iwl ", "rangeMin ", "rangeMax ", "delta "};
    for (int i = 0; i < 5; ++i) {
      ds.Append(given[i] ? " " : "!");
      ds.Append(words[i]);
    }
    ds.Process();
  }
  // When nothing had to change, min, max and delta are left untouched and 0 is answered. Only
  // after a change are they reset to the full range of the tightened format.
  if (!ValidateAndTightenLengths(target, wordLength, integerWordLength)) return 0;
  if (wordLength && integerWordLength) {
    FXP zero(uint64_t{0}, *wordLength, *integerWordLength, isSigned);
    if (min) *min = zero.minValue();
    if (max) *max = zero.maxValue();
    if (delta) *delta = zero.deltaValue();
  }
  return 1;
}

// Option bits: 1 tightens the lengths to the target, 2 snaps delta to the bounds, 4 requantizes
// the bounds onto the new format. A delta that is not above zero answers false before the hash or
// any field changes.
bool TDFixedPointImp::SetRangeAndDelta(FXP const &min, FXP const &max, FXP const &delta,
                                       ICompilerTargetInfo const *target, int32_t options) {
  bool tighten = (options & 1) != 0, snap = (options & 2) != 0, requantize = (options & 4) != 0;
  if (!(delta > vantrix::FXPZero_())) return false;
  InvalidateHash();
  FXP d = delta;
  // For each nonzero bound, the candidate is the normalised bound's delta when it has no fraction
  // bits, and otherwise the fracValue of its magnitude. The smaller of the candidate and the
  // current delta is kept, so delta never grows here.
  if (snap) {
    for (FXP const *v : {&min, &max}) {
      if (*v == vantrix::FXPZero_()) continue;
      FXP n = v->normalize();
      FXP r = n.wl() - n.iwl() < 1 ? n.deltaValue() : v->abs().fracValue();
      if (r < d) d = r;
    }
  }
  bool isSigned = false;
  int wl = 0, iwl = 0;
  FXP newMin, newMax, newDelta;
  // Derives sign, word length and integer word length from the range and the possibly snapped
  // delta, together with the range and delta expressed in those lengths.
  FXP::signAndLengthsForRangeAndDelta(min, max, d, isSigned, wl, iwl, newMin, newMax, newDelta);
  // The lengths are clamped into the 16-bit argument types before validation, so wl 70000 goes in
  // as 0xFFFF and comes out as the target's largest.
  if (tighten) {
    uint16_t w = static_cast<uint16_t>(wl < 0 ? 0 : (wl > 0xFFFF ? 0xFFFF : wl));
    int16_t i = static_cast<int16_t>(iwl < INT16_MIN ? INT16_MIN : (iwl > INT16_MAX ? INT16_MAX : iwl));
    ValidateAndTightenLengths(target, isSigned, &w, &i, &newMin, &newMax, &newDelta);
    wl = w;
    iwl = i;
  } else if (wl > 64) {
    // A word length beyond the datum's 64 bits could never be normalised:
    // keep the top of the range and give up resolution.
    wl = 64;
  }
  // The new format is stored before the requantize and clamp steps, because ActualMin, ActualMax
  // and ActualDelta read wl_, iwl_ and the sign flag.
  wl_ = static_cast<uint16_t>(wl);
  iwl_ = iwl;
  flags_ = static_cast<uint16_t>(isSigned ? (flags_ | FXPFlags::kSigned) : (flags_ & ~FXPFlags::kSigned));
  // The minimum rounds toward minus infinity and the maximum toward plus infinity, so requantizing
  // only widens the range onto the format's grid. Delta becomes the format's own step.
  if (requantize) {
    newMin = FXP(newMin, wl, iwl, isSigned, FXP::kShouldntOverflow, FXP::kRoundTowardNegInf);
    newMax = FXP(newMax, wl, iwl, isSigned, FXP::kShouldntOverflow, FXP::kRoundTowardPosInf);
    newDelta = ActualDelta();
  }
  // Skipped for a word length outside 1..64. Otherwise the range is held inside the format's
  // bounds, and delta is never finer than the format's step.
  if (UsableWordLength(wl_)) {
    if (newMin < ActualMin()) {
      newMin = ActualMin();
      if (!tighten) Report(kDebugLevel2, kIdRange, "Desired min is less than actual min!");
    }
    if (newMax > ActualMax()) {
      newMax = ActualMax();
      if (!tighten) Report(kDebugLevel2, kIdRange, "Desired max is greater than actual max!");
    }
    if (newDelta < ActualDelta()) {
      newDelta = ActualDelta();
      if (!tighten) Report(kDebugLevel2, kIdRange, "Desired delta is less than actual delta!");
    }
  }
  min_ = newMin;
  max_ = newMax;
  delta_ = newDelta;
  return true;
}

// The sum starts from the base hash and adds the flags, the lengths and both 32-bit halves of each
// normalised range value.
int32_t TDFixedPointImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDImp::ComputeHashValue());
  h += flags_;
  h += wl_;
  h += static_cast<uint32_t>(iwl_);
  // Equal values may be held in different lengths (a record's values come
  // back normalised): hash the normalised pattern, so equal descriptors
  // hash alike.
  for (FXP const *v : {&min_, &max_, &delta_}) {
    uint64_t bits = v->normalize().bits();
    h += static_cast<uint32_t>(bits);
    h += static_cast<uint32_t>(bits >> 32);
  }
  return static_cast<int32_t>(h);
}

// Reserved flag bits are left out of the comparison. The integer word lengths are compared as
// 16-bit values, so lengths that differ only above bit 15 count as equal.
int32_t TDFixedPointImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other)) return 0;
  TDFixedPointImp const *o = AsFxp(&other);
  if (!o) return 0;
  uint16_t compared = static_cast<uint16_t>(~FXPFlags::kReservedMask);
  if ((flags_ & compared) != (o->flags_ & compared)) return 0;
  if (wl_ != o->wl_ || static_cast<int16_t>(iwl_) != static_cast<int16_t>(o->iwl_)) return 0;
  return FXP::compare(min_, o->min_) == 0 && FXP::compare(max_, o->max_) == 0 &&
         FXP::compare(delta_, o->delta_) == 0;
}

// nothrow allocation: the result may be null, which CloneImp tests before copying members.
TDImpPtr TDFixedPointImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDFixedPointImp); }

TDImpPtr TDFixedPointImp::CloneImp() const {
  TDImpPtr imp = NewEmptyImp();
  if (imp) MemberCloneOrCheckOut(imp);
  return imp;
}

// Copies the whole fixed-point state. The target's cached hash is dropped because every hashed
// field was just replaced.
void TDFixedPointImp::CopyFieldsInto(TDFixedPointImp *t) const {
  t->flags_ = flags_;
  t->wl_ = wl_;
  t->iwl_ = iwl_;
  t->min_ = min_;
  t->max_ = max_;
  t->delta_ = delta_;
  t->InvalidateHash();
}

// The base members are copied first; the fixed-point fields follow only when the target really is
// a fixed-point descriptor.
void TDFixedPointImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  TDImp::MemberCloneOrCheckOut(target);
  if (target && target->IsFixedPoint()) CopyFieldsInto(static_cast<TDFixedPointImp *>(target.get()));
}

// Same field copy as the check-out path, after the base check-in.
void TDFixedPointImp::MemberCheckIn(TDImpPtr &target) const {
  TDImp::MemberCheckIn(target);
  if (target && target->IsFixedPoint()) CopyFieldsInto(static_cast<TDFixedPointImp *>(target.get()));
}

// Adds the 56 parts bytes only when the writer has not yet saved this descriptor and the version
// is newer than kFixedPointAsDouble. For older versions FlattenTDPartsForSaving writes nothing. A
// null writer measures for the current version.
MgErr TDFixedPointImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  uint32_t version = writer ? writer->GetVersion() : CurrentAppVersion();
  if (size && (!writer || writer->FindInSaveTable(this) < 0) && version > StreamVersion::kFixedPointAsDouble)
    *size += kPartsSize;
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDFixedPointImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  uint32_t version = writer->GetVersion();
  if (version <= StreamVersion::kFixedPointAsDouble) return writer->GetError();
  uint16_t flags = flags_;
  // Streams before kFixedPointStatus carry no status byte (see ReadData and WriteData), so the
  // flag is cleared from what they record.
  if (version < StreamVersion::kFixedPointStatus) flags = static_cast<uint16_t>(flags & ~FXPFlags::kOverflowStatus);
  writer->WriteU16(flags);
  writer->WriteU16(wl_);
  writer->WriteI32(iwl_);
  WriteRangeValue(writer, min_);
  WriteRangeValue(writer, max_);
  WriteRangeValue(writer, delta_);
  return writer->GetError();
}

MgErr TDFixedPointImp::ConstructTD(TDDataReader *reader) {
  if (!reader) return mgArgErr;
  InvalidateHash();
  uint16_t f = reader->ReadU16();
  // The stored flags pass through a fixed mask, and a fixed set of bits is forced on, so those
  // bits come from this line and not from the stream.
  flags_ = static_cast<uint16_t>((f & 0xF8F1) | 0x0300 | 1);
  uint16_t wl = reader->ReadU16();
  int32_t iwl = reader->ReadI32();
  // Stops on a short or failed read before any length is validated or stored.
  if (reader->GetError()) return reader->GetError();
  // Lengths decide every shift made on data of this type: refuse the
  // record before any datum can be normalised with them.
  if (!UsableWordLength(wl) || iwl < FXPMinIntegerWordLength() || iwl > FXPMaxIntegerWordLength()) {
    reader->SetError(mgStreamMalformedErr);
    return mgStreamMalformedErr;
  }
  wl_ = wl;
  iwl_ = iwl;
  bool isSigned = IsSigned() != 0;
  // Range format 0 holds three doubles. Format 1 holds raw patterns: in the descriptor's own
  // lengths when the version bits are 0, otherwise each with its own sign and lengths. Any other
  // format is refused.
  switch (RangeFormat()) {
    case 0: {
      double lo = reader->ReadF64(), hi = reader->ReadF64(), step = reader->ReadF64();
      min_ = FXP(lo);
      max_ = FXP(hi);
      delta_ = FXP(step);
      // Only the maximum is clamped to the format's bounds here.
      if (max_ > ActualMax()) max_ = ActualMax();
      // The range format is rewritten to 1, so the descriptor is saved back with patterns instead
      // of doubles.
      flags_ = static_cast<uint16_t>((flags_ & ~FXPFlags::kRangeFormatMask) | (1 << FXPFlags::kRangeFormatShift));
      break;
    }
    case 1:
      if ((f & FXPFlags::kVersionMask) == 0) {
        uint64_t lo = reader->ReadU64(), hi = reader->ReadU64(), step = reader->ReadU64();
        // The patterns are fitted to the descriptor's word length. Delta is always read as
        // unsigned, so a top bit set in it gives a large positive step.
        min_ = FXP(FitBits(lo, wl_, isSigned), wl_, iwl_, isSigned).normalize();
        max_ = FXP(FitBits(hi, wl_, isSigned), wl_, iwl_, isSigned).normalize();
        delta_ = FXP(FitBits(step, wl_, false), wl_, iwl_, false).normalize();
      } else {
        FXP *targets[] = {&min_, &max_, &delta_};
        for (FXP *t : targets) {
          bool s = reader->ReadU16() != 0;
          int vwl = reader->ReadU16();
          int viwl = reader->ReadI32();
          uint64_t bits = reader->ReadU64();
          // Positions beyond the value class's own limits are no value.
          if (viwl < vantrix::FXPMetaMinIWL() || viwl > vantrix::FXPMetaMaxIWL()) {
            reader->SetError(mgStreamMalformedErr);
            return mgStreamMalformedErr;
          }
          // A value's own word length of 0 would be no value: one bit at the
          // same least significant position holds what the bits can say.
          if (vwl == 0) {
            vwl = 1;
            viwl += 1;
          }
          // Also keeps the least significant position while dropping top positions. vwl 80 and
          // viwl 10 (position -70) become vwl 64 and viwl -6, still at -70, and FitBits keeps the
          // low 64 bits.
          if (vwl > 64) {
            viwl -= vwl - 64;
            vwl = 64;
          }
          // Positions beyond the value class's own limits are no value, and
          // could not be written back.
          if (viwl < vantrix::FXPMetaMinIWL() || viwl > vantrix::FXPMetaMaxIWL()) {
            reader->SetError(mgStreamMalformedErr);
            return mgStreamMalformedErr;
          }
          *t = FXP(FitBits(bits, vwl, s), vwl, viwl, s).normalize();
          // Normalising can move the integer word length, so the limit is checked once more on the
          // result.
          if (t->iwl() < vantrix::FXPMetaMinIWL() || t->iwl() > vantrix::FXPMetaMaxIWL()) {
            reader->SetError(mgStreamMalformedErr);
            return mgStreamMalformedErr;
          }
        }
      }
      break;
    default:
      // Formats 2 and 3 are not used: such a record holds parts no reader
      // knows, and would be written back as one that reads differently.
      reader->SetError(mgStreamMalformedErr);
      return mgStreamMalformedErr;
  }
  // An empty range has no value for data to be clamped to.
  if (reader->GetError() == 0 && max_ < min_) {
    reader->SetError(mgStreamMalformedErr);
    return mgStreamMalformedErr;
  }
  return reader->GetError();
}

// Aligned to at most 8 bytes, and to 1 byte when the platform cap is below 2.
int32_t TDFixedPointImp::GetAlignment(ITargetPlatformAlignment *target) const {
  int32_t cap = MaxAlignmentFor(target);
  if (cap < 2) return 1;
  return cap < 8 ? cap : 8;
}

// The in-memory datum is the part size rounded up for the target's alignment.
int32_t TDFixedPointImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  return AlignDatumCore(PartSize(), target);
}

// Reports a zero word length and answers 0; any other word length answers 1.
int32_t TDFixedPointImp::DefinedType(int32_t) const {
  if (wl_ != 0) return 1;
  Report(kDebugLevel2, kIdZeroBits, "Can't have 0 significant bits!");
  return 0;
}

// Same extension as FitBits, in place. It is skipped for an unusable word length, so no shift by
// 64 or more happens.
void TDFixedPointImp::SignExtend(void *datum) const {
  if (!datum || !UsableWordLength(wl_)) return;
  uint64_t bits = LoadBits(datum);
  int shift = 64 - static_cast<int>(wl_);
  if (IsSigned())
    bits = static_cast<uint64_t>(static_cast<int64_t>(bits << shift) >> shift);
  else
    bits = (bits << shift) >> shift;
  StoreBits(datum, bits);
}

// The pattern is first extended to 64 bits, then held inside [min_, max_]. It is converted back to
// the descriptor's own format, since min_ and max_ are held normalised and can have other lengths.
void TDFixedPointImp::NormalizeDatum(void *datum) const {
  if (!datum || !UsableWordLength(wl_)) return;
  SignExtend(datum);
  uint64_t bits = LoadBits(datum);
  bool isSigned = IsSigned() != 0;
  FXP v(bits, wl_, iwl_, isSigned);
  if (v < min_)
    v = min_;
  else if (v > max_)
    v = max_;
  StoreBits(datum, FXP(v, wl_, iwl_, isSigned, FXP::kShouldntOverflow, FXP::kShouldntQuantize).bits());
}

// Default data is normalised only when the base inflate succeeded.
MgErr TDFixedPointImp::InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const {
  MgErr err = TDImp::InflateDefData(data, a, b, c);
  if (err == mgNoErr) NormalizeDatum(data);
  return err;
}

// Nine bytes when the stream version carries status bytes and the descriptor has one, otherwise
// eight.
uint32_t TDFixedPointImp::FlatDataSize(VXDataWriter *writer, void const *) const {
  uint32_t version = writer ? writer->GetVersion() : CurrentAppVersion();
  return (version >= StreamVersion::kFixedPointStatus && OverflowStatusAllocated()) ? 9u : 8u;
}

// When the caller passes an error already set, the data is zeroed and nothing is read. The answer
// is always the number of stream bytes consumed.
int32_t TDFixedPointImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || count <= 0) return 0;
  // The stride is the in-memory size, which can exceed the bytes each item takes in the stream.
  int64_t stride = DataSizeCore(nullptr);
  if (error && *error != 0) {
    if (data) std::memset(data, 0, static_cast<size_t>(stride * count));
    return 0;
  }
  InputBuf *buffer = reader->GetBuffer();
  uint32_t before = buffer ? buffer->GetOffset() : 0;
  // The byte count must match what the writer produced: with a status byte, count 3 skips 3 *
  // (kFXPPartSize + 1) bytes. The skip is computed in 64 bits and checked by RunTooLong before the
  // 32-bit Skip.
  if (!data) {
    // A skipped datum still takes its bytes, so the next item is read where
    // its writer put it.
    bool status = OverflowStatusAllocated() && reader->GetVersion() >= StreamVersion::kFixedPointStatus;
    uint64_t skip = static_cast<uint64_t>(status ? kFXPPartSize + 1 : kFXPPartSize) * static_cast<uint32_t>(count);
    if (!RunTooLong(reader, skip, kFixedPointSkips, nullptr)) reader->Skip(static_cast<uint32_t>(skip));
  } else {
    // With the type's full range a sign-extended pattern is already a value
    // of the range: only a narrower range needs the clamp.
    bool clamp = !(min_ == ActualMin() && max_ == ActualMax());
    auto *out = static_cast<uint8_t *>(data);
    bool status = OverflowStatusAllocated() && reader->GetVersion() >= StreamVersion::kFixedPointStatus;
    uint32_t part = status ? kFXPPartSize + 1 : kFXPPartSize;
    // A stream that holds the whole run is read in one piece; a shorter one
    // goes item by item below, to fail where it ends.
    Run<uint8_t const> run{RunWay::kItemByItem, nullptr};
    if (buffer && reader->GetError() == 0)
      run = TakeRun(reader, uint64_t{part} * static_cast<uint32_t>(count), kFixedPointReads, nullptr);
    // A run that was taken (whole or failed) is finished here and returns at once; only an
    // item-by-item answer falls through.
    if (run.way != RunWay::kItemByItem) {
      auto const *in = run.bytes;
      if (run.way == RunWay::kFailed) {
        // A failed run leaves the whole destination zeroed.
        std::memset(data, 0, static_cast<size_t>(stride * count));
      } else {
        Endianizer const *endianizer = reader->GetEndianizer();
        BinDataReader::ByteOrder order = BinDataReader::OrderOf(endianizer);
        bool usable = UsableWordLength(wl_);
        int shift = usable ? 64 - static_cast<int>(wl_) : 0;
        bool isSigned = IsSigned() != 0;
        for (int32_t i = 0; i < count; ++i, in += part) {
          uint8_t *datum = out + stride * i;
          uint64_t bits = FromStream64(order, endianizer, in);
          // A narrower range goes through NormalizeDatum. Otherwise the pattern is extended inline
          // with the same shifts as SignExtend, hoisted out of the loop.
          if (clamp) {
            StoreBits(datum, bits);
            NormalizeDatum(datum);
          } else {
            if (usable)
              bits = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(bits << shift) >> shift) : (bits << shift) >> shift;
            StoreBits(datum, bits);
          }
          // Only bit 0 of the stream's status byte is kept, so reserved bits never reach memory.
          if (status) datum[kFXPPartSize] = static_cast<uint8_t>(in[kFXPPartSize] & 1);
        }
      }
      if (error) *error = reader->GetError();
      return static_cast<int32_t>(buffer->GetOffset() - before);
    }
    for (int32_t i = 0; i < count && reader->GetError() == 0; ++i) {
      uint8_t *datum = out + stride * i;
      StoreBits(datum, reader->ReadU64());
      if (clamp)
        NormalizeDatum(datum);
      else
        SignExtend(datum);
      // Streams before the status byte carry none, whatever the descriptor says.
      if (OverflowStatusAllocated() && reader->GetVersion() >= StreamVersion::kFixedPointStatus)
        datum[kFXPPartSize] = static_cast<uint8_t>(reader->ReadU8() & 1);
    }
    if (reader->GetError() != 0) std::memset(data, 0, static_cast<size_t>(stride * count));
  }
  if (error) *error = reader->GetError();
  return buffer ? static_cast<int32_t>(buffer->GetOffset() - before) : 0;
}

// A caller-set error, a null writer or a non-positive count writes nothing and answers 0.
// Otherwise the answer is the number of bytes the buffer grew by.
int32_t TDFixedPointImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || (error && *error != 0) || count <= 0) return 0;
  OutputBuf *buffer = writer->GetBuffer();
  uint32_t before = buffer ? buffer->GetBytesWritten() : 0;
  uint32_t version = writer->GetVersion();
  int64_t stride = DataSizeCore(nullptr);
  auto const *in = static_cast<uint8_t const *>(data);
  // A run of patterns goes into the buffer's room at once; a counting
  // buffer, or one that cannot give the room in one piece, takes the items
  // one by one below.
  if (in && buffer && !buffer->IsOnlyCounting() && writer->GetError() == 0 &&
      version > StreamVersion::kFixedPointAsDouble) {
    bool status = version >= StreamVersion::kFixedPointStatus && OverflowStatusAllocated();
    uint32_t part = status ? kFXPPartSize + 1 : kFXPPartSize;
    uint64_t want = uint64_t{part} * static_cast<uint32_t>(count);
    Run<uint8_t> run = ReserveRun(writer, want, kFixedPointWrites, nullptr);
    // Any other run answer (item by item or failed) falls through to the loop. That loop also
    // stops at once on a writer error.
    if (run.way == RunWay::kWhole) {
      uint8_t *out = run.bytes;
      Endianizer const *endianizer = writer->GetEndianizer();
      BinDataReader::ByteOrder order = BinDataReader::OrderOf(endianizer);
      for (int32_t i = 0; i < count; ++i, out += part) {
        uint8_t const *datum = in + stride * i;
        ToStream64(order, endianizer, LoadBits(datum), out);
        if (status) out[kFXPPartSize] = datum[kFXPPartSize] & 1;
      }
      if (error) *error = writer->GetError();
      return static_cast<int32_t>(buffer->GetBytesWritten() - before);
    }
  }
  // With null data, zero patterns are written, so a counting pass still sees the full size.
  // Sixteen bytes cover the 8-byte pattern and the status index read from it.
  uint8_t const zero[16] = {};
  for (int32_t i = 0; i < count && writer->GetError() == 0; ++i) {
    uint8_t const *datum = in ? in + stride * i : zero;
    // Three stream layouts by version: pattern plus status byte, bare pattern, or the value as a
    // double.
    if (version >= StreamVersion::kFixedPointStatus) {
      writer->WriteU64(LoadBits(datum));
      if (OverflowStatusAllocated()) writer->WriteU8(datum[kFXPPartSize] & 1);
    } else if (version > StreamVersion::kFixedPointAsDouble) {
      writer->WriteU64(LoadBits(datum));
    } else {
      writer->WriteF64(ValueOf(datum).to_float64());
    }
  }
  if (error) *error = writer->GetError();
  return buffer ? static_cast<int32_t>(buffer->GetBytesWritten() - before) : 0;
}

// memmove allows overlapping source and destination. The whole in-memory datum is copied, status
// byte included.
MgErr TDFixedPointImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (source && destination) std::memmove(destination, source, static_cast<size_t>(DataSizeCore(nullptr)));
  return mgNoErr;
}

// Prints the kind line, then one line per field, then the base descriptor's print under the same
// indent.
void TDFixedPointImp::PrintFields(char const *kindText, unsigned char const *prefix) const {
  std::string indent = Indented(prefix);
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdPrint, indent.c_str(), kindText);
  PrintLine(indent, "flags = ", "%d", flags_);
  PrintLine(indent, "word length = ", "%d", wl_);
  PrintLine(indent, "integer word length = ", "%d", iwl_);
  PrintLine(indent, "range min = ", "%f", min_.to_float64());
  PrintLine(indent, "range max = ", "%f", max_.to_float64());
  PrintLine(indent, "range delta = ", "%f", delta_.to_float64());
  TDImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(indent.c_str()));
}

void TDFixedPointImp::PrintDebugStr(unsigned char const *prefix) const { PrintFields("type = fixed point", prefix); }

// Against a plain real numeric without units it answers 0x10, or 0x80010 when the loss option is
// set. Against anything else that is not fixed point it answers kTypesDiffer.
int32_t TDFixedPointImp::CmpTD(TDImp const *other, int32_t options, int32_t) const {
  constexpr int32_t kLossOption = 0x2000, kAnyFixedPoint = 0x80;
  if (!other) return CmpTDResult::kTypesDiffer;
  TDFixedPointImp const *o = AsFxp(other);
  if (!o) {
    if (other->IsNumeric() && !other->IsComplex() && !other->HasUnits()) return (options & kLossOption) ? 0x80010 : 0x10;
    return CmpTDResult::kTypesDiffer;
  }
  if ((IsComplex() != 0) != (o->IsComplex() != 0)) return CmpTDResult::kTypesDiffer;
  // Any-fixed-point matching ignores lengths and range entirely once both sides agree on being
  // complex.
  if (options & kAnyFixedPoint) return 0;
  // Without the loss option, every length, range value and the status allocation must match
  // exactly for 0.
  if (!(options & kLossOption)) {
    bool same = wl_ == o->wl_ && iwl_ == o->iwl_ && IsSigned() == o->IsSigned() && min_ == o->min_ &&
                max_ == o->max_ && delta_ == o->delta_ && OverflowStatusAllocated() == o->OverflowStatusAllocated();
    return same ? 0 : 0x10;
  }
  // With the loss option, the other format fits when both share the least significant bit
  // position, the other's top position is not above ours, and our range contains its range.
  bool fits = MinBitPos() == o->MinBitPos() && o->MaxBitPos() <= MaxBitPos() && min_ <= o->min_ &&
              max_ >= o->max_ && OverflowStatusAllocated() == o->OverflowStatusAllocated();
  return fits ? 0 : 0x80010;
}

// Orders by word length, then integer word length, then min, max and delta, then flags. Anything
// that is not fixed point compares equal.
int32_t TDFixedPointImp::CompareForSorting(TDImp const *other) const {
  TDFixedPointImp const *o = AsFxp(other);
  if (!o) return 0;
  if (wl_ != o->wl_) return static_cast<int32_t>(wl_) - static_cast<int32_t>(o->wl_);
  if (iwl_ != o->iwl_) return iwl_ < o->iwl_ ? -1 : 1;
  for (auto [a, b] : {std::pair{&min_, &o->min_}, std::pair{&max_, &o->max_}, std::pair{&delta_, &o->delta_}}) {
    int c = FXP::compare(*a, *b);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return static_cast<int32_t>(flags_) - static_cast<int32_t>(o->flags_);
}

// Integer when there are no fraction bits: wl 16 with iwl 16, and also iwl 20, count as integer;
// iwl 15 does not.
int32_t TDFixedPointImp::IsInteger() const { return iwl_ >= static_cast<int32_t>(wl_) ? 1 : 0; }
int32_t TDFixedPointImp::IsFractional() const { return iwl_ < static_cast<int32_t>(wl_) ? 1 : 0; }

int16_t TDFixedPointImp::MinBitPos() const {
  return static_cast<int16_t>(vantrix::FXPMeta(wl_, iwl_, IsSigned() != 0).minBitPos());
}

int16_t TDFixedPointImp::MaxBitPos() const {
  return static_cast<int16_t>(vantrix::FXPMeta(wl_, iwl_, IsSigned() != 0).maxBitPos());
}

void TDFixedPointImp::InitializeData(void *data) const {
  if (!data) return;
  StoreBits(data, 0);
  if (OverflowStatusAllocated()) static_cast<uint8_t *>(data)[kFXPPartSize] = 0;
}

// Reports reserved bits but answers only bit 0. A datum without a status byte reads as not
// overflowed.
bool TDFixedPointImp::StatusOf(void const *datum) const {
  if (!datum || !OverflowStatusAllocated()) return false;
  uint8_t status = static_cast<uint8_t const *>(datum)[kFXPPartSize];
  if (status > 1) ReportReservedStatus(status);
  return (status & 1) != 0;
}

// A datum whose status is set sorts after one whose status is clear. Then the raw 64-bit patterns
// are compared, which orders values only when they are extended the way ReadData and
// NormalizeDatum leave them.
int32_t TDFixedPointImp::CompareData(void const *a, void const *b) const {
  if (OverflowStatusAllocated()) {
    bool sa = StatusOf(a), sb = StatusOf(b);
    if (sa != sb) return sa ? 1 : -1;
  }
  uint64_t x = LoadBits(a), y = LoadBits(b);
  if (IsSigned()) {
    auto sx = static_cast<int64_t>(x), sy = static_cast<int64_t>(y);
    return sx < sy ? -1 : (sx > sy ? 1 : 0);
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The decimal position of the leading digit, through the double value: 123 gives 2, 0.05 gives -2,
// and zero gives 0.
int32_t TDFixedPointImp::MSDecimalDigitPos(void const *data) const {
  if (!data) return 0;
  double v = ValueOf(data).to_float64();
  if (v == 0) return 0;
  return static_cast<int32_t>(std::floor(std::log10(std::fabs(v))));
}

int32_t TDFixedPointImp::DecimalDigitsForAutoPrecision() const {
  return FXP(uint64_t{0}, wl_, iwl_, IsSigned() != 0).maxSignificantDecimalDigits();
}

// ---- complex fixed point ---------------------------------------------------------------

TDImpPtr TDComplexFixedPointImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDComplexFixedPointImp); }

TDImpPtr TDComplexFixedPointImp::CloneImp() const {
  TDImpPtr imp = NewEmptyImp();
  if (imp) MemberCloneOrCheckOut(imp);
  return imp;
}

// Up to 16 bytes, so that the pair of parts can sit on a wider boundary than a single part.
int32_t TDComplexFixedPointImp::GetAlignment(ITargetPlatformAlignment *target) const {
  int32_t cap = MaxAlignmentFor(target);
  if (cap < 2) return 1;
  return cap < 16 ? cap : 16;
}

// Aligned with no target, so the imaginary part starts at the same offset on every platform.
int32_t TDComplexFixedPointImp::ImaginaryOffset() const { return AlignDatumCore(PartSize(), nullptr); }

int32_t TDComplexFixedPointImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  return AlignDatumCore(ImaginaryOffset() + PartSize(), target);
}

// Both parts are clamped into the range, each at its own offset.
MgErr TDComplexFixedPointImp::InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const {
  MgErr err = TDImp::InflateDefData(data, a, b, c);
  if (err == mgNoErr && data) {
    NormalizeDatum(data);
    NormalizeDatum(static_cast<uint8_t *>(data) + ImaginaryOffset());
  }
  return err;
}

// The in-memory size for every version, since ReadData and WriteData move the raw datum bytes.
uint32_t TDComplexFixedPointImp::FlatDataSize(VXDataWriter *, void const *) const {
  return static_cast<uint32_t>(DataSizeCore(nullptr));
}

// The raw datum bytes are read with no byte-order conversion and no clamp. More than 0x7FFFFFFF
// bytes sets a short-stream error instead of reading.
int32_t TDComplexFixedPointImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || count <= 0) return 0;
  int64_t stride = DataSizeCore(nullptr);
  if (error && *error != 0) {
    if (data) std::memset(data, 0, static_cast<size_t>(stride * count));
    return 0;
  }
  InputBuf *buffer = reader->GetBuffer();
  uint32_t before = buffer ? buffer->GetOffset() : 0;
  int64_t bytes = stride * count;
  if (bytes > 0x7FFFFFFF) {
    reader->SetError(mgStreamShortErr);
  } else if (data) {
    reader->ReadBytes(data, static_cast<uint32_t>(bytes));
    if (reader->GetError() != 0) std::memset(data, 0, static_cast<size_t>(bytes));
  } else {
    reader->Skip(static_cast<uint32_t>(bytes));
  }
  if (error) *error = reader->GetError();
  return buffer ? static_cast<int32_t>(buffer->GetOffset() - before) : 0;
}

// Unlike the real type, null data writes nothing at all.
int32_t TDComplexFixedPointImp::WriteData(VXDataWriter *writer, void const *data, int32_t count,
                                          int32_t *error) const {
  if (!writer || (error && *error != 0) || count <= 0 || !data) return 0;
  OutputBuf *buffer = writer->GetBuffer();
  uint32_t before = buffer ? buffer->GetBytesWritten() : 0;
  int64_t bytes = int64_t{DataSizeCore(nullptr)} * count;
  if (bytes > 0x7FFFFFFF)
    writer->SetError(mgArgErr);
  else
    writer->WriteBytes(data, static_cast<uint32_t>(bytes));
  if (error) *error = writer->GetError();
  return buffer ? static_cast<int32_t>(buffer->GetBytesWritten() - before) : 0;
}

// Only a copy between types that compare as equal is done; every other conversion is reported and
// refused.
MgErr TDComplexFixedPointImp::CopyDataConvertCore(TDImp const *destinationType, void const *source,
                                                  void *destination, int32_t) const {
  if (destinationType && CmpTD(destinationType, 0, 0) == 0) return CopyData(source, destination, 0, nullptr);
  Report(kDebugLevel2, kIdComplex, "complex fixed point does not support CopyDataConvertCore");
  return mgArgErr;
}

void TDComplexFixedPointImp::PrintDebugStr(unsigned char const *prefix) const {
  PrintFields("type = complex fixed point", prefix);
}

// Complex fixed point is matched by the real type's rules. Any other complex numeric without units
// answers 0x10, and everything else differs.
int32_t TDComplexFixedPointImp::CmpTD(TDImp const *other, int32_t options, int32_t acc) const {
  if (other && other->GetTypeCode() == TDCode::kComplexFixedPoint) return TDFixedPointImp::CmpTD(other, options, acc);
  if (!other || !other->IsNumeric() || !other->IsComplex() || other->HasUnits()) return CmpTDResult::kTypesDiffer;
  return 0x10;
}

void TDComplexFixedPointImp::InitializeData(void *data) const {
  if (data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
}

// Always answers 0, with a report, so every pair of data compares as equal.
int32_t TDComplexFixedPointImp::CompareData(void const *, void const *) const {
  Report(kDebugLevel2, kIdComplex, "complex fixed point does not support comparison");
  return 0;
}

// A warning is also logged on the writer's persist data, when it has any, before the refusal.
MgErr TDComplexFixedPointImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  // Readers of those versions know no complex fixed point, and every
  // reader of the code expects its parts: no record is better than one
  // that cannot be read back.
  if (writer && writer->GetVersion() <= StreamVersion::kFixedPointAsDouble) {
    if (writer->GetPersistTDData()) writer->GetPersistTDData()->LogSaveForPrevWarning(1);
    Report(kDebugLevel2, kIdOldComplex, "complex fixed point cannot be saved for this version");
    return mgGenericErr;
  }
  return TDFixedPointImp::FlattenTDForSaving(writer, index);
}

// The size pass refuses the same versions as the save, so nothing is counted for a record that
// will not be written.
MgErr TDComplexFixedPointImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (writer && writer->GetVersion() <= StreamVersion::kFixedPointAsDouble) return mgGenericErr;
  return TDFixedPointImp::GetFlatSizeForSaving(size, writer, index);
}

// ---- handles -------------------------------------------------------------------------

namespace {

// A null pointer stays null instead of being checked in.
TDImpPtr CheckedIn(TDImpPtr const &imp) { return imp ? imp->CheckIn() : TDImpPtr(); }

// An empty or null name leaves the descriptor unnamed; a failed rename gives null instead of an
// unnamed descriptor.
TDImpPtr NewNamed(unsigned char const *name) {
  TDImpPtr imp(new (std::nothrow) TDFixedPointImp);
  if (imp && name && *name && imp->SetNameCStr(name) != mgNoErr) return TDImpPtr();
  return imp;
}

bool IsFxpImp(TDImpPtr const &imp) { return imp && imp->IsFixedPoint(); }

}  // namespace

TDRFixedPoint::TDRFixedPoint() : TDR(CheckedIn(TDImpPtr(new (std::nothrow) TDFixedPointImp)), 1) {}

TDRFixedPoint::TDRFixedPoint(unsigned char const *name) : TDR(CheckedIn(NewNamed(name)), 1) {}

// On allocation failure imp_ is left as the base constructor set it.
TDRFixedPoint::TDRFixedPoint(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength,
                             int16_t fractionalWordLength) {
  TDImpPtr imp(new (std::nothrow) TDFixedPointImp);
  if (!imp) return;
  static_cast<TDFixedPointImp *>(imp.get())->SetSignAndLengths(isSigned != 0, wordLength, integerWordLength,
                                                               fractionalWordLength);
  imp_ = imp->CheckIn();
}

// Option 1 only: the lengths are tightened with no target, so the word length stays within 64, and
// the delta is neither snapped nor requantized.
TDRFixedPoint::TDRFixedPoint(FXP const &min, FXP const &max, FXP const &delta) {
  TDImpPtr imp(new (std::nothrow) TDFixedPointImp);
  if (!imp) return;
  static_cast<TDFixedPointImp *>(imp.get())->SetRangeAndDelta(min, max, delta, nullptr, 1);
  imp_ = imp->CheckIn();
}

// The handle counts as valid only when the caller says so and the descriptor really is fixed
// point.
TDRFixedPoint::TDRFixedPoint(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && IsFxpImp(imp)) {}

TDWFixedPoint TDRFixedPoint::CheckOut() const { return TDWFixedPoint(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

int16_t TDRFixedPoint::FractionalWordLength() const {
  return imp_ ? static_cast<int16_t>(Fxp()->FractionalWordLength()) : 0;
}
int16_t TDRFixedPoint::IntegerWordLength() const { return imp_ ? Fxp()->IntegerWordLength() : 0; }
uint32_t TDRFixedPoint::WordLength() const { return imp_ ? Fxp()->WordLength() : 0; }
int32_t TDRFixedPoint::IsSigned() const { return imp_ ? Fxp()->IsSigned() : 0; }
uint16_t TDRFixedPoint::GetFlags() const { return imp_ ? Fxp()->GetFXPFlags() : 0; }
int32_t TDRFixedPoint::GetVersion() const { return GetFlags() & FXPFlags::kVersionMask; }
int32_t TDRFixedPoint::GetDataEndianness() const { return (GetFlags() & FXPFlags::kEndianness) ? 1 : 0; }
// The data unit field counts in powers of two from a byte: field 0 gives 8 bits and field 3 gives
// 64.
int32_t TDRFixedPoint::GetDataUnit() const {
  return imp_ ? 1 << (((GetFlags() & FXPFlags::kDataUnitMask) >> FXPFlags::kDataUnitShift) + 3) : 0;
}
int32_t TDRFixedPoint::OverflowStatusAllocated() const { return imp_ && Fxp()->OverflowStatusAllocated() ? 1 : 0; }
FXP TDRFixedPoint::RangeMin() const { return imp_ ? Fxp()->RangeMin() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::RangeMax() const { return imp_ ? Fxp()->RangeMax() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::Delta() const { return imp_ ? Fxp()->Delta() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::ActualRangeMin() const { return imp_ ? Fxp()->ActualMin() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::ActualRangeMax() const { return imp_ ? Fxp()->ActualMax() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::ActualDelta() const { return imp_ ? Fxp()->ActualDelta() : vantrix::FXPZero_(); }
FXP TDRFixedPoint::ActualScale() const {
  if (!imp_) return vantrix::FXPZero_();
  return FXP(uint64_t{0}, static_cast<int>(Fxp()->WordLength()), Fxp()->IntegerWordLength(), Fxp()->IsSigned() != 0)
      .scaleValue();
}

// True only when the range and delta are exactly the format's own; a handle with no descriptor
// answers false.
bool TDRFixedPoint::RangeAndDeltaAreDefault() const {
  if (!imp_) return false;
  TDFixedPointImp *f = Fxp();
  return f->RangeMin() == f->ActualMin() && f->RangeMax() == f->ActualMax() && f->Delta() == f->ActualDelta();
}

bool TDRFixedPoint::GetOverflowStatus(void const *data) const { return imp_ && Fxp()->StatusOf(data); }

// Writes a whole 0 or 1, so any reserved bits of the byte are cleared.
void TDRFixedPoint::SetOverflowStatus(void *data, bool on) const {
  if (uint8_t *p = PtrToStatus(data)) *p = on ? 1 : 0;
}

// Flips only bit 0 and keeps reserved bits, which are reported first.
bool TDRFixedPoint::ToggleOverflowStatus(void *data) const {
  uint8_t *p = PtrToStatus(data);
  if (!p) return false;
  if (*p > 1) ReportReservedStatus(*p);
  *p = static_cast<uint8_t>(*p ^ 1);
  return (*p & 1) != 0;
}

// The status byte sits right after the kFXPPartSize bytes of the pattern; without one allocated
// this reports and gives null.
uint8_t *TDRFixedPoint::PtrToStatus(void *data) const {
  if (!imp_ || !data) return nullptr;
  if (!Fxp()->OverflowStatusAllocated()) {
    Report(kDebugLevel2, kIdNoStatus, "Getting pointer to non-existent status");
    return nullptr;
  }
  return static_cast<uint8_t *>(data) + kFXPPartSize;
}

uint8_t const *TDRFixedPoint::PtrToStatus(void const *data) const {
  return PtrToStatus(const_cast<void *>(data));
}

// An integer numeric becomes a fixed-point format with iwl equal to its word length, so it has no
// fraction bits: a 16-bit signed integer gives <s,16,16>. Any other source falls back to the
// shared default.
TDRFixedPoint TDRFixedPoint::MakeEquivalent(TDR const &source) {
  if (!source.IsNull() && source.IsInteger() && source.IsNumeric()) {
    auto const *n = static_cast<TDNumericImp const *>(source.GetImpRaw());
    TDImpPtr imp(new (std::nothrow) TDFixedPointImp);
    if (imp) {
      static_cast<TDFixedPointImp *>(imp.get())
          ->SetSignAndLengths(n->IsSigned() != 0, static_cast<uint16_t>(n->WordLength()),
                              static_cast<int32_t>(n->WordLength()), FXPInvalidPartLength());
      return TDRFixedPoint(imp->CheckIn(), 1);
    }
  }
  Report(kDebugLevel2, kIdEquivalent, "Unsupported type in MakeFixedPointEquivalent");
  return TDRFixedPoint(GetFixedPointTD().GetImp(), 1);
}

// Thresholds are 8, 16 and 32 bits. Word length 12 takes the second branch, and anything above 32,
// including beyond 64, takes the last.
TDR TDRFixedPoint::MakeNextLargestInteger(TDRFixedPoint const &source) {
  uint32_t wl = source.WordLength();
  bool s = source.IsSigned() != 0;
  if (wl <= 8) return s ? GetiB() : GetuB();
  if (wl <= 16) return s ? GetiW() : GetuW();
  if (wl <= 32) return s ? GetiL() : GetuL();
  return s ? GetiQ() : GetuQ();
}

// A writable handle keeps the new descriptor unchecked-in, unlike TDRFixedPoint's default
// constructor.
TDWFixedPoint::TDWFixedPoint() : TDW(TDImpPtr(new (std::nothrow) TDFixedPointImp), 1) {}

TDWFixedPoint::TDWFixedPoint(unsigned char const *name) : TDW(NewNamed(name), 1) {}

TDWFixedPoint::TDWFixedPoint(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && IsFxpImp(imp)) {}

TDRFixedPoint TDWFixedPoint::CheckIn() const { return TDRFixedPoint(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWFixedPoint TDWFixedPoint::Clone() const { return TDWFixedPoint(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

int16_t TDWFixedPoint::FractionalWordLength() const {
  return imp_ ? static_cast<int16_t>(Fxp()->FractionalWordLength()) : 0;
}
int16_t TDWFixedPoint::IntegerWordLength() const { return imp_ ? Fxp()->IntegerWordLength() : 0; }
uint32_t TDWFixedPoint::WordLength() const { return imp_ ? Fxp()->WordLength() : 0; }
uint16_t TDWFixedPoint::GetFlags() const { return imp_ ? Fxp()->GetFXPFlags() : 0; }
int32_t TDWFixedPoint::GetVersion() const { return GetFlags() & FXPFlags::kVersionMask; }
int32_t TDWFixedPoint::GetDataEndianness() const { return (GetFlags() & FXPFlags::kEndianness) ? 1 : 0; }
int32_t TDWFixedPoint::GetDataUnit() const {
  return imp_ ? 1 << (((GetFlags() & FXPFlags::kDataUnitMask) >> FXPFlags::kDataUnitShift) + 3) : 0;
}
int32_t TDWFixedPoint::OverflowStatusAllocated() const { return imp_ && Fxp()->OverflowStatusAllocated() ? 1 : 0; }
FXP TDWFixedPoint::ActualRangeMin() const { return imp_ ? Fxp()->ActualMin() : vantrix::FXPZero_(); }
FXP TDWFixedPoint::ActualRangeMax() const { return imp_ ? Fxp()->ActualMax() : vantrix::FXPZero_(); }
FXP TDWFixedPoint::ActualDelta() const { return imp_ ? Fxp()->ActualDelta() : vantrix::FXPZero_(); }

// Every other flag bit, the sign and overflow-status bits included, is taken from the argument as
// given.
MgErr TDWFixedPoint::SetFlags(uint16_t flags) const {
  if (!imp_) return mgGenericErr;
  // Only what the record reader gives back: version 1, range format 1,
  // data unit 64 bits.
  if ((flags & (FXPFlags::kVersionMask | FXPFlags::kRangeFormatMask | FXPFlags::kDataUnitMask)) != 0x0311)
    return mgArgErr;
  Fxp()->SetFXPFlags(flags);
  return mgNoErr;
}

// Only validates: version 1 is already what ConstructTD forces, so nothing is stored.
MgErr TDWFixedPoint::SetVersion(int32_t version) const {
  if (!imp_) return mgGenericErr;
  if (version != 1) return mgArgErr;
  return mgNoErr;
}

MgErr TDWFixedPoint::SetRangeFormat(int32_t format) const {
  if (!imp_) return mgGenericErr;
  // Only the low two bits are checked, so 5 is accepted as well as 1.
  if ((format & 3) != 1) return mgArgErr;
  return mgNoErr;
}

MgErr TDWFixedPoint::SetDataUnit(int32_t bits) const {
  if (!imp_) return mgGenericErr;
  uint16_t low = static_cast<uint16_t>(bits);
  // Only the low 16 bits are checked, so 0x10040 is accepted as well as 64.
  if (low != 64) return mgArgErr;
  return mgNoErr;
}

MgErr TDWFixedPoint::SetAllocateOverflowStatus(int32_t on) const {
  if (!imp_) return mgGenericErr;
  uint16_t f = Fxp()->GetFXPFlags();
  // Only bit 0 of the argument decides, and the hash is dropped through SetFXPFlags.
  Fxp()->SetFXPFlags(static_cast<uint16_t>((on & 1) ? (f | FXPFlags::kOverflowStatus) : (f & ~FXPFlags::kOverflowStatus)));
  return mgNoErr;
}

MgErr TDWFixedPoint::SetSignAndLengths(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength,
                                       int16_t fractionalWordLength) const {
  if (!imp_) return mgGenericErr;
  Fxp()->SetSignAndLengths(isSigned != 0, wordLength, integerWordLength, fractionalWordLength);
  return mgNoErr;
}

MgErr TDWFixedPoint::ConfigureLengths(uint16_t wordLength, int32_t integerWordLength, double min, double max,
                                      double delta) const {
  if (!imp_) return mgGenericErr;
  // The doubles become values as given; nothing fits them to the new lengths.
  Fxp()->ConfigureLengths(wordLength, integerWordLength, FXP(min), FXP(max), FXP(delta));
  return mgNoErr;
}

bool TDWFixedPoint::SetRangeAndDelta(FXP const &min, FXP const &max, FXP const &delta, ICompilerTargetInfo const *target,
                                     bool tighten, bool snapDelta, bool requantize) const {
  if (!imp_) return false;
  return Fxp()->SetRangeAndDelta(min, max, delta, target, (tighten ? 1 : 0) | (snapDelta ? 2 : 0) | (requantize ? 4 : 0));
}

int32_t TDWFixedPoint::SetNumericAttributesFromFXP(ICompilerTargetInfo const *target, FXP const &value) const {
  return imp_ ? Fxp()->SetNumericAttributesFromFXP(target, value) : 0;
}

int32_t TDWFixedPoint::SetNumericAttributesFromData(ICompilerTargetInfo const *target, TDR const &source,
                                                    void const *data) const {
  // Null data answers 1 before the descriptor is looked at.
  if (!data) return 1;
  if (!imp_ || source.IsNull()) return 0;
  return Fxp()->SetNumericAttributesFromData(target, source.GetImpRaw(), data);
}

int32_t TDWFixedPoint::CopyAttributes(TD const &source, uint32_t flags) const {
  return imp_ && !source.IsNull() ? Fxp()->CopyAttributes(source.GetImpRaw(), flags) : 0;
}

TDRComplexFixedPoint::TDRComplexFixedPoint(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength,
                                           int16_t fractionalWordLength)
    : TDRFixedPoint(TDImpPtr(), 0) {
  TDImpPtr imp(new (std::nothrow) TDComplexFixedPointImp);
  if (!imp) return;
  static_cast<TDFixedPointImp *>(imp.get())->SetSignAndLengths(isSigned != 0, wordLength, integerWordLength,
                                                               fractionalWordLength);
  imp_ = imp->CheckIn();
}

TDWComplexFixedPoint TDRComplexFixedPoint::CheckOut() const {
  return TDWComplexFixedPoint(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}

TDRComplexFixedPoint TDWComplexFixedPoint::CheckIn() const {
  return TDRComplexFixedPoint(imp_ ? imp_->CheckIn() : TDImpPtr(), 1);
}

int32_t TDRComplexFixedPoint::GetOffsetOfImaginaryData() const {
  // For a descriptor that is not complex, the answer is the part size plus the status byte when
  // one is allocated, and 0 with no descriptor.
  if (!imp_ || !imp_->IsComplex()) return imp_ ? kFXPPartSize + (Fxp()->OverflowStatusAllocated() ? 1 : 0) : 0;
  return static_cast<TDComplexFixedPointImp *>(imp_.get())->ImaginaryOffset();
}

void *TDRComplexFixedPoint::GetOffsetOfImaginaryData(void const *data) const {
  if (!data) return nullptr;
  return const_cast<uint8_t *>(static_cast<uint8_t const *>(data)) + GetOffsetOfImaginaryData();
}

uint8_t *TDRComplexFixedPoint::GetPtrToOverflow(int32_t realPart, void *data) const {
  if (!imp_ || !data) return nullptr;
  if (!Fxp()->OverflowStatusAllocated()) {
    // No status byte: there is nothing to point at, and the datum's own
    // address would let a caller overwrite the value.
    Report(kDebugLevel2, kIdNoStatus, "overflow status not allocated");
    return nullptr;
  }
  auto *base = static_cast<uint8_t *>(data);
  // The real part's status follows the real pattern; the imaginary part's follows the pattern at
  // the imaginary offset.
  return realPart ? base + kFXPPartSize : base + GetOffsetOfImaginaryData() + kFXPPartSize;
}

// ---- the shared default and the factories ------------------------------------------------

TDR const &GetFixedPointTD() {
  static GlobalTypeEntry entry;
  // The default descriptor is created once through TDSharedType and shared by every caller.
  return TDSharedType(entry, [] { return TDRFixedPoint(); });
}

namespace {

class TDFixedPointFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDFixedPointImp);
  }
};

class TDComplexFixedPointFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t code, int32_t *error) override {
    // Its writer refuses to save one for these versions, so such a record
    // is not one: refused rather than read into a descriptor that could
    // never be written back.
    if (reader && reader->GetVersion() <= StreamVersion::kFixedPointAsDouble) {
      reader->RefuseTypeCode(code);
      if (error) *error = mgGenericErr;
      return TDImpPtr();
    }
    return TDImpPtr(new (std::nothrow) TDComplexFixedPointImp);
  }
};

TDFixedPointFactory gFixedPointFactory;
TDComplexFixedPointFactory gComplexFixedPointFactory;

}  // namespace

// Binds each type code to its factory, so that reading a record creates the matching descriptor.
void RegisterFixedPointTypeFactories() {
  RegisterTypeFactory(TDCode::kComplexFixedPoint, &gComplexFixedPointFactory);
  RegisterTypeFactory(TDCode::kFixedPoint, &gFixedPointFactory);
}
