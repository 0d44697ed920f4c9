// Enum and units attributes: items and exponents, hashes, flat forms,
// dictionaries and handles.
#include "vantrix/descriptor/TDEnumUnits.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace {

constexpr uint32_t kIdDebugLine = 0x56450001u;
constexpr uint32_t kIdEnumAppendFailed = 0x34DA7121u;
constexpr uint32_t kIdUnitsSetFailed = 0xAD452F82u;
constexpr uint32_t kIdREnumCompare = 0xD740144Eu;
constexpr uint32_t kIdWEnumCompare = 0x796B5566u;
// The item count is written as 16 bits, so larger enums cannot be saved.
constexpr uint32_t kMaxSavedItems = 0xFFFF;
// Requests above this throw length_error rather than returning an error code.
constexpr size_t kMaxReserve = 0x3FFFFFFF;

void EnumUnitsDebugLine(char const *prefix, std::string const &text) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kIdDebugLine, prefix ? prefix : "", text.c_str());
}

// Returns a Pascal string capped at 255 characters, with zero length giving a one-byte item. The
// caller owns the result and frees it with DSDisposePtr; null means the allocation failed.
unsigned char *NewItem(unsigned char const *text, uint32_t length) {
  uint32_t kept = length < 255 ? length : 255;
  unsigned char *item = DSNewPtr(kept + 1);
  if (!item) return nullptr;
  item[0] = static_cast<unsigned char>(kept);
  if (kept) std::memcpy(item + 1, text, kept);
  return item;
}

// Counts the bytes the items occupy when flattened: "ab" and "c" give 3+2=5.
uint32_t ItemBytes(std::vector<unsigned char *> const &items) {
  uint32_t total = 0;
  for (unsigned char const *item : items) total += item[0] + 1u;
  return total;
}

// Negative keys keep their remainder modulo 10 with their sign.
bool FoldKey(int32_t *unit) {
  if (*unit > kUnitLastValid) return false;
  // C++ remainder keeps the sign: -13 becomes -3, and -20 becomes 0, which is a non-negative key.
  if (*unit < 0) *unit %= 10;
  return true;
}

char const *UnitWord(int32_t key) {
  static char const *const kWords[] = {"radians", "steradians", "seconds", "meters", "kilograms",
                                       "amperes", "kelvins", "moles", "candelas", "invalid unit"};
  // Keys outside 0..kUnitLastValid give an empty word.
  return key >= 0 && key <= kUnitLastValid ? kWords[key] : "";
}

}  // namespace

// Compares the common prefix bytewise, then puts the shorter string first, and always answers -1,
// 0 or 1: "ab" against "abc" gives -1. Neither argument may be null.
int32_t EnumPStrCmp(unsigned char const *a, unsigned char const *b) {
  int n = std::memcmp(a + 1, b + 1, a[0] < b[0] ? a[0] : b[0]);
  if (n != 0) return n < 0 ? -1 : 1;
  return a[0] == b[0] ? 0 : (a[0] < b[0] ? -1 : 1);
}

// ---- enums ------------------------------------------------------------------

TDEnumImp::TDEnumImp() : items_(new (std::nothrow) std::vector<unsigned char *>) {}

// Null entries in pstrs are skipped rather than stored as empty items.
TDEnumImp::TDEnumImp(unsigned char const *const *pstrs, uint32_t count) : TDEnumImp() {
  if (!items_ || !pstrs) return;
  for (uint32_t i = 0; i < count; ++i)
    // A constructor cannot answer: on exhausted memory the enum keeps the items copied so far.
    if (pstrs[i]) static_cast<void>(AppendPStr(pstrs[i]));
}

TDEnumImp::~TDEnumImp() {
  if (!items_) return;
  for (unsigned char *item : *items_) DSDisposePtr(item);
  delete items_;
}

// Each item hash is rotated by its position, so the same items in another order usually hash
// differently. RotateLeft masks the count, so item 33 rotates by 1.
int32_t TDEnumImp::ComputeHashValue() const {
  uint32_t h = 0;
  if (items_) {
    uint32_t i = 1;
    for (unsigned char const *item : *items_)
      h = RotateLeft(h + static_cast<uint32_t>(GetPStrHashValue(item)), i++);
  }
  return static_cast<int32_t>(h);
}

// Equal only when the counts match and every item matches at the same position.
int32_t TDEnumImp::IsSameAs(TDAttributeImp const *other) const {
  if (other == this) return 1;
  if (!other || !other->IsEnumAttribute() || other->GetHashValue() != GetHashValue()) return 0;
  auto const *e = static_cast<TDEnumImp const *>(other);
  if (e->GetNumItems() != GetNumItems()) return 0;
  for (uint32_t i = 0; i < GetNumItems(); ++i)
    if (EnumPStrCmp(GetItem(i), e->GetItem(i)) != 0) return 0;
  return 1;
}

// The 2-byte count plus the item bytes, rounded up to even: items "ab" and "c" give (2+5+1)&~1=8,
// which matches the 7 bytes FlattenForSaving writes plus its pad byte.
MgErr TDEnumImp::GetFlatSizeForSaving(int32_t *size, VXDataWriter *, void *) const {
  if (!items_) return mgGenericErr;
  if (items_->size() > kMaxSavedItems) return mgArgErr;
  if (size) *size = static_cast<int32_t>((2 + ItemBytes(*items_) + 1) & ~1u);
  return mgNoErr;
}

MgErr TDEnumImp::FlattenForSaving(VXDataWriter *writer) const {
  if (!writer) return mgArgErr;
  if (!items_) return mgGenericErr;
  if (items_->size() > kMaxSavedItems) return mgArgErr;
  writer->WriteU16(static_cast<uint16_t>(items_->size()));
  for (unsigned char const *item : *items_) writer->WritePStr(item, 1);
  // The count is 2 bytes, so the item bytes alone decide whether the total is odd and needs a pad.
  if (ItemBytes(*items_) % 2) writer->WriteU8(0);
  return mgNoErr;
}

// Items that are read are appended after any the enum already holds. The pad byte is read when the
// appended bytes are odd, mirroring FlattenForSaving.
MgErr TDEnumImp::UnflattenFromReader(VXDataReader *reader) {
  if (!reader) return mgArgErr;
  uint16_t count = reader->ReadU16();
  if (reader->GetError() != 0) return reader->GetError();
  if (!items_) {
    items_ = new (std::nothrow) std::vector<unsigned char *>;
    if (!items_) return mFullErr;
  }
  items_->reserve(items_->size() + count);
  MgErr err = mgNoErr;
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char pstr[256];
    reader->ReadPStr(pstr, 1);
    // A short stream would otherwise append empty items up to the count.
    if (reader->GetError() != 0) return reader->GetError();
    err = AppendPStr(pstr);
    if (err) break;
    total += pstr[0] + 1u;
  }
  if (total % 2) reader->ReadU8();
  InvalidateHash();
  return err;
}

void TDEnumImp::PrintDebugStr(char const *prefix) const {
  if (!items_) return;
  EnumUnitsDebugLine(prefix, "# enum elements = " + std::to_string(items_->size()));
  EnumUnitsDebugLine(prefix, "enum = {");
  for (unsigned char const *item : *items_)
    EnumUnitsDebugLine(prefix, "\t" + std::string(reinterpret_cast<char const *>(item + 1), item[0]));
  EnumUnitsDebugLine(prefix, "\t}");
}

unsigned char const *TDEnumImp::GetItem(uint32_t index) const {
  return items_ && index < items_->size() ? (*items_)[index] : nullptr;
}

// Answers the first matching index, or -1 when nothing matches, the text is NULL or no list
// exists.
int32_t TDEnumImp::FindItem(unsigned char const *pstr) const {
  if (!items_ || !pstr) return -1;
  for (size_t i = 0; i < items_->size(); ++i)
    if (EnumPStrCmp((*items_)[i], pstr) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Only the shared prefix is compared, so {"a","b"} and {"a","b","c"} do not differ. A null other
// always differs.
int32_t TDEnumImp::ItemsDiffer(TDEnumImp const *other) const {
  if (!other) return 1;
  uint32_t n = GetNumItems() < other->GetNumItems() ? GetNumItems() : other->GetNumItems();
  for (uint32_t i = n; i-- > 0;)
    if (EnumPStrCmp(GetItem(i), other->GetItem(i)) != 0) return 1;
  return 0;
}

// A longer list sorts after a shorter one, so 3 items against 5 gives -2; a null other counts as
// having no items.
int32_t TDEnumImp::CompareForSorting(TDEnumImp const *other) const {
  uint32_t otherCount = other ? other->GetNumItems() : 0;
  if (GetNumItems() != otherCount) return static_cast<int32_t>(GetNumItems() - otherCount);
  for (uint32_t i = 0; i < otherCount; ++i)
    if (int32_t d = EnumPStrCmp(GetItem(i), other->GetItem(i))) return d;
  return 0;
}

// other must not be null. Bit 1 means this list is no longer than other and bit 2 means it is no
// shorter: equal lists give 3, {"a"} against {"a","b"} gives 1, and a differing prefix gives 0.
int32_t TDEnumImp::CompatibilityBits(TDEnumImp const *other) const {
  uint32_t own = GetNumItems(), theirs = other->GetNumItems();
  if (ItemsDiffer(other)) return 0;
  return (own <= theirs ? 1 : 0) + (own >= theirs ? 2 : 0);
}

// The caller must ensure items_ exists and index is at most the size. If the vector cannot grow,
// the new item is freed so it does not leak.
MgErr TDEnumImp::InsertCopy(unsigned char const *text, uint32_t length, uint32_t index) {
  unsigned char *item = NewItem(text, length);
  if (!item) return mFullErr;
  try {
    items_->insert(items_->begin() + index, item);
  } catch (std::bad_alloc const &) {
    DSDisposePtr(item);
    return mFullErr;
  }
  return mgNoErr;
}

MgErr TDEnumImp::AppendPStr(unsigned char const *pstr) {
  // The hash is invalidated before the checks, so even a failed call forces a recompute.
  InvalidateHash();
  if (!items_) return mgGenericErr;
  if (!pstr) return mgArgErr;
  return InsertCopy(pstr + 1, pstr[0], GetNumItems());
}

MgErr TDEnumImp::AppendString(unsigned char const *text, uint32_t length) {
  InvalidateHash();
  if (!items_) return mgGenericErr;
  if (!text) return mgArgErr;
  return InsertCopy(text, length, GetNumItems());
}

MgErr TDEnumImp::InsertStringAt(unsigned char const *cstr, uint32_t index) {
  InvalidateHash();
  if (!items_) return mgGenericErr;
  // An index equal to the size appends.
  if (!cstr || index > items_->size()) return mgArgErr;
  return InsertCopy(cstr, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr))), index);
}

MgErr TDEnumImp::ReplaceStringAt(unsigned char const *cstr, uint32_t index) {
  InvalidateHash();
  if (!items_) return mgGenericErr;
  if (!cstr || index >= items_->size()) return mgArgErr;
  // The new item is built before the old one is freed, so running out of memory leaves the old
  // item in place.
  unsigned char *item = NewItem(cstr, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr))));
  if (!item) return mFullErr;
  DSDisposePtr((*items_)[index]);
  (*items_)[index] = item;
  return mgNoErr;
}

MgErr TDEnumImp::RemoveString(uint32_t index) {
  InvalidateHash();
  if (!items_) return mgGenericErr;
  if (index >= items_->size()) return mgArgErr;
  DSDisposePtr((*items_)[index]);
  items_->erase(items_->begin() + index);
  return mgNoErr;
}

MgErr TDEnumImp::RemoveAllStrings() {
  InvalidateHash();
  if (!items_) return mgGenericErr;
  for (unsigned char *item : *items_) DSDisposePtr(item);
  items_->clear();
  return mgNoErr;
}

// A negative count is ignored. Reserving changes no content, so the hash stays valid.
MgErr TDEnumImp::ReserveStringCount(int32_t n) {
  if (!items_) return mgGenericErr;
  if (n < 0) return mgNoErr;
  if (static_cast<size_t>(n) > kMaxReserve) throw std::length_error("vector<T> too long");
  try {
    items_->reserve(static_cast<size_t>(n));
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

// ---- units ------------------------------------------------------------------

TDUnitsImp::TDUnitsImp() : units_(new (std::nothrow) std::map<int32_t, int16_t>) {}

// If the copy fails, units_ stays null, and every later SetUnit or flatten call returns
// mgGenericErr.
TDUnitsImp::TDUnitsImp(std::map<int32_t, int16_t> const &units) {
  try {
    units_ = new std::map<int32_t, int16_t>(units);
  } catch (std::bad_alloc const &) {
    units_ = nullptr;
  }
}

TDUnitsImp::~TDUnitsImp() { delete units_; }

// Each entry adds its exponent shifted left by 8 plus its key, then rotates by its position: key 2
// with exponent 1 gives rotl(258,1)=516.
int32_t TDUnitsImp::ComputeHashValue() const {
  uint32_t h = 0;
  if (units_) {
    uint32_t i = 1;
    for (auto const &[key, exponent] : *units_)
      h = RotateLeft(h + (static_cast<uint32_t>(static_cast<int32_t>(exponent)) << 8) + static_cast<uint32_t>(key), i++);
  }
  return static_cast<int32_t>(h);
}

int32_t TDUnitsImp::IsSameAs(TDAttributeImp const *other) const {
  if (other == this) return 1;
  if (!other || !other->IsUnitsAttribute() || other->GetHashValue() != GetHashValue()) return 0;
  auto const *u = static_cast<TDUnitsImp const *>(other);
  if (u->GetNumUnits() != GetNumUnits()) return 0;
  if (units_)
    for (auto const &[key, exponent] : *units_)
      if (u->GetExponent(key) != exponent) return 0;
  return 1;
}

MgErr TDUnitsImp::GetFlatSizeForSaving(int32_t *size, VXDataWriter *, void *) const {
  if (!units_) return mgGenericErr;
  // Two bytes for the count plus 4 per entry, one 16-bit key and one 16-bit exponent.
  if (size) *size += 2 + 4 * static_cast<int32_t>(units_->size());
  return mgNoErr;
}

MgErr TDUnitsImp::FlattenForSaving(VXDataWriter *writer) const {
  if (!writer) return mgArgErr;
  if (!units_) return mgGenericErr;
  writer->WriteU16(static_cast<uint16_t>(units_->size()));
  // std::map keeps its entries in ascending key order, so they are written sorted.
  for (auto const &[key, exponent] : *units_) {
    writer->WriteI16(static_cast<int16_t>(key));
    writer->WriteI16(exponent);
  }
  return mgNoErr;
}

// Pairs pass through SetUnit, so keys are folded and zero exponents erase entries; they merge into
// the units already held. Reading stops at the first error, and the pairs read before it stay.
MgErr TDUnitsImp::UnflattenFromReader(VXDataReader *reader) {
  if (!reader) return mgArgErr;
  uint16_t count = reader->ReadU16();
  MgErr err = reader->GetError();
  if (!err && !units_) {
    units_ = new (std::nothrow) std::map<int32_t, int16_t>;
    if (!units_) err = mgGenericErr;
  }
  for (uint32_t i = 0; i < count && !err; ++i) {
    int32_t key = reader->ReadI16();
    int16_t exponent = reader->ReadI16();
    err = reader->GetError();
    if (!err) err = SetUnit(key, exponent);
  }
  InvalidateHash();
  return err;
}

void TDUnitsImp::PrintDebugStr(char const *prefix) const {
  if (!units_) return;
  EnumUnitsDebugLine(prefix, "# of units = " + std::to_string(units_->size()));
  EnumUnitsDebugLine(prefix, "units = {");
  for (auto const &[key, exponent] : *units_) {
    std::string power = " ^ " + std::to_string(exponent);
    if (key >= 0)
      EnumUnitsDebugLine(prefix, "\t" + std::string(UnitWord(key)) + power);
    else
      EnumUnitsDebugLine(prefix, "\tpolymorphic unit " + std::to_string(-key) + power);
  }
  EnumUnitsDebugLine(prefix, "\t}");
}

int16_t TDUnitsImp::GetExponent(int32_t unit) const {
  if (!units_) return 0;
  auto it = units_->find(unit);
  return it == units_->end() ? 0 : it->second;
}

// Copies at most count entries in ascending key order, and always returns 1.
int32_t TDUnitsImp::GetUnits(uint32_t count, TDUnitPair *out) const {
  if (units_ && out) {
    uint32_t i = 0;
    for (auto it = units_->begin(); it != units_->end() && i < count; ++it, ++i)
      out[i] = {static_cast<TDBaseUnits>(it->first), it->second};
  }
  return 1;
}

int32_t TDUnitsImp::HasPolyUnits() const {
  if (!units_) return 0;
  // SetUnit folds negative keys into -9..-1, so the first key at or above -9 is negative exactly
  // when such a key is held: {-3,2} gives 1 and {0,2} gives 0.
  auto it = units_->lower_bound(-9);
  return it != units_->end() && it->first < 0 ? 1 : 0;
}

// Units with more entries sort after those with fewer; with equal counts, the first exponent
// difference in key order decides.
int32_t TDUnitsImp::CompareForSorting(TDUnitsImp const *other) const {
  uint32_t otherCount = other ? other->GetNumUnits() : 0;
  if (GetNumUnits() != otherCount) return static_cast<int32_t>(GetNumUnits() - otherCount);
  if (units_)
    for (auto const &[key, exponent] : *units_)
      if (int32_t d = static_cast<int32_t>(exponent) - other->GetExponent(key)) return d;
  return 0;
}

MgErr TDUnitsImp::SetUnit(int32_t unit, int16_t exponent) {
  if (!units_) return mgGenericErr;
  if (!FoldKey(&unit)) return mgArgErr;
  try {
    // Erasing on zero makes an absent key and a zero exponent mean the same thing, which matches
    // GetExponent answering 0 for absent keys.
    if (exponent == 0)
      units_->erase(unit);
    else
      (*units_)[unit] = exponent;
  } catch (std::bad_alloc const &) {
    return mgGenericErr;
  }
  InvalidateHash();
  return mgNoErr;
}

MgErr TDUnitsImp::IncreaseExponent(int32_t unit, int16_t delta) {
  if (!units_) return mgGenericErr;
  // The key is folded before the lookup so the current exponent is read under the same key SetUnit
  // stores. Exponent 2 raised by -2 becomes 0 and erases the entry.
  if (!FoldKey(&unit)) return mgArgErr;
  return SetUnit(unit, static_cast<int16_t>(GetExponent(unit) + delta));
}

MgErr TDUnitsImp::ClearAllUnits() {
  if (!units_) return mgGenericErr;
  units_->clear();
  InvalidateHash();
  return mgNoErr;
}

// ---- dictionaries and sharing ---------------------------------------------------

EnumDictionary &TheEnumDictionary() {
  static EnumDictionary dictionary;
  return dictionary;
}

UnitsDictionary &TheUnitsDictionary() {
  static UnitsDictionary dictionary;
  return dictionary;
}

// Items are copied one by one, and any failed append returns null instead of a partial copy.
TDEnumImpPtr CheckOutEnum(TDEnumImp const *imp) {
  if (!imp || !imp->IsSane()) return TDEnumImpPtr();
  TDEnumImpPtr copy(new (std::nothrow) TDEnumImp);
  if (!copy || !copy->IsSane()) return TDEnumImpPtr();
  for (uint32_t i = 0; i < imp->GetNumItems(); ++i)
    if (copy->AppendPStr(imp->GetItem(i)) != mgNoErr) return TDEnumImpPtr();
  return copy;
}

TDEnumImpPtr CheckInEnum(TDEnumImp const *imp) {
  if (!imp) return TDEnumImpPtr();
  return TheEnumDictionary().CheckIn(*imp, CheckOutEnum);
}

TDUnitsImpPtr CheckOutUnits(TDUnitsImp const *imp) {
  if (!imp || !imp->IsSane()) return TDUnitsImpPtr();
  TDUnitsImpPtr copy(new (std::nothrow) TDUnitsImp);
  if (!copy || !copy->IsSane()) return TDUnitsImpPtr();
  // The buffer is sized to the entry count, filled by GetUnits and replayed through SetUnit into
  // the new object.
  std::vector<TDUnitPair> pairs(imp->GetNumUnits());
  imp->GetUnits(static_cast<uint32_t>(pairs.size()), pairs.data());
  for (auto const &p : pairs)
    if (copy->SetUnit(p.unit, p.exponent) != mgNoErr) return TDUnitsImpPtr();
  return copy;
}

TDUnitsImpPtr CheckInUnits(TDUnitsImp const *imp) {
  if (!imp) return TDUnitsImpPtr();
  return TheUnitsDictionary().CheckIn(*imp, CheckOutUnits);
}

// ---- handles ----------------------------------------------------------------

namespace {

// When either side is null, a report is issued at the caller's line and 0 comes back.
int32_t EnumCompare(TDEnumImp const *own, TDEnumImp const *other, uint32_t id, int32_t line) {
  if (!own || !other) {
    DebugReportAt(__FILE__, line, "", kDebugSerious, id, "Not implemented");
    return 0;
  }
  return own->CompatibilityBits(other);
}

}  // namespace

int32_t TDREnum::Compare(TDREnum const &other) const {
  return EnumCompare(imp_.get(), other.imp_.get(), kIdREnumCompare, __LINE__);
}

TDWEnum TDREnum::CheckOut() const { return TDWEnum(CheckOutEnum(imp_.get())); }

TDWEnum TDWEnum::New() { return TDWEnum(TDEnumImpPtr(new (std::nothrow) TDEnumImp)); }

int32_t TDWEnum::Compare(TDWEnum const &other) const {
  return EnumCompare(imp_.get(), other.imp_.get(), kIdWEnumCompare, __LINE__);
}

MgErr TDWEnum::AppendString(unsigned char const *cstr) {
  if (!imp_) return mgGenericErr;
  // A NULL C string is forwarded as null text, which the imp rejects with mgArgErr.
  if (!cstr) return imp_->AppendString(nullptr, 0);
  return imp_->AppendString(cstr, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr))));
}

TDWEnum &TDWEnum::operator<<(unsigned char const *cstr) {
  MgErr err = AppendString(cstr);
  if (err == mgNoErr) return *this;
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdEnumAppendFailed, "TDWEnum::operator<<: AppendString failed (", err, ")");
  // A failed append returns this null handle, so further chained << calls fail with mgGenericErr
  // and keep returning it.
  static TDWEnum nullEnum;
  nullEnum = TDWEnum();  // a caller may have assigned to it
  return nullEnum;
}

TDWEnum &TDWEnum::operator<<(char const *cstr) { return *this << reinterpret_cast<unsigned char const *>(cstr); }

TDRUnits::TDRUnits() {
  // The probe lives on the stack; when no equal object is stored, CheckIn stores a copy made by
  // CheckOutUnits, so the dictionary never holds the local.
  TDUnitsImp empty;
  imp_ = CheckInUnits(&empty);
}

// Either handle being null answers 0.
int32_t TDRUnits::UnitsMatch(TDRUnits const &other) const {
  if (!imp_ || !other.imp_) return 0;
  return imp_->IsSameAs(other.imp_.get());
}

TDWUnits TDRUnits::CheckOut() const { return TDWUnits(CheckOutUnits(imp_.get())); }

// The handle holds a private object that is never checked in.
TDWUnits::TDWUnits() : imp_(new (std::nothrow) TDUnitsImp) {}

TDWUnits &TDWUnits::operator<<(std::pair<TDBaseUnits, int16_t> const &unit) {
  MgErr err = SetUnit(unit.first, unit.second);
  if (err != mgNoErr) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdUnitsSetFailed, "TDWUnits::operator<<: SetUnit failed (", err, ")");
  }
  // Unlike the enum operator, a failure is only reported, and the chain continues on this handle.
  return *this;
}
