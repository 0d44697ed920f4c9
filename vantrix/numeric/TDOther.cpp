// Boolean, 16-bit Boolean, void and the null handles.
#include "vantrix/numeric/TDOther.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace {

// Copies the prefix (empty when null) into a 256-byte buffer and appends a tab, so prefix ">"
// becomes ">\t". It reports the kind line with that indented prefix at the caller's line. It then
// prints the common details with the same indent, which the test shows includes the name line.
void PrintKind(unsigned char const *prefix, char const *kindLine, TDImp const &imp, int32_t line) {
  char extended[256];
  std::snprintf(extended, sizeof extended - 1, "%s", prefix ? reinterpret_cast<char const *>(prefix) : "");
  std::strncat(extended, "\t", sizeof extended - std::strlen(extended) - 1);
  DebugReportAt(__FILE__, line, "", kDebugLevel0, 0x564F0001u, extended, kindLine);
  // The qualified call runs the base version directly; a virtual call would come back to the
  // kind's own PrintDebugStr and recurse.
  imp.TDImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(extended));
}

// Prints both type codes in hex for a failed conversion; a null destination prints as ff instead
// of being dereferenced.
void ReportConvert(TDImp const *destination, TDImp const *source) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, 0x564F0002u, "CopyDataConvert tcDst=",
                           DbgFmtNum("%x", destination ? static_cast<uint16_t>(destination->GetTypeCode()) : 0xFF),
                           ", tcSrc=", DbgFmtNum("%x", static_cast<uint16_t>(source->GetTypeCode())));
}

// A new imp of the kind with the name; the read form checks it in.
template <class Imp>
TDImpPtr MakeNamed(unsigned char const *name, bool checkIn) {
  // Any exception from building the name or the imp, or from check-in, turns into a null pointer
  // instead of escaping.
  try {
    TDNameImpPtr nameImp;
    // A null or empty name leaves the name imp null, so the new imp is unnamed.
    if (name && name[0]) {
      nameImp = TDNameImpPtr(new (std::nothrow)
                                 TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
      // A failed nothrow allocation gives a null result, not an imp without its requested name.
      if (!nameImp) return TDImpPtr();
    }
    TDImpPtr imp(new (std::nothrow) Imp(nameImp, TDTypedefImpPtr()));
    // The write form hands back the fresh imp. The read form hands back whatever CheckIn returns,
    // not the fresh pointer.
    if (!imp || !checkIn) return imp;
    return imp->CheckIn();
  } catch (...) {
    return TDImpPtr();
  }
}

// A Boolean kind swapped for the other one, with the same name only.
template <class Imp>
FUNDO_NODISCARD MgErr Mutate(TDImp const &from, TDImpPtr *target) {
  // A null target or a failed allocation returns 0 and leaves the target untouched; on success the
  // target is replaced and 1 is returned.
  if (!target) return 0;
  // Only the name imp is carried over; the typedef slot of the replacement is left empty.
  TDImpPtr replacement(new (std::nothrow) Imp(from.GetNameImp(), TDTypedefImpPtr()));
  if (!replacement) return 0;
  *target = replacement;
  return 1;
}

}  // namespace

// ---- Boolean ----------------------------------------------------------------

TDImpPtr TDBooleanImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDBooleanImp); }

// The data pointer is ignored. A null writer counts as the current form. Example: the test's older
// stream version gives 2, and a version from packed Booleans on gives 1.
uint32_t TDBooleanImp::FlatDataSize(VXDataWriter *writer, void const *) const {
  return writer && writer->GetVersion() < StreamVersion::kPackedBooleans ? 2 : 1;
}

// A null reader or a packed-Boolean stream goes to the base reader. An older stream holds one
// 16-bit word per value, read here directly.
int32_t TDBooleanImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || reader->GetVersion() >= StreamVersion::kPackedBooleans)
    return TDImp::ReadData(reader, data, count, error);
  // Only one word is read whatever the count; a larger count is only reported, and the remaining
  // values are left unwritten.
  if (count != 1) FUNDO_DEBUG_REPORT(kDebugSerious, 0x564F0003u, "should not be doing multiple old bools");
  // The result is the offset moved, not a fixed 2, so a short stream reports how few bytes were
  // actually consumed.
  uint32_t before = reader->GetBuffer()->GetOffset();
  uint16_t word = reader->ReadU16();
  int32_t err = reader->GetError();
  if (error) *error = err;
  // A read error stores false. Otherwise only bit 15 decides: 0x8000 gives 1, 0x7FFF gives 0.
  if (data) *static_cast<uint8_t *>(data) = (err == 0 && (word & 0x8000u)) ? 1 : 0;
  return static_cast<int32_t>(reader->GetBuffer()->GetOffset() - before);
}

// Mirrors ReadData. On an older stream any nonzero byte is written as the word 0x8000 and zero as
// 0; a null data pointer writes false.
int32_t TDBooleanImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || writer->GetVersion() >= StreamVersion::kPackedBooleans)
    return TDImp::WriteData(writer, data, count, error);
  if (count != 1) FUNDO_DEBUG_REPORT(kDebugSerious, 0x564F0004u, "should not be doing multiple old bools");
  // The return value is the count WriteU16 reports, not an assumed 2.
  uint32_t written = writer->WriteU16(data && *static_cast<uint8_t const *>(data) ? 0x8000u : 0u);
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(written);
}

// Null pointers are a successful no-op. With flags bit 0, any nonzero byte becomes 0x8000 (0x7F
// gives 0x8000). The word goes through memcpy, so the destination needs no 2-byte alignment.
// Without the flag the byte is copied as is, so 0x7F stays 0x7F.
MgErr TDBooleanImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *) const {
  if (!source || !destination) return mgNoErr;
  uint8_t value = *static_cast<uint8_t const *>(source);
  if (flags & 1) {
    uint16_t word = value ? 0x8000u : 0u;
    std::memcpy(destination, &word, sizeof word);
  } else {
    *static_cast<uint8_t *>(destination) = value;
  }
  return mgNoErr;
}

// Converts only into a destination that answers IsBool; the byte is copied unchanged. Any other
// destination, including null, is reported and gets mgArgErr, even when the data pointers are
// null.
MgErr TDBooleanImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                        int32_t) const {
  if (destinationTD && destinationTD->IsBool()) {
    // With a matching destination kind, null data pointers still count as success.
    if (source && destination) *static_cast<uint8_t *>(destination) = *static_cast<uint8_t const *>(source);
    return mgNoErr;
  }
  ReportConvert(destinationTD, this);
  return mgArgErr;
}

// A nonzero mode swaps the target for a 16-bit Boolean with the same name and returns 1. Mode 0
// returns 0 and leaves the target alone.
MgErr TDBooleanImp::MutateBooleanTD(TDImpPtr *target, int32_t mode) const {
  return mode ? Mutate<TDBooleanU16Imp>(*this, target) : 0;
}

void TDBooleanImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, "type = Boolean", *this, __LINE__); }

// Adds no bits when the other is also a Boolean, so the incoming acc passes through. A null or
// different kind ORs in 0x100, e.g. acc 0 against void gives 0x100.
int32_t TDBooleanImp::CmpTD(TDImp const *other, int32_t, int32_t acc) const {
  return acc | (other && other->IsBool() ? 0 : 0x100);
}

// ---- 16-bit Boolean ---------------------------------------------------------

TDImpPtr TDBooleanU16Imp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDBooleanU16Imp); }

int32_t TDBooleanU16Imp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x564F0005u, "Can't unflatten old style boolean.");
  return TDImp::ReadData(reader, data, count, error);
}

int32_t TDBooleanU16Imp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x564F0006u, "Can't flatten old style boolean.");
  return TDImp::WriteData(writer, data, count, error);
}

// Flags are ignored. The source word is read through memcpy, so it needs no alignment, and only
// bit 15 decides the byte: 0x8000 gives 1, 0x0001 gives 0.
MgErr TDBooleanU16Imp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (!source || !destination) return mgNoErr;
  uint16_t word;
  std::memcpy(&word, source, sizeof word);
  *static_cast<uint8_t *>(destination) = (word & 0x8000u) ? 1 : 0;
  return mgNoErr;
}

// The inverse of the one-byte Boolean: mode 0 swaps to the one-byte form and returns 1, while a
// nonzero mode returns 0 untouched.
MgErr TDBooleanU16Imp::MutateBooleanTD(TDImpPtr *target, int32_t mode) const {
  return mode ? 0 : Mutate<TDBooleanImp>(*this, target);
}

void TDBooleanU16Imp::PrintDebugStr(unsigned char const *prefix) const {
  PrintKind(prefix, "type = Boolean U16", *this, __LINE__);
}

// Same as the Boolean pattern, but only another 16-bit Boolean matches.
int32_t TDBooleanU16Imp::CmpTD(TDImp const *other, int32_t, int32_t acc) const {
  return acc | (other && other->IsBoolU16() ? 0 : 0x100);
}

// ---- void -------------------------------------------------------------------

TDImpPtr TDVoidImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDVoidImp); }

// No data is touched. Only a void destination succeeds; a null or non-void destination is reported
// and gets mgArgErr.
MgErr TDVoidImp::CopyDataConvertCore(TDImp const *destinationTD, void const *, void *, int32_t) const {
  if (destinationTD && destinationTD->IsVoid()) return mgNoErr;
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x564F0007u, "CopyDataConvert:  cannot convert void type to non void type");
  return mgArgErr;
}

void TDVoidImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, "type = void", *this, __LINE__); }

// Matches only another void; anything else, or null, ORs 0x100 into acc.
int32_t TDVoidImp::CmpTD(TDImp const *other, int32_t, int32_t acc) const {
  return acc | (other && other->IsVoid() ? 0 : 0x100);
}

// ---- handles ------------------------------------------------------------------

#define VANTRIX_DEFINE_TD_HANDLES(Kind, Imp)                                                        \
  TDR##Kind::TDR##Kind(unsigned char const *name) : TDR(MakeNamed<Imp>(name, true), 1) {}           \
  TDW##Kind::TDW##Kind(unsigned char const *name) : TDW(MakeNamed<Imp>(name, false), 1) {}          \
  TDW##Kind TDR##Kind::CheckOut() const {                                                           \
    return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);                               \
  }                                                                                                 \
  TDR##Kind TDW##Kind::CheckIn() const { return TDR##Kind(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); } \
  TDW##Kind TDW##Kind::Clone() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// Each expansion defines, for one kind, the name constructors: the read form checks the new imp
// in, the write form does not. It also defines CheckOut and Clone through CloneOrCheckOut and
// CheckIn through the imp's CheckIn. A null imp gives a null handle of the same kind.
VANTRIX_DEFINE_TD_HANDLES(Boolean, TDBooleanImp)
VANTRIX_DEFINE_TD_HANDLES(BooleanU16, TDBooleanU16Imp)
VANTRIX_DEFINE_TD_HANDLES(Void, TDVoidImp)

int32_t IsEventDiscardTD(TD const &td) {
  // Gives 1 only for a non-null Boolean whose flags have the kind-specific bit set; anything else
  // gives 0.
  return td.GetImpRaw() && td.IsBool() && (td.GetImpRaw()->GetFlags() & TDFlags::kKindSpecific) ? 1 : 0;
}

// Clears and then optionally sets only the kind-specific bit, so other flags survive. A null imp
// gives mgGenericErr and changes nothing.
FUNDO_NODISCARD MgErr SetEventDiscardMask(TDWBoolean const &td, int32_t on) {
  TDImp *imp = td.GetImpRaw();
  if (!imp) return mgGenericErr;
  uint32_t flags = imp->GetFlags() & ~TDFlags::kKindSpecific;
  imp->SetFlags(on ? flags | TDFlags::kKindSpecific : flags);
  return mgNoErr;
}

// ---- shared descriptors and factories -----------------------------------------

namespace {
// Slots for the two shared descriptors. TDSharedType fills each one lazily; the test shows that
// stopping the type manager clears registered entries.
GlobalTypeEntry gBoolEntry;
GlobalTypeEntry gVoidEntry;
}  // namespace

TDR const &GetBoolTD() {
  // The lambda builds an unnamed read-form Boolean. The test shows repeated calls return the same
  // reference.
  return TDSharedType(gBoolEntry, [] { return TDRBoolean(); });
}

TDR const &GetVoidTD() {
  return TDSharedType(gVoidEntry, [] { return TDRVoid(); });
}

// Every call makes a new unshared imp, which the test shows is writable; the reader, code and
// error arguments are ignored.
TDImpPtr TDBooleanFactory::CreateImpForReading(TDDataReader *, int16_t, int32_t *) {
  return TDImpPtr(new (std::nothrow) TDBooleanImp);
}
// Whatever the code, the handler is the shared unnamed Boolean's imp.
TDImpPtr TDBooleanFactory::CreateUnflattenHandler(int16_t) { return GetBoolTD().GetImp(); }

TDImpPtr TDBooleanU16Factory::CreateImpForReading(TDDataReader *, int16_t, int32_t *) {
  return TDImpPtr(new (std::nothrow) TDBooleanU16Imp);
}

TDImpPtr TDVoidFactory::CreateImpForReading(TDDataReader *, int16_t, int32_t *) {
  return TDImpPtr(new (std::nothrow) TDVoidImp);
}
// Whatever the code, the handler is the shared unnamed void's imp.
TDImpPtr TDVoidFactory::CreateUnflattenHandler(int16_t) { return GetVoidTD().GetImp(); }

// Each factory is a function-local static, built on first call and the same object on every later
// call.
TDBooleanFactory &TheBooleanFactory() {
  static TDBooleanFactory factory;
  return factory;
}
TDBooleanU16Factory &TheBooleanU16Factory() {
  static TDBooleanU16Factory factory;
  return factory;
}
TDVoidFactory &TheVoidFactory() {
  static TDVoidFactory factory;
  return factory;
}
