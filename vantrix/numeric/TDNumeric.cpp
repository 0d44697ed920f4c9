// The basic numeric kinds: identity, sharing, record parts, data and the
// shared unnamed descriptors.
#include "vantrix/numeric/TDNumeric.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "fundo/NumericConvert.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/fxp/FXP.h"
#include "vantrix/numeric/NumericData.h"

namespace {

constexpr uint32_t kIdUnitsNotSupported = 0x564E0001u;
constexpr uint32_t kIdPrint = 0x564E0002u;

// One row per kind: total bits, the bits of one part (half the total for the complex kinds, the
// same for the rest), signedness as 0 or 1, and the value range as doubles, which is the
// infinities for floats.
struct KindRow {
  uint32_t wordLength;
  uint32_t realPartWordLength;
  int32_t isSigned;
  double rangeMin;
  double rangeMax;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Indexed by base code 1-14.
constexpr KindRow kKinds[15] = {
    {0, 0, 0, 0, 0},
    {8, 8, 1, -128.0, 127.0},
    {16, 16, 1, -32768.0, 32767.0},
    {32, 32, 1, -2147483648.0, 2147483647.0},
    {64, 64, 1, -9223372036854775808.0, 9223372036854775807.0},
    {8, 8, 0, 0.0, 255.0},
    {16, 16, 0, 0.0, 65535.0},
    {32, 32, 0, 0.0, 4294967295.0},
    {64, 64, 0, 0.0, 18446744073709551615.0},
    {32, 32, 1, -kInf, kInf},
    {64, 64, 1, -kInf, kInf},
    {128, 128, 1, -kInf, kInf},
    {64, 32, 1, -kInf, kInf},
    {128, 64, 1, -kInf, kInf},
    {256, 128, 1, -kInf, kInf},
};

// Only UInt8, UInt16 and UInt32 may hold an enum; only the float and complex kinds, 9 to 14, may
// hold units.
bool CarriesEnum(TDTypeCode base) { return base >= TDCode::kUInt8 && base <= TDCode::kUInt32; }
bool CarriesUnits(TDTypeCode base) { return base >= TDCode::kFloat32 && base <= TDCode::kComplexExt; }

// Null for an empty pointer or any non-basic implementation, so callers can test before touching
// numeric fields.
TDBasicNumericImp *AsBasic(TDImpPtr const &p) {
  return p && p->IsBasicNumeric() ? static_cast<TDBasicNumericImp *>(p.get()) : nullptr;
}

// The caller's prefix with a tab, cut to fit: nesting depth comes from
// outside input.
std::string Indented(unsigned char const *prefix) {
  std::string out;
  // strnlen stops at 254 bytes even without a terminator there, so the result is at most 255
  // characters with the tab.
  if (prefix) out.assign(reinterpret_cast<char const *>(prefix), strnlen(reinterpret_cast<char const *>(prefix), 254));
  out += '\t';
  return out;
}

void Message(std::string const &text) { FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdPrint, text.c_str()); }

}  // namespace

// Clears only bit 0x10, so 0x16 becomes 0x06 and 0x1E becomes 0x0E. Codes with a low byte of 0 or
// above 30 pass unchanged, and a code without the bit comes back as it is.
TDTypeCode NumericBaseCode(TDTypeCode code) {
  int32_t low = code & 0xFF;
  return (low >= 1 && low <= 30) ? static_cast<TDTypeCode>(code & ~TDCode::kAttributeBit) : code;
}

// ---- TDNumericImp -------------------------------------------------------------

int32_t TDNumericImp::SetUnits(TDUnitsImpPtr const &) {
  FUNDO_DEBUG_REPORT(kDebugLevel2, kIdUnitsNotSupported, "Units not supported");
  return 0;
}

int16_t TDNumericImp::IntegerWordLength() const {
  return IsInteger() ? static_cast<int16_t>(WordLength()) : 0;
}

int32_t TDNumericImp::CopyAttributes(TDImp const *src, uint32_t flags) {
  if (!src || !src->IsNumeric()) return 0;
  if (flags & 0x1) {
    if (src->GetNameImp()) SetNameImp(src->GetNameImp());
    if (src->GetFlags() & TDFlags::kNoSelect) SetNoSelectMask(1);
  }
  if ((flags & 0x2) && src->GetTypedefImp()) SetTypedefImp(src->GetTypedefImp());
  return (flags & 0x3) ? 1 : 0;
}

int32_t TDNumericImp::SetNumericAttributesFromData(ICompilerTargetInfo const *, TDImp const *, void const *) {
  return 0;
}

// ---- TDBasicNumericImp ----------------------------------------------------------

TDBasicNumericImp::TDBasicNumericImp(TDTypeCode baseCode, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                                     TDEnumImpPtr const &enumImp, TDUnitsImpPtr const &units)
    : TDNumericImp(name, typedefImp), base_(baseCode), enum_(enumImp), units_(units) {}

TDBasicNumericImp::~TDBasicNumericImp() = default;

// The attribute bit is set only when the attribute is present and the kind can carry it, which
// gives the codes the record factories are registered under. For example, a UInt16 with an enum
// answers 0x16 and a Float64 with units answers 0x1A.
TDTypeCode TDBasicNumericImp::GetTypeCode() const {
  if ((enum_ && CarriesEnum(base_)) || (units_ && CarriesUnits(base_)))
    return static_cast<TDTypeCode>(base_ | TDCode::kAttributeBit);
  return base_;
}

int32_t TDBasicNumericImp::ComputeHashValue() const {
  // Summed in uint32_t so overflow wraps. It folds in the same enum, units and flags that IsSameAs
  // compares, so descriptors that compare the same hash alike.
  uint32_t h = static_cast<uint32_t>(TDImp::ComputeHashValue());
  if (enum_) h += static_cast<uint32_t>(enum_->GetHashValue());
  if (units_) h += static_cast<uint32_t>(units_->GetHashValue());
  h += numFlags_;
  return static_cast<int32_t>(h);
}

int32_t TDBasicNumericImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other) || !other.IsBasicNumeric()) return 0;
  auto const &o = static_cast<TDBasicNumericImp const &>(other);
  // Presence is compared first, so content is compared only when both sides have the attribute.
  if (HasEnum() != o.HasEnum() || (enum_ && !enum_->IsSameAs(o.enum_.get()))) return 0;
  if (HasUnits() != o.HasUnits() || (units_ && !units_->IsSameAs(o.units_.get()))) return 0;
  return numFlags_ == o.numFlags_;
}

void TDBasicNumericImp::MemberCheckIn(TDImpPtr &target) const {
  // Only the attributes this descriptor has are assigned to the target. The hash is invalidated
  // because the target's hashed fields changed after the base class copied its members.
  TDImp::MemberCheckIn(target);
  TDBasicNumericImp *t = AsBasic(target);
  if (!t) return;
  if (enum_) t->enum_ = CheckInEnum(enum_.get());
  if (units_) t->units_ = CheckInUnits(units_.get());
  t->numFlags_ = numFlags_;
  t->InvalidateHash();
}

void TDBasicNumericImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  // Same steps as MemberCheckIn, using the check-out calls for the enum and units.
  TDImp::MemberCloneOrCheckOut(target);
  TDBasicNumericImp *t = AsBasic(target);
  if (!t) return;
  if (enum_) t->enum_ = CheckOutEnum(enum_.get());
  if (units_) t->units_ = CheckOutUnits(units_.get());
  t->numFlags_ = numFlags_;
  t->InvalidateHash();
}

// The memory size depends on the kind only; the target's alignment rules are not consulted.
int32_t TDBasicNumericImp::DataSizeCore(ITargetPlatformAlignment *) const { return NumericMemorySize(base_); }

int32_t TDBasicNumericImp::GetAlignment(ITargetPlatformAlignment *) const {
  // Complex kinds align like the kind three codes lower, so Complex128 (0x0D) aligns like Float64
  // (0x0A). s & -s keeps the lowest set bit of the size: 8 gives 8, a size of 12 would give 4, and
  // a size of 0 gives alignment 1.
  TDTypeCode code = base_ >= TDCode::kComplex64 ? static_cast<TDTypeCode>(base_ - 3) : base_;
  int32_t s = NumericMemorySize(code);
  return s ? (s & -s) : 1;
}

uint32_t TDBasicNumericImp::FlatDataSize(VXDataWriter *writer, void const *) const {
  return static_cast<uint32_t>(NumericFlatDataSize(base_, writer));
}

int32_t TDBasicNumericImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *pass) const {
  // Enum-carrying kinds pass the enum's item count to the reader; all others pass -1.
  int32_t items = enum_ && CarriesEnum(base_) ? static_cast<int32_t>(enum_->GetNumItems()) : -1;
  int32_t consumed = NumericReadData(base_, reader, data, count, pass, items);
  // After reading, *pass is overwritten with the reader's error state.
  if (pass && reader) *pass = reader->GetError();
  return consumed;
}

int32_t TDBasicNumericImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  return NumericWriteData(base_, writer, data, count, error);
}

void TDBasicNumericImp::PrintDebugStr(unsigned char const *prefix) const {
  // Every nested print gets the same one-tab-deeper prefix, so the common fields, the enum and the
  // units indent under the type line. The flags follow as two hex digits.
  std::string indented = Indented(prefix);
  Message(indented + "type = " + NumericKindName(base_));
  TDImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(indented.c_str()));
  if (enum_) enum_->PrintDebugStr(indented.c_str());
  if (units_) units_->PrintDebugStr(indented.c_str());
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdPrint, " numFlags= ", DbgFmtNum("0x%02x", numFlags_));
}

int32_t TDBasicNumericImp::CompareForSorting(TDImp const *other) const {
  // A non-basic other counts as having neither attribute. A descriptor without an enum sorts
  // before one with an enum, then enum content decides, then the same rules apply to units.
  // Reaching a content comparison means both sides have that attribute, so o is not null there.
  // Two descriptors without attributes compare 0.
  auto const *o = other && other->IsBasicNumeric() ? static_cast<TDBasicNumericImp const *>(other) : nullptr;
  int32_t otherEnum = o ? o->HasEnum() : 0;
  if (HasEnum() != otherEnum) return HasEnum() - otherEnum;
  if (enum_)
    if (int32_t d = enum_->CompareForSorting(o->enum_.get())) return d;
  int32_t otherUnits = o ? o->HasUnits() : 0;
  if (HasUnits() != otherUnits) return HasUnits() - otherUnits;
  if (!units_) return 0;
  return units_->CompareForSorting(o->units_.get());
}

// Integers are codes 1 to 8. IsFloat covers 9 to 14, including the complex kinds, and IsComplex
// covers 12 to 14; IsFractional below covers 9 to 11 only.
int32_t TDBasicNumericImp::IsInteger() const { return base_ >= TDCode::kInt8 && base_ <= TDCode::kUInt64; }
int32_t TDBasicNumericImp::IsFloat() const { return base_ >= TDCode::kFloat32 && base_ <= TDCode::kComplexExt; }
int32_t TDBasicNumericImp::IsComplex() const { return base_ >= TDCode::kComplex64 && base_ <= TDCode::kComplexExt; }

int32_t TDBasicNumericImp::SetUnits(TDUnitsImpPtr const &units) {
  // A null pointer always passes and clears the units. Non-null units on a kind that cannot carry
  // them are refused with 1 and nothing changes. The hash is invalidated before units_ changes.
  if (units && !CarriesUnits(base_)) return 1;
  InvalidateHash();
  units_ = units;
  return 0;
}

int32_t TDBasicNumericImp::RemoveUnits() {
  InvalidateHash();
  units_ = TDUnitsImpPtr();
  return 0;
}

int32_t TDBasicNumericImp::SetEnum(TDEnumImpPtr const &enumImp) {
  // Same rule as SetUnits, applied to the enum and the UInt8 to UInt32 kinds.
  if (enumImp && !CarriesEnum(base_)) return 1;
  InvalidateHash();
  enum_ = enumImp;
  return 0;
}

int32_t TDBasicNumericImp::RemoveEnum() {
  InvalidateHash();
  enum_ = TDEnumImpPtr();
  return 0;
}

void TDBasicNumericImp::SetNumericFlags(uint8_t flags) {
  // Any byte is stored as given; unlike SetIntPtrT, no check of the kind is made.
  numFlags_ = flags;
  InvalidateHash();
}

int32_t TDBasicNumericImp::IsFractional() const { return base_ >= TDCode::kFloat32 && base_ <= TDCode::kFloatExt; }
// These index kKinds with base_ directly, so base_ has to be one of the codes 1 to 14 that the
// kind classes pass.
int32_t TDBasicNumericImp::IsSigned() const { return kKinds[base_].isSigned; }
uint32_t TDBasicNumericImp::WordLength() const { return kKinds[base_].wordLength; }
uint32_t TDBasicNumericImp::RealPartWordLength() const { return kKinds[base_].realPartWordLength; }
double TDBasicNumericImp::RangeMinF64() const { return kKinds[base_].rangeMin; }
double TDBasicNumericImp::RangeMaxF64() const { return kKinds[base_].rangeMax; }

// Integers: the limit as a fixed-point value of the kind's own word length;
// floats: the infinities.
vantrix::FXP TDBasicNumericImp::RangeMin() const {
  int32_t wl = static_cast<int32_t>(WordLength());
  if (!IsInteger()) return vantrix::FXP(DNegInfinity());
  // For signed kinds, all ones shifted left by wl − 1 is the sign-extended minimum: wl 8 gives
  // ...FF80, which is −128.
  if (!IsSigned()) return vantrix::FXP(uint64_t{0}, wl, wl, false);
  return vantrix::FXP(static_cast<int64_t>(~uint64_t{0} << (wl - 1)), wl, wl);
}

vantrix::FXP TDBasicNumericImp::RangeMax() const {
  int32_t wl = static_cast<int32_t>(WordLength());
  if (!IsInteger()) return vantrix::FXP(DInfinity());
  // Shifting a uint64_t by 64 is undefined, so the 64-bit kinds take all ones directly. wl 16
  // gives 0xFFFF, and the signed maximum all >> 1 gives 0x7FFF, which is 32767.
  uint64_t all = wl >= 64 ? ~uint64_t{0} : (uint64_t{1} << wl) - 1;
  if (!IsSigned()) return vantrix::FXP(all, wl, wl, false);
  return vantrix::FXP(static_cast<int64_t>(all >> 1), wl, wl);
}

vantrix::FXP TDBasicNumericImp::Delta() const { return IsInteger() ? vantrix::FXPOne_() : vantrix::FXPZero_(); }

int32_t TDBasicNumericImp::CopyAttributes(TDImp const *src, uint32_t flags) {
  bool changed = false;
  if (src && src->IsBasicNumeric() && (flags & 0x1)) {
    auto const *b = static_cast<TDBasicNumericImp const *>(src);
    // Only where this kind's record can carry them (SetEnum and SetUnits
    // refuse the others).
    if (b->enum_ && SetEnum(b->enum_) == 0) changed = true;
    if (b->units_ && SetUnits(b->units_) == 0) changed = true;
  }
  int32_t common = TDNumericImp::CopyAttributes(src, flags);
  return changed || common ? 1 : 0;
}
// Integers answer their top bit index, for example 31 for Int32; floats answer 0.
int16_t TDBasicNumericImp::MaxBitPos() const { return IsFloat() ? 0 : static_cast<int16_t>(WordLength() - 1); }
void TDBasicNumericImp::InitializeData(void *data) const { NumericInitializeData(base_, data); }

void TDBasicNumericImp::CopyValue(void const *source, void *destination) const {
  // memmove lets source and destination overlap. A null on either side copies nothing.
  if (source && destination) std::memmove(destination, source, static_cast<size_t>(NumericMemorySize(base_)));
}

int32_t TDBasicNumericImp::IsIntPtrT() const {
  // The pointer-sized mark counts only on Int64 and UInt64. On other kinds the getter answers 0
  // and the setters do nothing.
  return (base_ == TDCode::kInt64 || base_ == TDCode::kUInt64) ? (numFlags_ & TDNumFlags::kIntPtrT) : 0;
}

void TDBasicNumericImp::SetIntPtrT() {
  if (base_ == TDCode::kInt64 || base_ == TDCode::kUInt64) numFlags_ |= TDNumFlags::kIntPtrT;
}

void TDBasicNumericImp::ClearIntPtrT() {
  if (base_ == TDCode::kInt64 || base_ == TDCode::kUInt64) numFlags_ &= static_cast<uint8_t>(~TDNumFlags::kIntPtrT);
}

MgErr TDBasicNumericImp::FlattenNumericParts(VXDataWriter *writer) const {
  // Parts are written in the order ReadNumericParts reads them: enum, units, flags. The flags byte
  // is written even after an attribute writer failed, and that writer's answer is still returned.
  if (!writer) return mgArgErr;
  MgErr result = mgNoErr;
  if (enum_) result = enum_->FlattenForSaving(writer);
  if (result == mgNoErr && units_) result = units_->FlattenForSaving(writer);
  // Streams whose version VersionShouldMutate reports as coming before the flags byte get no flags
  // byte. NumericPartsFlatSize and ReadNumericParts make the same test.
  if (!VersionShouldMutate(writer->GetVersion(), StreamVersion::kNumericFlags)) writer->WriteU8(numFlags_);
  return result;
}

int32_t TDBasicNumericImp::NumericPartsFlatSize(uint32_t version) const {
  // Must equal what FlattenNumericParts writes at the same version. For example, a Float64 with
  // units at a version that has flags counts the units part plus 1.
  int32_t size = 0;
  if (enum_) {
    int32_t enumSize = 0;
    // Without a writer the size is only summed; nothing can be refused.
    (void)enum_->GetFlatSizeForSaving(&enumSize, nullptr, nullptr);
    size += enumSize;
  }
  if (units_) (void)units_->GetFlatSizeForSaving(&size, nullptr, nullptr);  // as above
  if (!VersionShouldMutate(version, StreamVersion::kNumericFlags)) size += 1;
  return size;
}

void TDBasicNumericImp::ReadNumericParts(VXDataReader *reader, TDTypeCode code) {
  if (!reader) return;
  // The hash goes stale because enum_, units_ and numFlags_ may all be replaced.
  InvalidateHash();
  int32_t low = code & 0xFF;
  // The record code, not the base code, says which part follows: 0x15 to 0x17 an enum, 0x19 to
  // 0x1E units. A failed allocation or read leaves the attribute empty, and reading goes on.
  if (low >= 0x15 && low <= 0x17) {
    enum_ = TDEnumImpPtr(new (std::nothrow) TDEnumImp);
    if (enum_ && enum_->UnflattenFromReader(reader) != mgNoErr) enum_ = TDEnumImpPtr();
  }
  if (low >= 0x19 && low <= 0x1E) {
    units_ = TDUnitsImpPtr(new (std::nothrow) TDUnitsImp);
    if (units_ && units_->UnflattenFromReader(reader) != mgNoErr) units_ = TDUnitsImpPtr();
  }
  // Older streams carry no flags byte, so the flags start at 0.
  numFlags_ = VersionShouldMutate(reader->GetVersion(), StreamVersion::kNumericFlags) ? 0 : reader->ReadU8();
}

template <TDTypeCode kCode>
TDImpPtr TDBasicNumericKindImp<kCode>::NewEmptyImp() const {
  return TDImpPtr(new (std::nothrow) TDBasicNumericKindImp<kCode>);
}

// NewEmptyImp is defined in this file, so each kind is instantiated here for other files to link
// against.
template class TDBasicNumericKindImp<TDCode::kInt8>;
template class TDBasicNumericKindImp<TDCode::kInt16>;
template class TDBasicNumericKindImp<TDCode::kInt32>;
template class TDBasicNumericKindImp<TDCode::kInt64>;
template class TDBasicNumericKindImp<TDCode::kUInt8>;
template class TDBasicNumericKindImp<TDCode::kUInt16>;
template class TDBasicNumericKindImp<TDCode::kUInt32>;
template class TDBasicNumericKindImp<TDCode::kUInt64>;
template class TDBasicNumericKindImp<TDCode::kFloat32>;
template class TDBasicNumericKindImp<TDCode::kFloat64>;
template class TDBasicNumericKindImp<TDCode::kFloatExt>;
template class TDBasicNumericKindImp<TDCode::kComplex64>;
template class TDBasicNumericKindImp<TDCode::kComplex128>;
template class TDBasicNumericKindImp<TDCode::kComplexExt>;

namespace {

template <TDTypeCode kCode>
TDBasicNumericImp *Make(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp) {
  return new (std::nothrow) TDBasicNumericKindImp<kCode>(name, typedefImp);
}

// This overload compiles only for kinds whose constructor takes that attribute type. The requires
// clauses limit that to UInt8 to UInt32 for an enum and to codes 9 to 14 for units.
template <TDTypeCode kCode, class Attribute>
TDBasicNumericImp *Make(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp, Attribute const &attribute) {
  return new (std::nothrow) TDBasicNumericKindImp<kCode>(name, typedefImp, attribute);
}

TDBasicNumericImp *MakeKind(TDTypeCode base, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                            TDEnumImpPtr const &enumImp, TDUnitsImpPtr const &units) {
  // Each kind receives only the attribute it may carry; UInt64 and the signed kinds get neither.
  // Attribute codes such as 0x16 are not base codes and fall to the default, so callers strip the
  // bit first.
  switch (base) {
    case TDCode::kInt8: return Make<TDCode::kInt8>(name, typedefImp);
    case TDCode::kInt16: return Make<TDCode::kInt16>(name, typedefImp);
    case TDCode::kInt32: return Make<TDCode::kInt32>(name, typedefImp);
    case TDCode::kInt64: return Make<TDCode::kInt64>(name, typedefImp);
    case TDCode::kUInt8: return Make<TDCode::kUInt8>(name, typedefImp, enumImp);
    case TDCode::kUInt16: return Make<TDCode::kUInt16>(name, typedefImp, enumImp);
    case TDCode::kUInt32: return Make<TDCode::kUInt32>(name, typedefImp, enumImp);
    case TDCode::kUInt64: return Make<TDCode::kUInt64>(name, typedefImp);
    case TDCode::kFloat32: return Make<TDCode::kFloat32>(name, typedefImp, units);
    case TDCode::kFloat64: return Make<TDCode::kFloat64>(name, typedefImp, units);
    case TDCode::kFloatExt: return Make<TDCode::kFloatExt>(name, typedefImp, units);
    case TDCode::kComplex64: return Make<TDCode::kComplex64>(name, typedefImp, units);
    case TDCode::kComplex128: return Make<TDCode::kComplex128>(name, typedefImp, units);
    case TDCode::kComplexExt: return Make<TDCode::kComplexExt>(name, typedefImp, units);
    default: return nullptr;
  }
}

}  // namespace

// An unknown base code makes MakeKind return null, which is wrapped as an empty pointer.
TDImpPtr NewBasicNumericImp(TDTypeCode baseCode) { return TDImpPtr(MakeKind(baseCode, {}, {}, {}, {})); }

TDImpPtr MakeBasicNumericImp(TDImpPtr const &src, TDTypeCode code) {
  TDNameImpPtr name;
  TDTypedefImpPtr typedefImp;
  TDEnumImpPtr enumImp;
  TDUnitsImpPtr units;
  // Any source gives its name and typedef. The enum or units come only from a basic numeric, and
  // only when the new code's attribute bit asks for them. For example, a UInt16 with an enum made
  // as 0x06 loses the enum and made as 0x16 keeps it. Made as 0x15 from a source without an enum,
  // the result is a plain UInt8 whose type code reads 0x05.
  if (src) {
    name = src->GetNameImp();
    typedefImp = src->GetTypedefImp();
  }
  int32_t low = code & 0xFF;
  if (TDBasicNumericImp *b = AsBasic(src)) {
    if (low >= 0x19 && low <= 0x1E && b->HasUnits()) units = b->GetUnits();
    if (low >= 0x15 && low <= 0x17 && b->HasEnum()) enumImp = b->GetEnum();
  }
  return TDImpPtr(MakeKind(NumericBaseCode(code), name, typedefImp, enumImp, units));
}

// ---- shared descriptors ------------------------------------------------------------

namespace {

template <TDTypeCode kCode>
TDR const &Shared() {
  // One entry per kind instantiation holds the shared descriptor. The builder handed to
  // TDSharedType checks in a default instance and wraps it in a TDR, or gives an empty TDR when
  // allocation fails.
  static GlobalTypeEntry entry;
  return TDSharedType(entry, [] {
    TDImpPtr fresh(new (std::nothrow) TDBasicNumericKindImp<kCode>);
    return fresh ? TDR(fresh->CheckIn(), 1) : TDR();
  });
}

}  // namespace

// Each getter serves one kind; the record factories use these getters for their unflatten
// handlers.
TDR const &GetiB() { return Shared<TDCode::kInt8>(); }
TDR const &GetiW() { return Shared<TDCode::kInt16>(); }
TDR const &GetiL() { return Shared<TDCode::kInt32>(); }
TDR const &GetiQ() { return Shared<TDCode::kInt64>(); }
TDR const &GetuB() { return Shared<TDCode::kUInt8>(); }
TDR const &GetuW() { return Shared<TDCode::kUInt16>(); }
TDR const &GetuL() { return Shared<TDCode::kUInt32>(); }
TDR const &GetuQ() { return Shared<TDCode::kUInt64>(); }
TDR const &GetfS() { return Shared<TDCode::kFloat32>(); }
TDR const &GetfD() { return Shared<TDCode::kFloat64>(); }
TDR const &GetfX() { return Shared<TDCode::kFloatExt>(); }
TDR const &GetcS() { return Shared<TDCode::kComplex64>(); }
TDR const &GetcD() { return Shared<TDCode::kComplex128>(); }
TDR const &GetcX() { return Shared<TDCode::kComplexExt>(); }
