// The pointer-sized kinds and the polymorphic VI.
#include "vantrix/pointer/TDPointer.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/record/TDDataStream.h"

using vantrix_internal::MakeNamedImp;
using vantrix_internal::ReportSerious;
using vantrix_internal::TabbedPrefix;

namespace {

// Message ids passed to DebugLine and ReportSerious, so that each report can be told apart.
constexpr uint32_t kIdPrint = 0x56500001u;
constexpr uint32_t kIdBadCopy = 0x56500002u;
constexpr uint32_t kIdPolyVI = 0x56500003u;
// Every pointer-sized value takes 4 bytes in the stream, whatever the native pointer size.
constexpr int32_t kStreamWord = 4;

// Prints the kind on its own line under a tab-extended prefix, then the common TDImp lines under
// the same prefix. The qualified call skips virtual dispatch, so a kind override that calls
// PrintKind does not recurse.
void PrintKind(unsigned char const *prefix, char const *kindLine, TDImp const &imp) {
  std::string extended = TabbedPrefix(prefix);
  vantrix_internal::DebugLine(extended + kindLine, kIdPrint);
  imp.TDImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

// The CopyData of TDPointerWordImp, TDPtrToImp and TDPolyVIImp all return through here. It reports
// the type code in hex and returns mgArgErr. 16 chars easily hold the at most four hex digits of a
// uint16.
FUNDO_NODISCARD MgErr BadCopy(TDImp const &imp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<uint16_t>(imp.GetTypeCode()));
  ReportSerious(__FILE__, __LINE__, kIdBadCopy, std::string("CopyData bad type=") + hex);
  return mgArgErr;
}

// Offsets are read from the buffer. With no buffer both give 0, so the byte counts returned below
// come out 0.
uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

// Negative counts are treated as zero.
int32_t Count(int32_t count) { return count > 0 ? count : 0; }

// Raw stream words: 4 bytes a value, the low bytes of the native word.
int32_t ReadWords(VXDataReader *reader, void *data, int32_t count, int32_t *error) {
  // The loop stops at the first reader error. Each 32-bit word is zero-extended and stored at a
  // stride of sizeof(void*). With null data the words are consumed and dropped. For 3 values the
  // result is 12, the offset difference.
  if (!reader) return 0;
  uint32_t before = InputOffset(reader);
  for (int32_t i = 0; i < Count(count) && reader->GetError() == 0; ++i) {
    uint32_t word = reader->ReadU32();
    if (data) {
      uintptr_t value = word;
      std::memcpy(static_cast<uint8_t *>(data) + sizeof(void *) * static_cast<size_t>(i), &value, sizeof value);
    }
  }
  if (error) *error = reader->GetError();
  return static_cast<int32_t>(InputOffset(reader) - before);
}

// Writes 4 bytes per value and stops at the first writer error. With null data every word written
// is 0. The result is the bytes written, taken from the buffer's count.
int32_t WriteWords(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) {
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  for (int32_t i = 0; i < Count(count) && writer->GetError() == 0; ++i) {
    uintptr_t value = 0;
    if (data) std::memcpy(&value, static_cast<uint8_t const *>(data) + sizeof(void *) * static_cast<size_t>(i), sizeof value);
    writer->WriteU32(static_cast<uint32_t>(value));
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

// Pointer payload bytes are read and written only when VersionShouldMutate answers true for this
// version against StreamVersion::kNoPointerData.
bool CarriesPointerData(uint32_t version) { return VersionShouldMutate(version, StreamVersion::kNoPointerData); }

}  // namespace

// With no target, the host's own pointer size is used.
int32_t PointerSizeFor(ITargetPlatformAlignment *target) {
  return target ? target->GetPointerSize() : static_cast<int32_t>(sizeof(void *));
}

// ---- C and Pascal strings ---------------------------------------------------------

int32_t TDPointerWordImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // C and Pascal strings travel as raw stream words, one 4-byte word per value.
  return ReadWords(reader, data, count, error);
}
int32_t TDPointerWordImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  return WriteWords(writer, data, count, error);
}
// Copying string words is refused through BadCopy.
MgErr TDPointerWordImp::CopyData(void const *, void *, int32_t, VXContext const *) const { return BadCopy(*this); }

// nothrow new makes an allocation failure return a null implementation instead of throwing.
TDImpPtr TDCStrImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDCStrImp); }
void TDCStrImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, "type = CStr", *this); }
TDImpPtr TDPStrImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPStrImp); }
void TDPStrImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, "type = PStr", *this); }

// ---- pointer ----------------------------------------------------------------------

TDImpPtr TDPtrImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPtrImp); }

int32_t TDPtrImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  uint32_t before = InputOffset(reader);
  // The product is taken in 64 bits so that 4 times a huge count cannot overflow before the
  // 0x7FFFFFFF check.
  int64_t bytes = int64_t{kStreamWord} * Count(count);
  // Only versions that carry pointer data skip 4 bytes per value, for example 12 for a count of 3,
  // and only they write *error. For other versions nothing is consumed, so the result is 0.
  if (CarriesPointerData(reader->GetVersion())) {
    if (bytes > 0x7FFFFFFF) {
      reader->SetError(mgStreamShortErr);
    } else if (bytes > 0) {
      reader->Skip(static_cast<uint32_t>(bytes));
    }
    if (error) *error = reader->GetError();
  }
  // A pointer is never restored from a stream.
  if (data && count > 0) std::memset(data, 0, sizeof(void *) * static_cast<size_t>(count));
  return static_cast<int32_t>(InputOffset(reader) - before);
}

// No pointer value ever reaches the stream. A cleared block of 4 bytes per value is allocated,
// written and freed. Versions without pointer data write nothing and return 0 without touching
// *error.
int32_t TDPtrImp::WriteData(VXDataWriter *writer, void const *, int32_t count, int32_t *error) const {
  if (!writer || !CarriesPointerData(writer->GetVersion())) return 0;
  uint32_t before = OutputOffset(writer);
  int64_t bytes = int64_t{kStreamWord} * Count(count);
  if (bytes > 0) {
    UPtr zeros = bytes <= 0x7FFFFFFF ? DSNewPClr(static_cast<uint32_t>(bytes)) : nullptr;
    // An oversized request and a failed allocation are both reported as mFullErr, with 0 bytes
    // written.
    if (!zeros) {
      if (error) *error = mFullErr;
      return 0;
    }
    writer->WriteBytes(zeros, static_cast<uint32_t>(bytes));
    DSDisposePtr(zeros);
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

// Copies one pointer-sized value with memmove, and does nothing when either side is null.
MgErr TDPtrImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (source && destination) std::memmove(destination, source, sizeof(void *));
  return mgNoErr;
}

// Converts only into another pointer descriptor. Any other target is reported as refused and
// returns mgArgErr.
MgErr TDPtrImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                    int32_t) const {
  if (destinationTD && destinationTD->IsPtr()) {
    if (source && destination) std::memmove(destination, source, sizeof(void *));
    return mgNoErr;
  }
  vantrix_internal::ReportConvertRefused(destinationTD, this, __FILE__, __LINE__);
  return mgArgErr;
}

void TDPtrImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, "type = pointer", *this); }

// ---- pointer-to -------------------------------------------------------------------

TDImpPtr TDPtrToImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPtrToImp); }
// Pointer-to data uses the same raw stream words as the strings.
int32_t TDPtrToImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  return ReadWords(reader, data, count, error);
}
int32_t TDPtrToImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  return WriteWords(writer, data, count, error);
}
MgErr TDPtrToImp::CopyData(void const *, void *, int32_t, VXContext const *) const { return BadCopy(*this); }

// The kind line uses the tab-extended prefix, but TDSingleContainerImp receives the caller's
// original prefix.
void TDPtrToImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = TabbedPrefix(prefix);
  vantrix_internal::DebugLine(extended + "type = pointer to", kIdPrint);
  TDSingleContainerImp::PrintDebugStr(prefix);
}

// ---- polymorphic VI ---------------------------------------------------------------

int32_t TDPolyVIImp::ComputeHashValue() const {
  // The time stamp is added as unsigned, so the sum wraps without overflow. Two poly VIs that
  // differ only in stamp usually hash apart.
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) + timeStamp_);
}

MgErr TDPolyVIImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // Four bytes for the stamp count only when there is no writer, or when the writer's save table
  // does not yet hold this descriptor.
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 4;
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

int32_t TDPolyVIImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  // Because of the short-circuit &&, the stamps are compared only after the base comparison
  // succeeds.
  return TDImp::IsSameAs(other) && static_cast<TDPolyVIImp const &>(other).timeStamp_ == timeStamp_;
}

TDImpPtr TDPolyVIImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDPolyVIImp(timeStamp_)); }

// After the common members are copied the stamp is copied too, so writable clones keep it. A null
// target is ignored.
void TDPolyVIImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  static_cast<TDPolyVIImp *>(target.get())->SetTimeStamp(timeStamp_);
}

// Shared entries made by check-in keep the stamp the same way.
void TDPolyVIImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  static_cast<TDPolyVIImp *>(target.get())->SetTimeStamp(timeStamp_);
}

// Writes only the stamp, as 32 bits. ConstructTD reads it back in the same order.
MgErr TDPolyVIImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  writer->WriteU32(timeStamp_);
  return writer->GetError();
}

MgErr TDPolyVIImp::ConstructTD(TDDataReader *reader) {
  // The hash is invalidated first because the stamp feeds ComputeHashValue.
  InvalidateHash();
  timeStamp_ = reader->ReadU32();
  return reader->GetError();
}

// The data operations below do not apply to a poly VI. Each reports a serious error and returns a
// neutral value. Inflating returns mgArgErr, while deflating and shrinking return mgNoErr.
int32_t TDPolyVIImp::GetAlignment(ITargetPlatformAlignment *) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "What's the caller doing?");
  return 0;
}

MgErr TDPolyVIImp::InflateDefData(void *, int32_t, int32_t, int32_t) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "InflateDefData makes no sense on a polyVI TD.");
  return mgArgErr;
}

MgErr TDPolyVIImp::DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "DeflateData makes no sense on a polyVI TD.");
  return mgNoErr;
}

MgErr TDPolyVIImp::ShrinkData(void *, void *, int32_t, HandleAllocationInterface const &) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "ShrinkData makes no sense on a polyVI TD.");
  return mgNoErr;
}

uint32_t TDPolyVIImp::FlatDataSize(VXDataWriter *, void const *) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "FlatDataSize makes no sense on a polyVI TD.");
  return 0;
}

// *error is set to mgArgErr, and no bytes are consumed.
int32_t TDPolyVIImp::ReadData(VXDataReader *, void *, int32_t, int32_t *error) const {
  ReportSerious(__FILE__, __LINE__, kIdPolyVI, "ReadData does not handle polyVIs!");
  if (error) *error = mgArgErr;
  return 0;
}

MgErr TDPolyVIImp::CopyData(void const *, void *, int32_t, VXContext const *) const { return BadCopy(*this); }

void TDPolyVIImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = TabbedPrefix(prefix);
  vantrix_internal::DebugLine(extended + "type = poly VI", kIdPrint);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", timeStamp_);
  vantrix_internal::DebugLine(extended + "time stamp = " + hex, kIdPrint);
  TDImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

// The result is kTypesDiffer when the other descriptor is null or not a poly VI. Otherwise it is 1
// when the stamps differ and 0 when they match.
int32_t TDPolyVIImp::CmpTD(TDImp const *other, int32_t, int32_t) const {
  if (!other || !other->IsPolyVI()) return CmpTDResult::kTypesDiffer;
  return static_cast<TDPolyVIImp const *>(other)->timeStamp_ != timeStamp_ ? 1 : 0;
}

// Stamps compare as signed 32-bit values, so 0xFFFFFFFF (-1) sorts before 0. Other kinds fall back
// to the common ordering.
int32_t TDPolyVIImp::CompareForSorting(TDImp const *other) const {
  if (!other || !other->IsPolyVI()) return TDImp::CompareForSorting(other);
  int32_t a = static_cast<int32_t>(timeStamp_);
  int32_t b = static_cast<int32_t>(static_cast<TDPolyVIImp const *>(other)->timeStamp_);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- handles ----------------------------------------------------------------------

#define VANTRIX_DEFINE_POINTER_HANDLES(Kind, Imp)                                                     \
  TDR##Kind::TDR##Kind(unsigned char const *name) : TDR(MakeNamedImp<Imp>(name, true), 1) {}           \
  TDW##Kind::TDW##Kind(unsigned char const *name) : TDW(MakeNamedImp<Imp>(name, false), 1) {}          \
  TDW##Kind TDR##Kind::CheckOut() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); } \
  TDR##Kind TDW##Kind::CheckIn() const { return TDR##Kind(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }    \
  TDW##Kind TDW##Kind::Clone() const { return TDW##Kind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// Each expansion defines the name constructors and CheckOut, CheckIn and Clone for one kind. R
// handles pass true to MakeNamedImp and W handles pass false. A handle without an implementation
// stays empty through each call.
VANTRIX_DEFINE_POINTER_HANDLES(CStr, TDCStrImp)
VANTRIX_DEFINE_POINTER_HANDLES(PStr, TDPStrImp)
VANTRIX_DEFINE_POINTER_HANDLES(Ptr, TDPtrImp)
TDRPtrTo::TDRPtrTo(unsigned char const *name) : TDRSingleContainer(MakeNamedImp<TDPtrToImp>(name, true, TDImpPtr()), 1) {}
// Pointer-to is written out by hand because its handles derive from the single-container handles
// and MakeNamedImp takes an extra null element.
TDWPtrTo::TDWPtrTo(unsigned char const *name) : TDWSingleContainer(MakeNamedImp<TDPtrToImp>(name, false, TDImpPtr()), 1) {}
TDWPtrTo TDRPtrTo::CheckOut() const { return TDWPtrTo(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
TDRPtrTo TDWPtrTo::CheckIn() const { return TDRPtrTo(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWPtrTo TDWPtrTo::Clone() const { return TDWPtrTo(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

namespace {
// The element is set while the implementation is still writable, and it is checked in only
// afterwards when asked. A failed SetEltTD returns a null implementation.
TDImpPtr PtrToOf(TD const &element, unsigned char const *name, bool checkIn) {
  TDImpPtr imp = MakeNamedImp<TDPtrToImp>(name, false, TDImpPtr());
  if (!imp) return imp;
  if (!element.IsNull() && static_cast<TDPtrToImp *>(imp.get())->SetEltTD(element) != mgNoErr) return TDImpPtr();
  return checkIn ? imp->CheckIn() : imp;
}

// A null or empty name leaves the poly VI unnamed. A failed SetNameCStr returns a null
// implementation.
TDImpPtr PolyVI(unsigned char const *name, uint32_t timeStamp, bool checkIn) {
  TDImpPtr imp(new (std::nothrow) TDPolyVIImp(timeStamp));
  if (!imp) return imp;
  if (name && name[0] && imp->SetNameCStr(name) != mgNoErr) return TDImpPtr();
  return checkIn ? imp->CheckIn() : imp;
}
}  // namespace

TDRPtrTo::TDRPtrTo(TDR const &element, unsigned char const *name) : TDRSingleContainer(PtrToOf(element, name, true), 1) {}
TDWPtrTo::TDWPtrTo(TDW const &element, unsigned char const *name)
    : TDWSingleContainer(PtrToOf(element, name, false), 1) {}

// The TDR constructors check the new poly VI in. The TDW ones leave it writable.
TDRPolyVI::TDRPolyVI(uint32_t timeStamp) : TDR(PolyVI(nullptr, timeStamp, true), 1) {}
TDRPolyVI::TDRPolyVI(unsigned char const *name, uint32_t timeStamp) : TDR(PolyVI(name, timeStamp, true), 1) {}
TDWPolyVI::TDWPolyVI(uint32_t timeStamp) : TDW(PolyVI(nullptr, timeStamp, false), 1) {}
TDWPolyVI::TDWPolyVI(unsigned char const *name, uint32_t timeStamp) : TDW(PolyVI(name, timeStamp, false), 1) {}
TDWPolyVI TDRPolyVI::CheckOut() const { return TDWPolyVI(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
TDRPolyVI TDWPolyVI::CheckIn() const { return TDRPolyVI(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWPolyVI TDWPolyVI::Clone() const { return TDWPolyVI(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
// A handle with no implementation reports 0, the same as a stamp of 0.
uint32_t TDRPolyVI::GetTimeStamp() const {
  return imp_ ? static_cast<TDPolyVIImp const *>(imp_.get())->GetTimeStamp() : 0;
}
uint32_t TDWPolyVI::GetTimeStamp() const {
  return imp_ ? static_cast<TDPolyVIImp const *>(imp_.get())->GetTimeStamp() : 0;
}
// The change is made on the shared implementation even through a const handle. Nothing happens
// when the handle is empty.
void TDWPolyVI::SetTimeStamp(uint32_t timeStamp) const {
  if (imp_) static_cast<TDPolyVIImp *>(imp_.get())->SetTimeStamp(timeStamp);
}

// ---- shared descriptor and factories ------------------------------------------------

namespace {
// Holds the shared pointer-to descriptor that GetPtrToTD returns.
GlobalTypeEntry gPtrToEntry;

// For reading, a fresh empty implementation is made, and the reader, code and error arguments are
// not used. nothrow new may yield null.
template <class Imp>
class SimpleFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) Imp);
  }
};

class PtrToFactory : public SimpleFactory<TDPtrToImp> {
 public:
  // Unflattening a pointer-to goes through the shared descriptor's implementation rather than a
  // new one.
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetPtrToTD().GetImp(); }
};
}  // namespace

TDR const &GetPtrToTD() {
  // The lambda supplies a default, unnamed pointer-to descriptor, and gPtrToEntry holds the
  // result.
  return TDSharedType(gPtrToEntry, [] { return TDRPtrTo(); });
}

// The factories are function-local statics, so the addresses handed to RegisterTypeFactory remain
// valid. A repeated call registers the same objects again.
void RegisterPointerTypeFactories() {
  static SimpleFactory<TDCStrImp> cstr;
  static SimpleFactory<TDPStrImp> pstr;
  static SimpleFactory<TDPtrImp> ptr;
  static PtrToFactory ptrTo;
  static SimpleFactory<TDPolyVIImp> polyVI;
  RegisterTypeFactory(TDCode::kCStr, &cstr);
  RegisterTypeFactory(TDCode::kPStr, &pstr);
  RegisterTypeFactory(TDCode::kPtr, &ptr);
  RegisterTypeFactory(TDCode::kPtrTo, &ptrTo);
  RegisterTypeFactory(TDCode::kPolyVI, &polyVI);
}
