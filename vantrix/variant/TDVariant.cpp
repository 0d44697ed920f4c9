// The variant descriptor.
#include "vantrix/variant/TDVariant.h"

#include <cstring>
#include <new>
#include <string>

#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/variant/VxVariant.h"
#include "vantrix/variant/VxVariantFlat.h"

namespace {

// Every line PrintDebugStr writes carries this debug line id.
constexpr uint32_t kIdPrint = 0x56570001u;
// This is the size of one datum in streams older than kVariantDataFlattened. WriteData writes four
// zero 32-bit words, and ReadData skips this many bytes when the host has no reader.
constexpr int32_t kOldVariantBytes = 16;

// Each datum is a pointer-sized slot holding a VxVariant pointer. memcpy reads and writes the slot
// without needing it to be aligned for a pointer.
VxVariant *Held(void const *datum) {
  VxVariant *v;
  std::memcpy(&v, datum, sizeof v);
  return v;
}
void Store(void *datum, VxVariant *v) { std::memcpy(datum, &v, sizeof v); }
// Slots are packed at sizeof(VxVariant *) strides, so element i starts i pointer sizes past data.
void *DatumAt(void *data, int32_t i) { return static_cast<uint8_t *>(data) + sizeof(VxVariant *) * static_cast<size_t>(i); }

// Without a buffer both offsets read 0, so ReadData and WriteData then report 0 bytes.
uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

// Context pointers enter hashes and orders by their low 32 bits.
uint32_t ContextWord(VXContext const *context) {
  // The cast keeps only the low 32 bits. Two contexts that differ only above them hash and sort
  // alike.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
}

}  // namespace

// Adds the context word to the base hash with unsigned wraparound, so the context takes part in
// the hash.
int32_t TDVXVariantImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) + ContextWord(context_));
}

// Apart from identity, the base comparison and equal context pointers must both hold. The cast is
// reached only after the base comparison succeeds.
int32_t TDVXVariantImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  return TDImp::IsSameAs(other) && static_cast<TDVXVariantImp const &>(other).context_ == context_;
}

TDImpPtr TDVXVariantImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDVXVariantImp); }

// The context is copied onto clones and onto checked-in targets alike, so it survives CheckOut and
// CheckIn. A null target is left alone.
void TDVXVariantImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  target->SetContext(context_);
}

void TDVXVariantImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  target->SetContext(context_);
}

// The context comes from the reader, or is null without one. It is set even when the base
// construction fails, and the base error is still returned.
MgErr TDVXVariantImp::ConstructTD(TDDataReader *reader) {
  MgErr err = TDImp::ConstructTD(reader);
  SetContext(reader ? reader->GetContext() : nullptr);
  return err;
}

MgErr TDVXVariantImp::VerifyData(void const *data, VXContext const *context) const {
  // The check's findings are its own messages; the descriptor answers 0 either way.
  if (data) (void)VxVariantSanityCheck(Held(data), context);
  return mgNoErr;
}

// One datum is a single pointer, sized for the target platform.
int32_t TDVXVariantImp::DataSizeCore(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

// With keep set the slot is left as it is. Otherwise the slot is set to null without destroying
// any variant it held.
MgErr TDVXVariantImp::InflateDefData(void *data, int32_t keep, int32_t, int32_t) const {
  if (!data) return mgNoErr;
  if (keep) return mgNoErr;
  Store(data, nullptr);
  return mgNoErr;
}

// Returns the count VxVariantDeflate reports, after destroying the variant and nulling the slot.
// Only the slot at data is handled. A null, past-end or empty slot gives 0.
MgErr TDVXVariantImp::DeflateData(void *data, void *end, int32_t, HandleAllocationInterface const &) const {
  if (!data || data >= end) return 0;
  VxVariant *v = Held(data);
  if (!v) return 0;
  int32_t released = VxVariantDeflate(v);
  VxVariantDestroy(v);
  Store(data, nullptr);
  return released;
}

// Unless keep is set, the held variant is destroyed and the slot cleared. The size returned is
// read before destruction, because the variant is gone afterwards.
MgErr TDVXVariantImp::ShrinkData(void *data, void *, int32_t keep, HandleAllocationInterface const &) const {
  if (keep || !data) return 0;
  VxVariant *v = Held(data);
  if (!v) return 0;
  int32_t size = VxVariantGetSize(v);
  VxVariantDestroy(v);
  Store(data, nullptr);
  return size;
}

// Old streams always count 16 bytes and a null datum counts 8. Otherwise the variant reports its
// own flattened size for this writer.
uint32_t TDVXVariantImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  if (writer && writer->GetVersion() < StreamVersion::kVariantDataFlattened) return kOldVariantBytes;
  if (!data) return 8;
  return VxVariantGetFlattenedSizeForWriter(Held(data), writer);
}

// Writes count slots back to back and stops at the first writer error. The return value is how
// much the writer's buffer grew.
int32_t TDVXVariantImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  int32_t local = 0;
  if (!error) error = &local;
  uint32_t before = OutputOffset(writer);
  bool old = writer->GetVersion() < StreamVersion::kVariantDataFlattened;
  for (int32_t i = 0; i < count && *error == 0; ++i) {
    if (old) {
      for (int k = 0; k < 4; ++k) writer->WriteI32(0);
    } else {
      // With a null data pointer, every element is flattened as a null variant.
      VxVariantFlatten(data ? Held(DatumAt(const_cast<void *>(data), i)) : nullptr, writer);
    }
    *error = writer->GetError();
  }
  *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

// Mirrors WriteData: old-format data are consumed and leave each slot empty, while new-format data
// are unflattened into the slot. The result is the number of bytes consumed.
int32_t TDVXVariantImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  int32_t local = 0;
  if (!error) error = &local;
  uint32_t before = InputOffset(reader);
  bool old = reader->GetVersion() < StreamVersion::kVariantDataFlattened;
  for (int32_t i = 0; i < count && *error == 0; ++i) {
    void *datum = data ? DatumAt(data, i) : nullptr;
    if (old) {
      // The host's reader consumes the old datum; without one its bytes are
      // stepped over. Either way the variant is empty.
      if (VXOleVariantUnFlattenDataProc proc = GetOleVariantUnFlattenDataProc()) {
        *error = proc(reader, nullptr);
        // An error from the host reader stops the loop before this slot is cleared.
        if (*error != 0) break;
      } else {
        reader->Skip(kOldVariantBytes);
        *error = reader->GetError();
      }
      // An old datum never carries a value, so any variant already in the slot is destroyed.
      if (datum) {
        VxVariantDestroy(Held(datum));
        Store(datum, nullptr);
      }
      continue;
    }
    VxVariant *v = datum ? Held(datum) : nullptr;
    *error = VxVariantUnFlatten(reader, datum ? &v : nullptr, 0);
    // The pointer VxVariantUnFlatten leaves in v is stored back even when it reports an error.
    if (datum) Store(datum, v);
  }
  return static_cast<int32_t>(InputOffset(reader) - before);
}

// Copies with the context when one is given, else plainly. The destination's current pointer goes
// in, and whatever comes back is stored, error or not.
MgErr TDVXVariantImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const {
  if (!source || !destination) return mgNoErr;
  VxVariant *to = Held(destination);
  MgErr err = context ? VxVariantCopyWithContext(Held(source), &to, context, flags) : VxVariantCopy(Held(source), &to);
  Store(destination, to);
  return err;
}

// A null source descriptor or a variant source returns false and is not handled here. Anything
// else is converted under this descriptor's context, with flags passed once without bits 0x60 and
// once in full. It returns true even when the conversion fails, and the error goes to *error.
bool TDVXVariantImp::CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source, void *destination,
                                                 int32_t flags, int32_t *error) const {
  if (!sourceTD || sourceTD->IsVxVariant()) return false;
  VxVariant *to = destination ? Held(destination) : nullptr;
  MgErr err = ConvertGDataToVxVariantEx(const_cast<void *>(source), TDR(TDImpPtr(const_cast<TDImp *>(sourceTD)), 1),
                                        destination ? &to : nullptr, flags & ~0x60, flags, context_);
  if (destination) Store(destination, to);
  if (error) *error = err;
  return true;
}

// A variant destination is copied under the destination descriptor's context, not this one's. Any
// other destination is filled by ConvertVxVariantToGData, and a null destination descriptor gives
// mgArgErr.
MgErr TDVXVariantImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                          int32_t flags) const {
  if (!destinationTD) return mgArgErr;
  VxVariant *from = source ? Held(source) : nullptr;
  if (destinationTD->IsVxVariant()) {
    if (!destination) return mgNoErr;
    VxVariant *to = Held(destination);
    VXContext const *context = destinationTD->GetContext();
    MgErr err = context ? VxVariantCopyWithContext(from, &to, context, flags) : VxVariantCopy(from, &to);
    Store(destination, to);
    return err;
  }
  return ConvertVxVariantToGData(from, destination, TDR(TDImpPtr(const_cast<TDImp *>(destinationTD)), 1), flags);
}

// Unlike InflateDefData, this destroys the held variant before leaving a null pointer.
MgErr TDVXVariantImp::ResetToDefaultData(void *data) const {
  if (!data) return mgNoErr;
  VxVariantDestroy(Held(data));
  Store(data, nullptr);
  return mgNoErr;
}

// Prints the type line and the context pointer under the tabbed prefix, then the base fields under
// that same extended prefix.
void TDVXVariantImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  vantrix_internal::DebugLine(extended + "type = VX variant", kIdPrint);
  char context[32];
  std::snprintf(context, sizeof context, "%p", static_cast<void const *>(context_));
  vantrix_internal::DebugLine(extended + "\tcontext = " + context, kIdPrint);
  TDImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

// Any variant matches with 0, whatever its context. Anything else gives 0x10 when flag 0x2000 is
// set, else 0x100.
int32_t TDVXVariantImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (other && other->IsVxVariant()) return 0;
  return (flags & 0x2000) ? 0x10 : 0x100;
}

// Acts only when flag 0x4000 is set or TDCoercingFromVxVariant is on. A variant then adds nothing,
// while anything else adds 0x80010 under flag 0x2000 or 0x100 otherwise.
bool TDVXVariantImp::CmpTDOverride(TDImp const *other, int32_t flags, int32_t &result) const {
  if (!(flags & 0x4000) && !TDCoercingFromVxVariant()) return false;
  if (other && other->IsVxVariant()) return true;
  result += (flags & 0x2000) ? 0x80010 : 0x100;
  return true;
}

// Ties in the base order are broken by the low context words. A non-variant counts as having a
// null context.
int32_t TDVXVariantImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDImp::CompareForSorting(other)) return r;
  VXContext const *theirs = other && other->IsVxVariant() ? other->GetContext() : nullptr;
  uint32_t a = ContextWord(context_), b = ContextWord(theirs);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The hash includes the context, so any stored hash is invalidated whenever the context changes.
void TDVXVariantImp::SetContext(VXContext const *context) {
  context_ = context;
  InvalidateHash();
}

// ---- handles, shared descriptor, factory --------------------------------------------------

TDRVXVariant::TDRVXVariant(unsigned char const *name, VXContext const *context)
    : TDR(vantrix_internal::MakeNamedImp<TDVXVariantImp>(name, false), 1) {
  // The context is set before CheckIn, so the shared implementation that comes back carries it. A
  // failed MakeNamedImp leaves the handle null.
  if (imp_) {
    imp_->SetContext(context);
    imp_ = imp_->CheckIn();
  }
}
TDWVXVariant::TDWVXVariant(unsigned char const *name, VXContext const *context)
    : TDW(vantrix_internal::MakeNamedImp<TDVXVariantImp>(name, false), 1) {
  // The writable handle is not checked in, so it stays editable.
  if (imp_) imp_->SetContext(context);
}
// CheckOut and Clone both produce an editable copy through CloneOrCheckOut, and a null handle
// stays null.
TDWVXVariant TDRVXVariant::CheckOut() const { return TDWVXVariant(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
TDRVXVariant TDWVXVariant::CheckIn() const { return TDRVXVariant(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWVXVariant TDWVXVariant::Clone() const { return TDWVXVariant(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

namespace {
// TDSharedType keeps the shared variant descriptor in this entry.
GlobalTypeEntry gVariantEntry;

class TDVXVariantFactory : public TDTypeFactory {
 public:
  // Reading starts from a fresh implementation that ConstructTD fills with the reader's context.
  // The unflatten handler is the shared descriptor's implementation.
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    return TDImpPtr(new (std::nothrow) TDVXVariantImp);
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetVxVariantTD().GetImp(); }
};
}  // namespace

// Returns the descriptor held in gVariantEntry, which TDSharedType builds with the lambda.
TDR const &GetVxVariantTD() {
  return TDSharedType(gVariantEntry, [] { return TDRVXVariant(); });
}

// The factory is a function-local static, so every call registers the same object for
// TDCode::kVxVariant.
void RegisterVariantTypeFactory() {
  static TDVXVariantFactory factory;
  RegisterTypeFactory(TDCode::kVxVariant, &factory);
}
