// Refnum descriptors: the kind table and the type factory of code 0x70, the
// implementation base with its handles, and refnum data.
#include "vantrix/refnum/TDRefnum.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/TrackedMalloc.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/OMIdKinds.h"
#include "vantrix/record/StreamRun.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/string/TDStringBase.h"

using vantrix_internal::FailsWith;
using vantrix_internal::kRunWithinSigned;
using vantrix_internal::MessageId;
using vantrix_internal::ReserveRun;
using vantrix_internal::Run;
using vantrix_internal::RunRules;
using vantrix_internal::RunTooLong;
using vantrix_internal::RunWay;
using vantrix_internal::TakeRun;

namespace {

// A run of refnum words is taken whole or not at all: a longer one than a
// signed size holds is the caller's mistake when writing, a short stream
// when reading.
constexpr RunRules kRefnumWrites{kRunWithinSigned, FailsWith(mgArgErr), FailsWith(mFullErr)};
constexpr RunRules kRefnumReads{kRunWithinSigned, FailsWith(mgStreamShortErr), FailsWith(mgStreamShortErr)};

// One factory per refnum kind, indexed by kind. RegisterRefnumFactory fills it and
// GetRefnumFactory reads it; an empty entry makes both lookups below fail.
TDRefnumFactory *gRefnumFactories[kNumRefnumKinds] = {};

void Report(_DebugOutputLevel level, char const *text, int line) {
  DebugReportAt(__FILE__, line, "", level, MessageId(text), text);
}

// "CopyDataConvert " + a + <x formatted> + b + <y formatted>, level 3.
void ReportConvert(char const *a, char const *formatA, uint32_t x, char const *b, char const *formatB, uint32_t y,
                   int line) {
  DebugReportAt(__FILE__, line, "", kDebugSerious, MessageId(a), a, DbgFmtNum(formatA, x), b, DbgFmtNum(formatB, y));
}

// Used when a refnum, whose source code is kRefnum, cannot be converted to destinationCode; both
// codes are printed in hex.
void ReportTypeCodes(uint16_t destinationCode, int line) {
  ReportConvert("CopyDataConvert tcDst=0x", "%x", destinationCode, ", tcSrc=0x", "%x", TDCode::kRefnum, line);
}

RefnumKind KindOf(TDImp const *imp) {
  return imp && imp->IsRefnum() ? static_cast<TDRefnumImp const *>(imp)->GetRefnumKind() : kNoRefnumKind;
}

// Reads the first 4 bytes without assuming alignment; a null datum reads as 0.
uint32_t Word(void const *datum) {
  uint32_t w = 0;
  if (datum) std::memcpy(&w, datum, 4);
  return w;
}

}  // namespace

// ---- the kind table ----------------------------------------------------------------------

void RegisterRefnumFactory(uint32_t kind, TDRefnumFactory *factory) {
  // Out-of-range kinds are refused outright. Re-registering a kind is reported, but the new
  // factory still replaces the old one.
  if (kind >= kNumRefnumKinds) {
    Report(kDebugSerious, "Registering an invalid refnum factory", __LINE__);
    return;
  }
  if (gRefnumFactories[kind]) Report(kDebugSerious, "Reregistering a refnum factory", __LINE__);
  gRefnumFactories[kind] = factory;
}

TDRefnumFactory *GetRefnumFactory(uint32_t kind) { return kind < kNumRefnumKinds ? gRefnumFactories[kind] : nullptr; }

// call_once runs the registration exactly once, even when it is called from several threads; later
// callers wait until it has finished.
void RegisterRefnumFactories() {
  static std::once_flag once;
  std::call_once(once, [] {
    vantrix_internal::RegisterSimpleRefnumFactories();
    vantrix_internal::RegisterContainerRefnumFactories();
    vantrix_internal::RegisterOMIdRefnumFactories();
    vantrix_internal::RegisterIOAndUserDefinedRefnumFactories();
  });
}

// The OMId's object type serves as the factory index. An unknown kind gives a null TD after a
// level-2 report. The new refnum gets a null context here.
TDImpPtr MakeRefnumImpForOMId(TDOMIdImpPtr const &omid) {
  if (!omid) return TDImpPtr();
  uint16_t kind = omid->GetObjectType();
  TDRefnumFactory *factory = GetRefnumFactory(kind);
  if (!factory) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, MessageId("TDWRefnum(): for omid kind  is unimplemented"),
                             "TDWRefnum(): for omid kind ", kind, " is unimplemented");
    return TDImpPtr();
  }
  return factory->NewEmptyRefnumImp(omid, nullptr);
}

// Reads a 16-bit kind word from the stream. Negative words and kinds the stream's version lacks
// are refused before the table is consulted: word = -1 gives *error = mgGenericErr and the null
// TD. The refnum is made without an OMId but with the reader's context.
TDImpPtr TDRefnumsFactory::CreateImpForReading(TDDataReader *reader, int16_t, int32_t *error) {
  if (!reader) return GNullImpPtr();
  int16_t word = reader->ReadI16();
  // A kind the stream's version did not have could not be saved there again.
  TDRefnumFactory *factory =
      word < 0 || !vantrix_internal::OMIdKindExistsInVersion(static_cast<uint16_t>(word), reader->GetVersion())
          ? nullptr
          : GetRefnumFactory(static_cast<uint32_t>(word));
  if (!factory) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, MessageId("ConstructEltTD(): refnum kind  is invalid."),
                             "ConstructEltTD(): refnum kind ", word, " is invalid.");
    if (error) *error = mgGenericErr;
    return GNullImpPtr();
  }
  return factory->NewEmptyRefnumImp(TDOMIdImpPtr(), reader->GetContext());
}

TDRefnumsFactory &TheRefnumsFactory() {
  // Built on first use; a single instance serves the whole process.
  static TDRefnumsFactory factory;
  return factory;
}

// ---- the implementation base ------------------------------------------------------------

TDRefnumImp::TDRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDImp(name, typedefImp), omid_(omid) {}

TDRefnumImp::TDRefnumImp(TDOMIdImpPtr &&omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDImp(name, typedefImp), omid_(std::move(omid)) {}

TDRefnumImp::~TDRefnumImp() { omid_ = TDOMIdImpPtr(); }

// Adds the OMId's hash with unsigned wraparound; a refnum without an OMId hashes as the base TD.
int32_t TDRefnumImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDImp::ComputeHashValue());
  if (omid_) h += static_cast<uint32_t>(omid_->GetHashValue());
  return static_cast<int32_t>(h);
}

// The OMId's size is counted only while this refnum is not yet in the writer's save table. Its
// size is added even when its sizing fails, and that error then skips the base sizing.
MgErr TDRefnumImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (omid_ && size && (!writer || writer->FindInSaveTable(this) < 0)) {
    int32_t own = 0;
    MgErr err = omid_->GetFlatSizeForSaving(&own, writer);
    *size += own;
    if (err) return err;
  }
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

int32_t TDRefnumImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other)) return 0;
  TDOMIdImp const *b = static_cast<TDRefnumImp const &>(other).omid_.get();
  // Without an OMId a refnum has no kind: it matches none that has one.
  if (!omid_ || !b) return !omid_ && !b ? 1 : 0;
  // The same OMId object is an immediate match; otherwise the two OMIds compare by value.
  return omid_.get() == b || omid_->IsSameAs(*b) ? 1 : 0;
}

// A refnum whose OMId could not be made is no refnum of its kind: the copy
// fails whole rather than being shared or handed out without its OMId.
void TDRefnumImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  TDOMIdImpPtr shared = omid_ ? omid_->CheckIn() : TDOMIdImpPtr();
  if (!shared) {
    target = TDImpPtr();
    return;
  }
  // SetOMId refuses an OMId of another kind, and the check-in then fails whole as well.
  if (static_cast<TDRefnumImp *>(target.get())->SetOMId(shared) != mgNoErr) target = TDImpPtr();
}

void TDRefnumImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  TDOMIdImpPtr copy = omid_ ? omid_->CloneOrCheckOut() : TDOMIdImpPtr();
  if (!copy) {
    target = TDImpPtr();
    return;
  }
  if (static_cast<TDRefnumImp *>(target.get())->SetOMId(copy) != mgNoErr) target = TDImpPtr();
}

int32_t TDRefnumImp::UnephemeralizeTD(int32_t queryOnly) {
  // The base answer and the OMId's answer are ORed, so a change reported by either side shows in
  // the result.
  int32_t r = TDImp::UnephemeralizeTD(queryOnly);
  if (omid_) {
    // A shared OMId answers the question only.
    r |= omid_->IsReadOnlyOMId() ? omid_->UnephemeralizeTD(1) : omid_->UnephemeralizeTD(queryOnly);
  }
  return r;
}

MgErr TDRefnumImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  // A refnum without an OMId can be neither saved nor read: both paths answer mgGenericErr.
  if (!omid_) return mgGenericErr;
  return omid_->FlattenOMIdPartsForSaving(writer);
}

MgErr TDRefnumImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  if (!omid_) return mgGenericErr;
  return omid_->ConstructOMId(reader);
}

int32_t TDRefnumImp::DataSizeCore(ITargetPlatformAlignment *) const { return 4; }

// Only kinds below kNoRefnumKind count as defined; the argument is ignored.
int32_t TDRefnumImp::DefinedType(int32_t) const { return GetRefnumKind() < kNoRefnumKind ? 1 : 0; }

// Non-tag refnums, and I/O tags in old versions, are one 4-byte word. Otherwise the size is the
// reference manager's length plus 4. One more byte is added for user-defined kinds in versions
// from kUserDefinedPadFrom up to but not including kUserDefinedPadTo. Tag-flatten refs also add
// the object manager's extra size. Length 10 gives 14, or 15 inside the pad range.
uint32_t TDRefnumImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  if (!IsRefnumTag()) return 4;
  // I/O tags of streams before refnum data are written as a zero word.
  if (IsIORefnum() && (writer ? writer->GetVersion() : CurrentAppVersion()) < RefnumVersion::kRefnumData) return 4;
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  if (!refs) {
    Report(kDebugSerious, "No reference manager to size a refnum tag", __LINE__);
    return 4;
  }
  bool userDefined = refs->UserDefinedFormOn() && IsAnyUserDefinedRefKind();
  uint32_t length = userDefined ? refs->FlatTagSizeUserDefined(data) : refs->FlatTagSize(data);
  uint32_t size = length + 4;
  uint32_t v = writer ? writer->GetVersion() : CurrentAppVersion();
  if (v >= RefnumVersion::kUserDefinedPadFrom && v < RefnumVersion::kUserDefinedPadTo && IsAnyUserDefinedRefKind())
    size = length + 5;
  if (IsUserDefinedTagFlattenRef()) {
    IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
    if (!objects) {
      Report(kDebugSerious, "No object manager to size a refnum tag", __LINE__);
      return size;
    }
    TDR self(TDImpPtr(const_cast<TDRefnumImp *>(this)), 1);
    auto *dataWriter = static_cast<VXDataWriter *>(writer);
    void *dsp = dataWriter ? dataWriter->GetDsp() : nullptr;
    int32_t mode = dataWriter ? dataWriter->GetMode() : 0;
    // The object manager is given length + 4 even inside the pad range, not the padded size.
    size += static_cast<uint32_t>(
        objects->TagFlattenData(self, data, 0, dsp, dataWriter, mode, static_cast<int32_t>(length + 4)));
  }
  return size;
}

// Tags and user-defined class instances vary in flat size, so readers cannot assume 4 bytes per
// datum for them.
int32_t TDRefnumImp::IsFlatDataFixedSize() const { return IsRefnumTag() || IsUDClassInst() ? 0 : 1; }

// Each datum takes 4 stream bytes. Streams before kRefnumData hold no refnum values: the bytes are
// skipped only if the run passes kRefnumReads, and the destination is zeroed either way. Newer
// streams take the run whole and convert each word to native order, so count = 2 means 8 bytes and
// two ToNative32 calls. A run that is not whole leaves a zeroed destination. The return value is
// the bytes actually consumed.
int32_t TDRefnumImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || !reader->GetBuffer()) return 0;
  InputBuf *in = reader->GetBuffer();
  uint32_t before = in->GetOffset();
  uint64_t bytes = count > 0 ? uint64_t{4} * static_cast<uint64_t>(count) : 0;
  if (bytes == 0) return 0;
  if (reader->GetVersion() < RefnumVersion::kRefnumData) {
    if (!RunTooLong(reader, bytes, kRefnumReads, error)) reader->Skip(static_cast<uint32_t>(bytes));
    if (data) std::memset(data, 0, static_cast<size_t>(bytes));
    return static_cast<int32_t>(in->GetOffset() - before);
  }
  Run<uint8_t const> run = TakeRun(reader, bytes, kRefnumReads, error);
  if (data) {
    auto *out = static_cast<uint8_t *>(data);
    if (run.way == RunWay::kWhole) {
      Endianizer const *e = reader->GetEndianizer();
      for (uint64_t i = 0; i < bytes; i += 4) e->ToNative32(run.bytes + i, out + i);
    } else {
      std::memset(out, 0, static_cast<size_t>(bytes));
    }
  }
  return static_cast<int32_t>(in->GetOffset() - before);
}

// Reserves the whole run before writing anything. If it is not whole, the bytes written so far are
// returned and the error is left to ReserveRun. Null data writes zero words, which
// TDRCRefnumImp::WriteData relies on.
int32_t TDRefnumImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || !writer->GetBuffer()) return 0;
  OutputBuf *out = writer->GetBuffer();
  uint32_t before = out->GetBytesWritten();
  uint64_t bytes = count > 0 ? uint64_t{4} * static_cast<uint64_t>(count) : 0;
  if (bytes == 0 || writer->GetError() != 0 || (error && *error != 0)) return 0;
  Run<uint8_t> run = ReserveRun(writer, bytes, kRefnumWrites, error);
  if (run.way != RunWay::kWhole) return static_cast<int32_t>(out->GetBytesWritten() - before);
  if (data) {
    Endianizer const *e = writer->GetEndianizer();
    auto const *in = static_cast<uint8_t const *>(data);
    for (uint64_t i = 0; i < bytes; i += 4) e->ToStored32(in + i, run.bytes + i);
  } else {
    std::memset(run.bytes, 0, static_cast<size_t>(bytes));
  }
  return static_cast<int32_t>(out->GetBytesWritten() - before);
}

MgErr TDRefnumImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  // Copies exactly 4 bytes. A null source or destination copies nothing and still returns mgNoErr.
  if (source && destination) std::memcpy(destination, source, 4);
  return mgNoErr;
}

// The destination's type code decides. A kind mismatch is refused unless the source has kind 0, a
// tag goes to code 0x30, or the code is one of those grouped as toInteger. A tag to 0x30 becomes
// text; 0x80, 0x04 and 0x08 get a widened 32-bit value. 0x07 and 0x03 get the raw 4 bytes, except
// from RC refnums. Refnum to refnum copies 8 bytes for user-defined forms, or 4 when both sides
// agree on being RC. Anything else is mgArgErr.
MgErr TDRefnumImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                       int32_t) const {
  if (!destinationTD) return mgArgErr;
  RefnumKind sourceKind = GetRefnumKind();
  // A non-refnum destination counts as kind 0 here, not kNoRefnumKind.
  RefnumKind destinationKind = destinationTD->IsRefnum() ? KindOf(destinationTD) : 0;
  auto code = static_cast<uint16_t>(destinationTD->GetTypeCode());
  bool toInteger = code == 0x07 || code == 0x03 || code == 0x08 || code == 0x04 || code == 0x80;
  if (destinationKind != sourceKind && sourceKind != 0 && !(IsRefnumTag() && code == 0x30) && !toInteger) {
    ReportConvert("CopyDataConvert refkind=", "0x%08x", destinationKind, ", refkindSrc=", "0x%08x", sourceKind,
                  __LINE__);
    return mgArgErr;
  }
  if (IsRefnumTag() && code == 0x30) {
    IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
    if (!refs) {
      Report(kDebugSerious, "No reference manager to convert a refnum tag", __LINE__);
      return mgGenericErr;
    }
    // The manager bounds the text by the destination string's length word.
    int32_t length = destinationTD->IsStringBase() ? static_cast<TDStringBaseImp const *>(destinationTD)->GetStringLen()
                                                   : TDStringLen::kVariable;
    if (refs->UserDefinedFormOn() && IsAnyUserDefinedRefKind())
      return refs->TagToTextUserDefined(source, destination, length);
    return refs->TagToText(source, destination, length);
  }
  if (code == 0x80 || code == 0x04 || code == 0x08) {
    uint32_t value = 0;
    MgErr result = mgNoErr;
    if (IsUserDefinedRef()) {
      IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
      if (!objects) {
        Report(kDebugSerious, "No object manager to convert a user-defined refnum", __LINE__);
        return mgGenericErr;
      }
      int32_t v = 0, second = 0;
      result = objects->RefnumToInteger(source, &v, &second);
      // Only the first integer from the object manager is used; second is discarded.
      value = static_cast<uint32_t>(v);
    } else if (IsGlimrRef()) {
      value = Word(source);
    } else {
      ReportTypeCodes(code, __LINE__);
      return mgArgErr;
    }
    // 64-bit integers and native pointers take the value zero-extended, so
    // no half-written pointer results.
    if (destination) {
      uint64_t wide = value;
      std::memcpy(destination, &wide, code == 0x80 ? sizeof(void *) : 8);
    }
    return result;
  }
  if (code == 0x07 || code == 0x03) {
    if (IsRCRefnum()) {
      ReportTypeCodes(code, __LINE__);
      return mgArgErr;
    }
    if (source && destination) std::memcpy(destination, source, 4);
    return mgNoErr;
  }
  if (code == static_cast<uint16_t>(TDCode::kRefnum)) {
    IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
    if (refs && refs->UserDefinedFormOn() && IsAnyUserDefinedRefKind() && destinationTD->IsAnyUserDefinedRefKind()) {
      // With the manager's user-defined form on, user-defined refnum data is 8 bytes, so the whole
      // datum is copied.
      if (source && destination) std::memcpy(destination, source, 8);
      return mgNoErr;
    }
    // An RC refnum converts only to another RC refnum, and a plain refnum only to a plain one.
    if ((IsRCRefnum() != 0) == (destinationTD->IsRCRefnum() != 0)) {
      if (source && destination) std::memcpy(destination, source, 4);
      return mgNoErr;
    }
    ReportTypeCodes(code, __LINE__);
    return mgArgErr;
  }
  ReportConvert("CopyDataConvert tcDst=", "0x%08x", code, ", tcSrc=", "0x%08x", TDCode::kRefnum, __LINE__);
  return mgArgErr;
}

void TDRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  if (omid_) omid_->PrintDebugStr(prefix);
  TDImp::PrintDebugStr(prefix);
}

// A tag against code 0x30 or 0x3F gives 0x10, and a non-refnum differs in type. The same kind
// defers to CmpRefnumTD, which answers 0 in this base. Different kinds involving a tag, or two
// nonzero kinds, give 0x4000, while kind 30 on either side differs in type. When exactly one side
// has kind 0, the other side decides: 1, unless it is a data-log ref without a defined type, which
// gives 0x4000.
int32_t TDRefnumImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (!other) return CmpTDResult::kTypesDiffer;
  auto otherCode = static_cast<uint16_t>(other->GetTypeCode());
  if (IsRefnumTag() && (otherCode == 0x30 || otherCode == 0x3F)) return 0x10;
  if (otherCode != static_cast<uint16_t>(TDCode::kRefnum)) return CmpTDResult::kTypesDiffer;
  RefnumKind a = GetRefnumKind(), b = KindOf(other);
  if (a == b) return CmpRefnumTD(other, flags);
  if (IsRefnumTag() || other->IsRefnumTag()) return 0x4000;
  if (a == 30 || b == 30) return CmpTDResult::kTypesDiffer;
  if (a != 0 && b != 0) return 0x4000;
  TDImp const *x = a == 0 ? other : this;
  if (!x->IsDataLogRef()) return 1;
  return x->DefinedType(0) ? 1 : 0x4000;
}

int32_t TDRefnumImp::CompareForSorting(TDImp const *other) const {
  RefnumKind a = GetRefnumKind(), b = KindOf(other);
  // Orders by kind first, using the kinds' difference; then by OMId. A missing OMId on either side
  // counts as a tie.
  if (a != b) return static_cast<int32_t>(a) - static_cast<int32_t>(b);
  TDOMIdImp const *o = other ? static_cast<TDRefnumImp const *>(other)->omid_.get() : nullptr;
  if (!omid_ || !o) return 0;
  return omid_->CompareForSorting(o);
}

TDTraverseValue TDRefnumImp::TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse,
                                        TDImpPtr *replacement) const {
  TDImpPtr self(const_cast<TDRefnumImp *>(this));
  TDTraverseValue r = visit ? visit(self, data) : kTraverseContinue;
  // A visitor answer of -1 becomes continue, so it does not travel upward; any other non-continue
  // answer stops the walk here.
  if (r != kTraverseContinue) return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
  // A non-null *replacement also stops the descent into the OMId.
  if (replacement && *replacement) return kTraverseContinue;
  if ((shouldRecurse && !shouldRecurse(self, data)) || !omid_) return kTraverseContinue;
  TDTraverseValue o = omid_->TraverseTD(visit, data, shouldRecurse);
  return static_cast<int32_t>(o) == -1 ? kTraverseContinue : o;
}

// A plain refnum reads and writes its context only through its OMId. TDRCRefnumImp overrides these
// three members to keep its own context_.
VXContext const *TDRefnumImp::GetContext() const { return omid_ ? omid_->GetContext() : nullptr; }

void TDRefnumImp::SetContext(VXContext const *context) {
  InvalidateHash();
  if (omid_) omid_->SetContext(context);
}

bool TDRefnumImp::HoldsContext() const { return omid_ ? omid_->HoldsContext() : false; }

// A null OMId is accepted and clears the current one. A replacement of a different object type is
// refused and the old OMId kept. The hash is invalidated even when the replacement is refused.
MgErr TDRefnumImp::SetOMId(TDOMIdImpPtr const &omid) {
  InvalidateHash();
  if (omid && omid_ && omid->GetObjectType() != omid_->GetObjectType()) {
    Report(kDebugLevel2, "Can't replace an OMId with one of a different refnum kind.", __LINE__);
    return mgArgErr;
  }
  omid_ = omid;
  return mgNoErr;
}

int32_t TDRefnumImp::CmpRefnumTD(TDImp const *, int32_t) const { return 0; }

// ---- handles -----------------------------------------------------------------------------

TDRRefnum::TDRRefnum(TDROMId const &omid) {
  // A kind with no factory leaves the handle null; a made refnum is checked in before being held.
  TDImpPtr made = MakeRefnumImpForOMId(omid.OMIdGetImpForInternalUseOnly());
  if (made) imp_ = made->CheckIn();
}

TDROMId TDRRefnum::GetOMId() const {
  return imp_ ? TDROMId(static_cast<TDRefnumImp *>(imp_.get())->GetOMId()) : TDROMId();
}

RefnumKind TDRRefnum::GetRefnumKind() const { return KindOf(imp_.get()); }

// Unlike the read constructor, the new refnum is wrapped as made, without a check-in.
TDWRefnum::TDWRefnum(TDWOMId const &omid) : TDW(MakeRefnumImpForOMId(omid.OMIdGetImpForInternalUseOnly()), 1) {}

TDWOMId TDWRefnum::GetOMId() const {
  return imp_ ? TDWOMId(static_cast<TDRefnumImp *>(imp_.get())->GetOMId()) : TDWOMId();
}

RefnumKind TDWRefnum::GetRefnumKind() const { return KindOf(imp_.get()); }

MgErr TDWRefnum::SetOMId(TDWOMId const &omid) const {
  if (!imp_) return mgGenericErr;
  return static_cast<TDRefnumImp *>(imp_.get())->SetOMId(omid.OMIdGetImpForInternalUseOnly());
}

// Allocations go through TrackedMalloc. The nothrow form returns its result directly, null on
// failure, while the plain form throws bad_alloc instead.
void *TDRefnumImp::operator new(std::size_t size, std::nothrow_t const &) noexcept { return TrackedMalloc(size); }
void *TDRefnumImp::operator new(std::size_t size) {
  if (void *p = TrackedMalloc(size)) return p;
  throw std::bad_alloc();
}
void TDRefnumImp::operator delete(void *p) noexcept { TrackedFree(p); }
