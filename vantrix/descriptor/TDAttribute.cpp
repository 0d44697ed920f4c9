// Attribute objects: names and typedefs, their dictionaries and flat forms.
#include "vantrix/descriptor/TDAttribute.h"

#include <cstring>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/paths/PathRef.h"
#include "fundo/strings/StringUtils.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace {

// A null prefix is reported as an empty one, so callers may pass NULL; every line goes out at
// debug level 0 under one fixed report id.
void DebugLine(char const *prefix, std::string const &text) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, 0x56410001u, prefix ? prefix : "", text.c_str());
}

int32_t PStrCompare(unsigned char const *a, unsigned char const *b) { return PStrCmp(a, b); }

}  // namespace

// The count is masked to 0..31, so 33 rotates by 1; a zero count returns the value untouched
// because shifting a 32-bit value by 32 is undefined.
uint32_t RotateLeft(uint32_t value, uint32_t count) {
  count &= 31;
  return count ? (value << count) | (value >> (32 - count)) : value;
}

// The loop stops at the length byte or at an embedded zero, whichever comes first; NULL hashes to
// 0. Example {2,'A','B'}: i=1 gives rotl(65,1)=130, i=2 gives rotl(130+66,2)=784.
int32_t GetPStrHashValue(unsigned char const *pstr) {
  if (!pstr) return 0;
  uint32_t h = 0;
  for (uint32_t i = 1; i <= pstr[0] && pstr[i] != 0; ++i) h = RotateLeft(h + pstr[i], i % 32);
  return static_cast<int32_t>(h);
}

// Applies the same step as GetPStrHashValue to cstr[i-1], so the C string "AB" also hashes to 784;
// the typedef hash depends on this for its name elements.
int32_t GetCStrHashValue(unsigned char const *cstr) {
  if (!cstr) return 0;
  uint32_t h = 0;
  for (uint32_t i = 1; cstr[i - 1] != 0; ++i) h = RotateLeft(h + cstr[i - 1], i % 32);
  return static_cast<int32_t>(h);
}

// ---- names ------------------------------------------------------------------

// SetText answers no failure: a name that cannot be held stays without text.
TDNameImp::TDNameImp(unsigned char const *text, uint32_t length) { static_cast<void>(SetText(text, length)); }

TDNameImp::~TDNameImp() {
  if (text_) DSDisposePtr(text_);
}

// The old text is freed and the hash invalidated before any check, so NULL input, zero length or a
// failed allocation all leave a name without text rather than a stale one. The text needs no
// terminator; length 300 keeps the first 255 bytes behind a length byte of 255.
MgErr TDNameImp::SetText(unsigned char const *text, uint32_t length) {
  if (text_) DSDisposePtr(text_);
  text_ = nullptr;
  InvalidateHash();
  if (!text || length == 0) return mgNoErr;
  uint32_t kept = length < 255 ? length : 255;
  text_ = DSNewPtr(kept + 1);
  if (!text_) return mgNoErr;  // out of memory: a name without text
  text_[0] = static_cast<unsigned char>(kept);
  std::memcpy(text_ + 1, text, kept);
  return mgNoErr;
}

// The length byte becomes the length and the characters follow it; NULL passes length 0, which
// removes the text.
MgErr TDNameImp::SetNamePStr(unsigned char const *pstr) { return SetText(pstr ? pstr + 1 : nullptr, pstr ? pstr[0] : 0); }

int32_t TDNameImp::ComputeHashValue() const { return GetPStrHashValue(text_); }

// The kind and hash checks come before the static_cast, so it only ever casts name attributes. Two
// names without text are equal, while a name with text never equals one without.
int32_t TDNameImp::IsSameAs(TDAttributeImp const *other) const {
  if (other == this) return 1;
  if (!other || !other->IsNameAttribute() || other->GetHashValue() != GetHashValue()) return 0;
  auto const *name = static_cast<TDNameImp const *>(other);
  if (!text_ || !name->text_) return !text_ && !name->text_;
  return PStrCompare(text_, name->text_) == 0;
}

// Adds the length byte plus the characters, rounded up to even: 3 characters add (3+2)&~1=4, and 4
// characters add 6, counting the pad byte FlattenForSaving writes. A name without text adds
// nothing.
MgErr TDNameImp::GetFlatSizeForSaving(int32_t *size, VXDataWriter *, void *) const {
  if (size && text_) *size += (text_[0] + 2) & ~1;
  return mgNoErr;
}

MgErr TDNameImp::FlattenForSaving(VXDataWriter *writer) const {
  if (!writer) return mgArgErr;
  // A name without text writes no bytes, but any error the writer already holds is still returned.
  if (!text_) return writer->GetError();
  writer->WritePStr(text_, 1);
  if ((text_[0] + 1) % 2) writer->WriteI8(0);
  return writer->GetError();
}

// The buffer holds the largest Pascal string, a length byte plus 255 characters. On a read error
// the method returns before SetNamePStr, so the old text stays; an empty string that was read
// removes the text.
MgErr TDNameImp::UnflattenFromReader(VXDataReader *reader) {
  if (!reader) return mgArgErr;
  unsigned char pstr[256];
  reader->ReadPStr(pstr, 2);
  if (reader->GetError() != 0) return reader->GetError();
  return SetNamePStr(pstr);
}

void TDNameImp::PrintDebugStr(char const *prefix) const {
  if (text_ && text_[0]) DebugLine(prefix, "name = '" + std::string(reinterpret_cast<char const *>(text_ + 1), text_[0]) + "'");
}

// ---- typedefs ---------------------------------------------------------------

TDTypedefImp::~TDTypedefImp() {
  if (viPath_) FDestroyPath(&viPath_);
}

// The hash is the element count plus each element's C-string hash plus the time stamp, plus 1 when
// a path exists. Only the path's presence counts, and IsSameAs compares the path itself. A
// one-element name "AB" with stamp 5 and no path gives 1+784+5=790.
int32_t TDTypedefImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(viName_.NumElts());
  for (int32_t i = 0; i < viName_.NumElts(); ++i)
    h += static_cast<uint32_t>(GetCStrHashValue(reinterpret_cast<unsigned char const *>(viName_[i].c_str())));
  h += static_cast<uint32_t>(timeStamp_);
  if (viPath_) h += 1;
  return static_cast<int32_t>(h);
}

int32_t TDTypedefImp::IsSameAs(TDAttributeImp const *other) const {
  if (other == this) return 1;
  if (!other || !other->IsTypedefAttribute() || other->GetHashValue() != GetHashValue()) return 0;
  auto const *t = static_cast<TDTypedefImp const *>(other);
  return t->timeStamp_ == timeStamp_ && viName_.Compare(t->viName_) == 0 && FPathCmp(viPath_, t->viPath_) == 0;
}

// Readers of streams older than kOneStringTypedefName take one Pascal
// string, so such a writer gets that form: the single element, or the
// delimited text of a longer name, cut at 255 characters. Writing the newer element list there
// made records that never read back.
std::string TDTypedefImp::OldFormName() const {
  std::string text;
  if (viName_.NumElts() == 1)
    text = viName_[0];
  else
    static_cast<void>(viName_.ToDelimitedName(&text));  // only memory runs out: the name is then empty
  // One length byte cannot express more than 255 characters.
  if (text.size() > 255) text.resize(255);
  return text;
}

// Without a writer the current application version decides the form. The old form counts its
// Pascal text rounded to even, so a 10-character name counts (10+2)&~1=12.
MgErr TDTypedefImp::GetFlatSizeForSaving(int32_t *size, VXDataWriter *writer, void *) const {
  if (!size) return mgNoErr;
  uint32_t version = writer ? writer->GetVersion() : CurrentAppVersion();
  if (version < StreamVersion::kOneStringTypedefName)
    *size += 8 + static_cast<int32_t>((OldFormName().size() + 2) & ~size_t{1});
  else
    *size += 8 + viName_.GetFlatSize(version);
  return mgNoErr;
}

// The time stamp leads in both forms, and the path is never written. The old form pads when length
// byte plus text is odd, matching the even rounding in GetFlatSizeForSaving.
MgErr TDTypedefImp::FlattenForSaving(VXDataWriter *writer) const {
  if (!writer) return mgArgErr;
  writer->WriteI32(timeStamp_);
  if (writer->GetVersion() < StreamVersion::kOneStringTypedefName) {
    std::string text = OldFormName();
    writer->WritePStrFromNarrow(text, 1);
    if ((text.size() + 1) % 2) writer->WriteI8(0);
    return writer->GetError();
  }
  return viName_.Flatten(writer);
}

// The stamp and the name are read into locals and stored only after every read and the copy
// succeed, so a failure leaves the typedef as it was. The path is neither read nor changed.
MgErr TDTypedefImp::UnflattenFromReader(VXDataReader *reader) {
  if (!reader) return mgArgErr;
  int32_t timeStamp = reader->ReadI32();
  QualifiedName name;
  if (reader->GetVersion() < StreamVersion::kOneStringTypedefName) {
    std::string element;
    reader->ReadPStrAsNarrow(&element, 2);
    if (reader->GetError() == 0)
      if (MgErr err = name.Insert(element, 0)) return err;
  } else {
    if (MgErr err = name.UnFlatten(reader)) return err;
  }
  if (reader->GetError() != 0) return reader->GetError();
  MgErr err = viName_.Copy(name);
  if (err != mgNoErr) return err;
  timeStamp_ = timeStamp;
  InvalidateHash();
  return mgNoErr;
}

void TDTypedefImp::PrintDebugStr(char const *prefix) const {
  std::string text;
  // Only memory exhaustion fails, and the name then shows as empty.
  static_cast<void>(viName_.ToDelimitedName(&text));
  DebugLine(prefix, "control name = '" + text + "'");
  // A zero stamp prints nothing.
  if (timeStamp_ != 0) {
    DbgFmtHex hex(timeStamp_);
    DebugLine(prefix, std::string("time stamp = ") + hex.Text());
  }
}

MgErr TDTypedefImp::SetVIName(QualifiedName const &name) {
  MgErr err = viName_.Copy(name);
  // The hash is invalidated whatever Copy returns.
  InvalidateHash();
  return err;
}

void TDTypedefImp::SetTimeStamp(int32_t timeStamp) {
  timeStamp_ = timeStamp;
  InvalidateHash();
}

// The copy is made before the old path is destroyed, so a failed FPathToPath leaves the old path
// in place.
MgErr TDTypedefImp::SetVIPath(PathRef const *path) {
  Path copy = const_cast<PathRef *>(path);
  if (copy) {
    MgErr err = FPathToPath(&copy);
    if (err != mgNoErr) return err;
  }
  if (viPath_) FDestroyPath(&viPath_);
  viPath_ = copy;
  InvalidateHash();
  return mgNoErr;
}

// ---- shared pointers and dictionaries ---------------------------------------

TDNameImpPtr const &GNullNameImpPtr() {
  // A function-local static is built on first use and lives for the rest of the run, which lets
  // callers hold a reference to it.
  static TDNameImpPtr const null;
  return null;
}

TDTypedefImpPtr const &GNullTypedefImpPtr() {
  static TDTypedefImpPtr const null;
  return null;
}

NameDictionary &TheNameDictionary() {
  static NameDictionary dictionary;
  return dictionary;
}

TypedefDictionary &TheTypedefDictionary() {
  static TypedefDictionary dictionary;
  return dictionary;
}

// Builds a new object from the text alone, so it shares no storage with the source. A name without
// text copies as one without text, and a failed allocation gives null.
TDNameImpPtr CheckOutName(TDNameImp const *name) {
  if (!name) return TDNameImpPtr();
  unsigned char const *text = name->GetNamePStr();
  return TDNameImpPtr(new (std::nothrow) TDNameImp(text ? text + 1 : nullptr, text ? text[0] : 0));
}

TDNameImpPtr CheckInName(TDNameImp const *name) {
  if (!name) return TDNameImpPtr();
  // Names without text skip the dictionary entirely: each call returns its own new empty object.
  if (!name->GetNamePStr()) return TDNameImpPtr(new (std::nothrow) TDNameImp);
  return TheNameDictionary().CheckIn(*name, CheckOutName);
}

TDTypedefImpPtr CheckOutTypedef(TDTypedefImp const *typedefImp) {
  if (!typedefImp) return TDTypedefImpPtr();
  TDTypedefImpPtr copy(new (std::nothrow) TDTypedefImp);
  if (!copy) return copy;
  // If the name or the path fails to copy, the partial copy is dropped with its pointer and null
  // is returned.
  if (copy->SetVIName(typedefImp->GetVIName()) != mgNoErr || copy->SetVIPath(typedefImp->GetVIPath()) != mgNoErr)
    return TDTypedefImpPtr();
  copy->SetTimeStamp(typedefImp->GetTimeStamp());
  return copy;
}

TDTypedefImpPtr CheckInTypedef(TDTypedefImp const *typedefImp) {
  if (!typedefImp) return TDTypedefImpPtr();
  return TheTypedefDictionary().CheckIn(*typedefImp, CheckOutTypedef);
}

// ---- handles ------------------------------------------------------------------

namespace {

// Null read and write handles return this zero-length Pascal string, so callers can always read a
// length byte.
unsigned char const kEmptyPStr[1] = {0};

TDNameImpPtr NewName(unsigned char const *cstr) {
  if (!cstr || !cstr[0]) return TDNameImpPtr();
  return TDNameImpPtr(new (std::nothrow)
                          TDNameImp(cstr, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr)))));
}

// The result is private and is not stored in the typedef dictionary; null comes back if the
// allocation or the name copy fails.
TDTypedefImpPtr NewTypedef(QualifiedName const &viName, int32_t timeStamp) {
  TDTypedefImpPtr made(new (std::nothrow) TDTypedefImp);
  if (!made || made->SetVIName(viName) != mgNoErr) return TDTypedefImpPtr();
  made->SetTimeStamp(timeStamp);
  return made;
}

}  // namespace

// Each kind check is tested in turn, and the last one that answers non-zero sets the title. The
// result is always 0.
int32_t TDAttribute::PrintDebugStr() const {
  char const *title = "TDAttribute {";
  if (imp_ && imp_->IsNameAttribute()) title = "TDName {";
  if (imp_ && imp_->IsTypedefAttribute()) title = "TDTypedef {";
  if (imp_ && imp_->IsEnumAttribute()) title = "TDEnum {";
  if (imp_ && imp_->IsUnitsAttribute()) title = "TDUnits {";
  DebugLine("", title);
  if (imp_) {
    imp_->PrintDebugStr("");
  } else {
    DebugLine("", "\tNULL");
  }
  DebugLine("", "\t}");
  return 0;
}

TDRName::TDRName(unsigned char const *cstr) {
  // The probe is private and is released when the constructor ends, while imp_ keeps the
  // dictionary's shared object. A failed allocation leaves the handle null.
  TDNameImpPtr name = NewName(cstr);
  if (name) imp_ = Untyped(CheckInName(name.get()).get());
}

unsigned char const *TDRName::GetNamePStr() const {
  return imp_ ? static_cast<TDNameImp *>(imp_.get())->GetNamePStr() : kEmptyPStr;
}

// The new name is held directly and never checked in, so changing it through this handle changes
// no shared object.
TDWName::TDWName(unsigned char const *cstr) : TDAttribute(Untyped(NewName(cstr).get())) {}

unsigned char const *TDWName::GetNamePStr() const {
  return imp_ ? static_cast<TDNameImp *>(imp_.get())->GetNamePStr() : kEmptyPStr;
}

MgErr TDWName::SetNamePStr(unsigned char const *pstr) const {
  return imp_ ? static_cast<TDNameImp *>(imp_.get())->SetNamePStr(pstr) : mgGenericErr;
}

// Delegating with an empty name and stamp 0 makes every default read typedef resolve to the same
// dictionary entry.
TDRTypedef::TDRTypedef() : TDRTypedef(QualifiedName(), 0) {}

TDRTypedef::TDRTypedef(QualifiedName const &viName, int32_t timeStamp) {
  TDTypedefImpPtr probe = NewTypedef(viName, timeStamp);
  if (probe) imp_ = Untyped(CheckInTypedef(probe.get()).get());
}

QualifiedName const &TDRTypedef::GetVIName() const {
  return imp_ ? static_cast<TDTypedefImp *>(imp_.get())->GetVIName() : QualifiedName::kEmpty();
}

TDWTypedef::TDWTypedef() : TDWTypedef(QualifiedName(), 0) {}

TDWTypedef::TDWTypedef(QualifiedName const &viName, int32_t timeStamp)
    : TDAttribute(Untyped(NewTypedef(viName, timeStamp).get())) {}

QualifiedName const &TDWTypedef::GetVIName() const {
  return imp_ ? static_cast<TDTypedefImp *>(imp_.get())->GetVIName() : QualifiedName::kEmpty();
}

MgErr TDWTypedef::SetVIName(QualifiedName const &name) const {
  return imp_ ? static_cast<TDTypedefImp *>(imp_.get())->SetVIName(name) : mgGenericErr;
}

MgErr TDWTypedef::SetVIPath(PathRef const *path) const {
  return imp_ ? static_cast<TDTypedefImp *>(imp_.get())->SetVIPath(path) : mgGenericErr;
}

MgErr TDWTypedef::SetTimeStamp(int32_t timeStamp) const {
  if (!imp_) return mgGenericErr;
  static_cast<TDTypedefImp *>(imp_.get())->SetTimeStamp(timeStamp);
  return mgNoErr;
}

// Returns 2 when both names exist and their texts differ, 1 when only one exists, and 0 otherwise.
// Missing text compares as an empty string.
int32_t CompareNamesForCmpTD(TDNameImp const *a, TDNameImp const *b) {
  unsigned char const *ta = a ? a->GetNamePStr() : nullptr;
  unsigned char const *tb = b ? b->GetNamePStr() : nullptr;
  static unsigned char const kEmpty[1] = {0};
  if (a && b) return PStrCompare(ta ? ta : kEmpty, tb ? tb : kEmpty) != 0 ? 2 : 0;
  return (a || b) ? 1 : 0;
}

// Returns 0x100 when only one typedef exists, when the names differ under CompareFS, or when the
// stamps differ and bit 0x8000 of options is clear.
int32_t CompareTypedefsForCmpTD(TDTypedefImp const *a, TDTypedefImp const *b, int32_t options) {
  if (!a || !b) return (a || b) ? 0x100 : 0;
  if (a->GetVIName().CompareFS(b->GetVIName()) != 0) return 0x100;
  if (a->GetTimeStamp() != b->GetTimeStamp() && !(options & 0x8000)) return 0x100;
  return 0;
}

// A null a sorts first even when b is also null.
int32_t CompareNamesForSorting(TDNameImp const *a, TDNameImp const *b) {
  if (!a) return -1;
  if (!b) return 1;
  static unsigned char const kEmpty[1] = {0};
  unsigned char const *ta = a->GetNamePStr(), *tb = b->GetNamePStr();
  return PStrCompare(ta ? ta : kEmpty, tb ? tb : kEmpty);
}

// Both pointers are dereferenced, so neither may be null. Typedefs order by time stamp and then by
// name.
int32_t CompareTypedefsForSorting(TDTypedefImp const *a, TDTypedefImp const *b) {
  if (a->GetTimeStamp() != b->GetTimeStamp()) return a->GetTimeStamp() - b->GetTimeStamp();
  return a->GetVIName().Compare(b->GetVIName());
}
