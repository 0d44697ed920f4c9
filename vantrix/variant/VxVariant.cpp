// The variant value object, its stream record and conversions.
#include "vantrix/variant/VxVariant.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/data/TDUtilityCompare.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

// Each report kind has its own id, handed to DebugReportAt by Report below.
constexpr uint32_t kIdInsane = 0x56560001u;
constexpr uint32_t kIdAbort = 0x56560002u;
constexpr uint32_t kIdMessage = 0x56560003u;
constexpr uint32_t kIdUnknown = 0x56560004u;
// Counted as the fixed cost of one variant by DeflateData, GetCompleteDataSize and GetSize, before
// anything its block or attributes add.
constexpr int32_t kFixedVariantBytes = 25;

// All reports of this file go out under the "VxVariant" tag, with the caller's level cast to the
// debug output level.
void Report(int32_t level, uint32_t id, std::string const &text) {
  DebugReportAt("VxVariant", 0, "", static_cast<_DebugOutputLevel>(level), id, text.c_str());
}

// AsTDR wraps the same descriptor as a read-only reference marked valid; TypeOrVoid swaps a null
// type for the void descriptor, so callers never pass a null TDR on.
TDR AsTDR(TD const &td) { return TDR(td.GetImp(), 1); }
TDR TypeOrVoid(TD const &td) { return td.IsNull() ? GetVoidTD() : AsTDR(td); }

// A null descriptor counts as 0 bytes; sizes are taken with no target platform, that is, for the
// host layout.
int32_t DataSize(TD const &td) { return td.GetImpRaw() ? td.GetImpRaw()->DataSizeCore(nullptr) : 0; }

// Exchanges rather than copies, so the in-place moves (swapIn, swapOut) hand the other side the
// bytes they displaced, and each value keeps exactly one owner.
void SwapBytes(void *a, void *b, int32_t n) {
  auto *x = static_cast<uint8_t *>(a);
  auto *y = static_cast<uint8_t *>(b);
  for (int32_t i = 0; i < n; ++i) std::swap(x[i], y[i]);
}

// Releases what the value in the block owns through its type's DeflateData, then frees the block
// itself. A size of 0 or less still passes an end one byte past the start. A null block does
// nothing; a null type frees the bare block.
void DeflateBlock(TD const &type, void *block) {
  if (!block) return;
  if (TDImp const *imp = type.GetImpRaw()) {
    NormalHandleAllocationInterface allocation;
    int32_t size = imp->DataSizeCore(nullptr);
    (void)imp->DeflateData(block, static_cast<uint8_t *>(block) + (size > 0 ? size : 1), 1, allocation);  // releasing only
  }
  DSDisposePtr(static_cast<UPtr>(block));
}

// The variant a datum of the variant type holds.
VxVariant *VxHeld(void const *datum) {
  // Read with memcpy so the datum needs no pointer alignment.
  VxVariant *v;
  std::memcpy(&v, datum, sizeof v);
  return v;
}

// Shared empty variant used wherever a null VxVariant pointer is read, so null and empty behave
// alike in comparing, reading and flattening.
VxVariant const &EmptyVariant() {
  static VxVariant const empty;
  return empty;
}

// Null pointers compare as the empty variant.
int32_t CommonCompare(VxVariant const *a, VxVariant const *b) {
  return VxVariant::Compare(a ? *a : EmptyVariant(), b ? *b : EmptyVariant(), false, 0, 1);
}

// Per-thread depth of VxVariantUnFlatten calls, so nested records in one stream can be capped at
// kMaxVariantNesting.
thread_local int32_t tNesting = 0;

// Host hooks, set by the setters at the end of the file; null means no hook. Relaxed atomics are
// enough because each is a single pointer read on its own.
std::atomic<VxVariantPrintProc> gPrintProc{nullptr};
std::atomic<VxVariantUnresolvedCheckProc> gUnresolvedCheckProc{nullptr};

// Option of a reader that asks the host to check each variant's type.
constexpr int32_t kReaderCheckUnresolved = 0x2;

}  // namespace

// ---- construction --------------------------------------------------------------------

VxVariant::VxVariant() : type_(GetVoidTD()) {}

// Starts void and copies as untrusted; a failed copy throws the int 1, since a constructor has no
// other way to report it.
VxVariant::VxVariant(VxVariant const &source) : type_(GetVoidTD()) {
  if (SetContents(source, 0, nullptr, 0) != mgNoErr) throw 1;
}

// Attributes go first, then the map, then the block, which is released through the type it was
// built for.
VxVariant::~VxVariant() {
  // Trusted: the attributes go whatever it answers, and an insane variant is reported inside.
  if (attributes_ && !attributes_->empty()) static_cast<void>(DeleteAllAttributes(1));
  delete attributes_;
  attributes_ = nullptr;
  if (data_) DeflateBlock(type_, data_);
  data_ = nullptr;
}

// An insane target is reported and refused by throwing; a sane one copies with the sanity check
// skipped, as it was just done.
VxVariant &VxVariant::operator=(VxVariant const &source) {
  if (!IsSane()) {
    static_cast<void>(Insane());  // its report is wanted; the throw is the failure
    throw 1;
  }
  if (SetContents(source, 1, nullptr, 0) != mgNoErr) throw 1;
  return *this;
}

bool VxVariant::operator<(VxVariant const &other) const { return Compare(*this, other, false, 0, 1) < 0; }

// nothrow new answers null when memory runs out; the catch covers a throw from inside the
// constructor.
VxVariant *VxVariant::Create() {
  try {
    return new (std::nothrow) VxVariant;
  } catch (...) {
    return nullptr;
  }
}


// Reports and answers mgArgErr, so callers can write return Insane().
MgErr VxVariant::Insane() const {
  Report(kDebugSerious, kIdInsane, "Insane VxVariant");
  return mgArgErr;
}

// Only reports, at the fatal level; it does not stop execution itself.
void VxVariant::MustNotBeInsane() const {
  if (!IsSane()) Report(kDebugFatal, kIdAbort, "Insane VxVariant_ must abort");
}

// Takes the type explicitly because callers may already have moved type_ on when the old block is
// released.
void VxVariant::FreeBlock(TD const &type) {
  DeflateBlock(type, data_);
  data_ = nullptr;
}

// ---- contents ------------------------------------------------------------------------

MgErr VxVariant::SetContents(void *data, TDR const &type, int32_t keepAttributes, int32_t trusted, int32_t swapIn,
                             int32_t lenient, int32_t copyFlags, VXContext const *context) {
  // Kept before anything changes type_, because the current block belongs to this type and must be
  // released or compared through it.
  TD oldType = type_;
  if (!trusted && !IsSane()) return Insane();
  if (type.IsNull()) {
    Report(kDebugSerious, kIdMessage, "VxVariant::SetContents - no srcDataTDR");
    return mgArgErr;
  }
  // Trusted: the attributes go whatever it answers, and an insane variant is reported inside.
  if (!keepAttributes && attributes_ && !attributes_->empty()) static_cast<void>(DeleteAllAttributes(1));
  TDR newType = type;
  bool converting = false;
  TDTypeCode code = type.GetTypeCode();
  // A substring value is held as a whole string of the same name; converting makes the copy go
  // through CopyDataConvert from the source type instead of a plain copy.
  if (code == TDCode::kSubString) {
    newType = GetStringTD();
    if (type.HasName()) {
      std::string name;
      // type is not null and out is given: nothing here fails.
      static_cast<void>(type.GetName(&name));
      newType = TDRString(reinterpret_cast<unsigned char const *>(name.c_str()), TDStringLen::kVariable);
    }
    converting = true;
  } else if (code == TDCode::kSubArray) {
    // A view of array elements is held as an array of its own elements.
    newType = TDRSubArray(type.GetImp(), 1).ConvertToArray();
    converting = true;
  }
  // Either conversion may fail and leave a null type; that is answered as out of memory.
  if (newType.IsNull()) return mFullErr;
  // A type bound to another context is rebound to the caller's (bit 0x40
  // of the copy flags ignores the context).
  if (copyFlags & 0x40) {
    context = nullptr;
  } else if (context && !newType.ContextMatchesRecursive(context)) {
    // The rebound type is built on a writable copy and checked back in; if checking in fails, the
    // unbound type is kept.
    TDW rebound = newType.CheckOut();
    rebound.SetContextRecursive(context);
    TDR shared = rebound.CheckIn();
    if (!shared.IsNull()) newType = shared;
  }
  MgErr err = mgNoErr;
  // A void type holds no data: the block is freed and data is ignored.
  if (newType.IsVoid()) {
    FreeBlock(oldType);
    type_ = newType;
    MustNotBeInsane();
    return mgNoErr;
  }
  TDImp const *imp = newType.GetImpRaw();
  // -1 when there is no block or no old type, which forces a fresh block below. lenient widens the
  // differences tolerated in the comparison result from 0x1 to 0x11.
  int32_t c = data_ && !oldType.IsNull() ? oldType.CmpTD(newType, 0x2000) : -1;
  int32_t allowed = lenient ? 0x11 : 0x1;
  // The block is kept only when the new type's value fits it.
  if (data_ && c >= 0 && (c & ~allowed) == 0 && imp->DataSizeCore(nullptr) <= DataSize(oldType)) {
    // With no source data, the reused block just gets the new type's default value.
    if (!data) {
      err = imp->ResetToDefaultData(data_);
    } else if (converting || ((c & 0x10) && lenient)) {
      err = type.GetImpRaw()->CopyDataConvert(newType.GetImpRaw(), data, data_, copyFlags);
    } else if (swapIn) {
      SwapBytes(data, data_, imp->DataSizeCore(nullptr));
    } else {
      err = imp->CopyData(data, data_, copyFlags, context);
    }
    // The reused block may hold a partial value, so it is freed and the variant is left void
    // rather than half set.
    if (err != mgNoErr) {
      FreeBlock(oldType);
      type_ = GetVoidTD();
      return err;
    }
    type_ = newType;
    MustNotBeInsane();
    return mgNoErr;
  }
  FreeBlock(oldType);
  // type_ is void before the new block exists, so any failure below leaves an empty variant with
  // no block.
  type_ = GetVoidTD();
  // The block is sized for whichever of the source type and the new type needs more.
  int32_t size = std::max(DataSize(type), imp->DataSizeCore(nullptr));
  void *block = nullptr;
  // A zero size leaves the block null and skips inflating and copying.
  if (size > 0) {
    block = DSNewPClr(static_cast<uint32_t>(size));
    if (!block) return mFullErr;
  }
  // The new type's default value is built first, so the copy lands on a well-formed datum.
  err = block ? imp->InflateDefData(block, 0, 1, copyFlags) : mgNoErr;
  if (err == mgNoErr && data && block) {
    if (converting) {
      err = type.GetImpRaw()->CopyDataConvert(newType.GetImpRaw(), data, block, copyFlags);
    } else if (swapIn) {
      SwapBytes(data, block, imp->DataSizeCore(nullptr));
    } else {
      err = imp->CopyData(data, block, copyFlags, context);
    }
  }
  // The partly built block goes through the new type, which built it; the variant stays void.
  if (err != mgNoErr) {
    DeflateBlock(newType, block);
    return err;
  }
  // data_ and type_ change together only on success.
  data_ = block;
  type_ = newType;
  MustNotBeInsane();
  return mgNoErr;
}

// Copies another variant's data and attributes. A copy from itself is a no-op; the inner call is
// trusted because sanity was checked or waived here.
MgErr VxVariant::SetContents(VxVariant const &source, int32_t trusted, VXContext const *context, int32_t copyFlags) {
  if (!trusted && !IsSane()) return Insane();
  if (&source == this) return mgNoErr;
  MgErr err = SetContents(source.data_, TypeOrVoid(source.type_), 0, 1, 0, 0, copyFlags, context);
  // The inner call has already dropped this variant's attributes; each source value is then copied
  // deeply with the same context and flags.
  if (err == mgNoErr && source.attributes_ && !source.attributes_->empty()) {
    // Trusted: the attributes go whatever it answers, and an insane variant is reported inside.
    static_cast<void>(DeleteAllAttributes(1));
    try {
      attributes_ = new VxVariantAttrMap;
      for (auto const &[name, value] : *source.attributes_) {
        VxVariant *copy = nullptr;
        // After the first failure the remaining names are still entered with null values, and the
        // whole variant is emptied below.
        if (err == mgNoErr) err = VxVariantCopyWithContext(value, &copy, context, copyFlags);
        if (err != mgNoErr && copy) {
          VxVariantDestroy(copy);
          copy = nullptr;
        }
        (*attributes_)[name] = copy;
      }
    } catch (...) {
      err = mFullErr;
    }
  }
  // On any failure the variant ends up with neither data nor attributes.
  if (err != mgNoErr) {
    // The first failure is the answer: emptying the variant is best effort.
    static_cast<void>(SetContents(nullptr, GetVoidTD(), 1, 1, 0, 0, 0, nullptr));
    static_cast<void>(DeleteAllAttributes(1));
  }
  return err;
}

// Swaps the caller's datum into the variant: the caller gets back the bytes displaced, either the
// old value of a reused block or a freshly built default.
MgErr VxVariant::SetContentsInplace(void *data, TDR const &type, int32_t keepAttributes, int32_t trusted) {
  return SetContents(data, type, keepAttributes, trusted, 1, 0, 0, nullptr);
}

// Empties only the data; attributes are kept.
MgErr VxVariant::SetToEmpty(int32_t trusted) { return SetContents(nullptr, GetVoidTD(), 1, trusted, 0, 0, 0, nullptr); }

// Reads the value into destination as destinationType. A null destination only asks whether the
// value could be read.
MgErr VxVariant::GetContents(void *destination, TDR const &destinationType, int32_t trusted, int32_t swapOut,
                             int32_t copyFlags) const {
  if (!trusted && !IsSane()) return Insane();
  if (destinationType.IsNull()) {
    Report(kDebugSerious, kIdMessage, "VxVariant::GetContents - no td");
    return mgArgErr;
  }
  TDR own = TypeOrVoid(type_);
  // When the result has bit 0x40 set, the class data of the held value refines the comparison
  // before a case is chosen.
  int32_t c = destinationType.CmpTD(own, 0x6000);
  if (c & 0x40) {
    TDImp *found = nullptr;
    c = own.GetImpRaw()->CompareClassData(c, data_, destinationType.GetImpRaw(), &found);
  }
  TDImp const *dst = destinationType.GetImpRaw();
  // 0 or 1 means the types match: a plain copy, or with swapOut an exchange of the destination
  // type's size, which leaves the variant's block holding the destination's old bytes.
  if (c == 0 || c == 1) {
    if (!destination) return mgNoErr;
    if (swapOut) {
      if (data_) SwapBytes(data_, destination, dst->DataSizeCore(nullptr));
      return mgNoErr;
    }
    return dst->CopyData(data_, destination, copyFlags, nullptr);
  }
  // Differences only in the bits below 0x40 are bridged by converting from the variant's own type.
  if ((c & 0x7FC0) == 0) {
    if (!destination) return mgNoErr;
    return own.GetImpRaw()->CopyDataConvert(destinationType.GetImpRaw(), data_, destination, copyFlags);
  }
  // A variant that holds another variant is read through that inner one, untrusted and without
  // swapping; a null inner pointer reads as empty.
  if (own.IsVxVariant() && data_) {
    VxVariant const *nested = VxHeld(data_);
    return (nested ? *nested : EmptyVariant()).GetContents(destination, destinationType, 0, 0, copyFlags);
  }
  // Any other mismatch answers 91.
  return 91;
}

MgErr VxVariant::GetContentsInplace(void *destination, TDR const &destinationType, int32_t trusted) {
  return GetContents(destination, destinationType, trusted, 1, 0);
}

// Tears the variant down and answers a byte count: kFixedVariantBytes plus what the type's
// DeflateData answers for the block plus, for each attribute, what the variant descriptor answers
// for it. The type becomes null, not void.
int32_t VxVariant::DeflateData() {
  int32_t released = kFixedVariantBytes;
  if (!type_.IsNull()) {
    if (data_) {
      NormalHandleAllocationInterface allocation;
      int32_t size = DataSize(type_);
      released += type_.GetImpRaw()->DeflateData(data_, static_cast<uint8_t *>(data_) + (size > 0 ? size : 1), 1,
                                                 allocation);
      DSDisposePtr(static_cast<UPtr>(data_));
      data_ = nullptr;
    }
    type_ = GNullTD();
  }
  if (attributes_) {
    NormalHandleAllocationInterface allocation;
    TDImp const *variantImp = GetVxVariantTD().GetImpRaw();
    for (auto &entry : *attributes_) {
      if (!entry.second) continue;
      VxVariant *value = entry.second;
      // Each value is released through the variant descriptor on a local pointer, and the entry is
      // cleared, so deleting the map touches no value twice.
      released += variantImp->DeflateData(&value, &value + 1, 1, allocation);
      entry.second = nullptr;
    }
    delete attributes_;
    attributes_ = nullptr;
  }
  return released;
}

// The block itself is not looked at: a null or void type with no attributes counts as empty.
int32_t VxVariant::IsEmpty() const {
  return (type_.IsNull() || type_.IsVoid()) && (!attributes_ || attributes_->empty()) ? 1 : 0;
}

// Answers the first error found, own data first, then each attribute value in map order,
// recursively.
MgErr VxVariant::SanityCheck(VXContext const *context) const {
  if (TDImp const *imp = type_.GetImpRaw())
    if (MgErr err = imp->VerifyData(data_, context)) return err;
  if (attributes_)
    for (auto const &entry : *attributes_)
      if (entry.second)
        if (MgErr err = entry.second->SanityCheck(context)) return err;
  return mgNoErr;
}

// The count includes this variant. For example, with no host hook and one attribute whose name has
// capacity 15 and whose value is empty: count 2, bytes 25 + 24 + 15 + 25 = 89.
void VxVariant::GetCompleteDataSize(uint32_t *count, uint32_t *bytes) const {
  uint32_t n = 1, b = kFixedVariantBytes;
  // What the block owns beyond its fixed size only the host knows.
  if (data_ && !type_.IsNull())
    if (VXCompleteDataSizeProc proc = GetCompleteDataSizeProc()) {
      uint32_t subCount = 0, subBytes = 0;
      proc(data_, DataSize(type_), AsTDR(type_), &subCount, &subBytes);
      // The hook's count replaces the default 1 rather than adding to it, plus this variant.
      n = subCount + 1;
      b += subBytes;
    }
  if (attributes_) {
    for (auto const &[name, value] : *attributes_) {
      b += 24u + static_cast<uint32_t>(name.capacity());
      if (value) {
        uint32_t subCount = 0, subBytes = 0;
        value->GetCompleteDataSize(&subCount, &subBytes);
        n += subCount;
        b += subBytes;
      }
    }
  }
  if (count) *count = n;
  if (bytes) *bytes = b;
}

// Visits the variant's own data if it has a block, then each attribute's items depth first,
// stopping on the first kVXVStop. The answer is the last visit's, or kVXVNoData when nothing was
// visited.
VXVSelector VxVariant::VisitItems(IVxVariantVisitor *visitor) {
  if (!visitor) {
    Report(kDebugSerious, kIdMessage, "No visitor?");
    return kVXVStop;
  }
  VXVSelector result = kVXVNoData;
  if (data_) {
    result = visitor->Visit(type_, data_);
    if (result == kVXVStop) return result;
  }
  if (attributes_) {
    for (auto const &entry : *attributes_) {
      if (!entry.second) continue;
      result = entry.second->VisitItems(visitor);
      if (result == kVXVStop) return result;
    }
  }
  return result;
}

// ---- comparison and hashing ----------------------------------------------------------------

int32_t VxVariant::Compare(VxVariant const &a, VxVariant const &b, bool ignoreTypedef, int32_t flags1,
                           int32_t flags2) {
  // Answers -1, 0 or 1 for a strict order. A null type sorts after any type; types that differ are
  // ordered by CompareForSorting, and if that ties, the attributes decide.
  bool ta = !a.type_.IsNull(), tb = !b.type_.IsNull();
  if (!ta && tb) return 1;
  if (ta && !tb) return -1;
  if (ta && tb) {
    if (a.type_.CmpTD(b.type_, ignoreTypedef ? 8 : 0) != 0) {
      if (int32_t r = a.type_.CompareForSorting(b.type_)) return r < 0 ? -1 : 1;
    } else if (a.data_ && b.data_) {
      if (int32_t r = CompareDataTDR(AsTDR(a.type_), a.data_, b.data_, flags1, flags2)) return r;
    } else if (a.data_) {
      return -1;
    } else if (b.data_) {
      return 1;
    }
  }
  // Then attributes: none sorts first, fewer before more, then names pairwise in map order, and
  // only if every name matches, the values.
  int32_t na = a.GetAttributeCount(), nb = b.GetAttributeCount();
  if (na == 0 && nb == 0) return 0;
  if (na == 0) return -1;
  if (nb == 0) return 1;
  if (na != nb) return na < nb ? -1 : 1;
  // Both maps have the same size here, so y stays in range.
  for (auto x = a.attributes_->begin(), y = b.attributes_->begin(); x != a.attributes_->end(); ++x, ++y) {
    int32_t r = x->first.compare(y->first);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  for (auto x = a.attributes_->begin(), y = b.attributes_->begin(); x != a.attributes_->end(); ++x, ++y)
    if (int32_t r = CommonCompare(x->second, y->second)) return r;
  return 0;
}

// Arrays, void types and missing blocks add nothing from the data. Attribute hashes fold in by
// doubling and xor in map order.
uint32_t VxVariant::ComputeHashValue() const {
  uint32_t h = 0;
  if (data_ && !type_.IsNull() && !type_.IsVoid() && !type_.IsArray()) {
    auto const *bytes = static_cast<uint8_t const *>(data_);
    if (type_.IsBool()) {
      h = bytes[0];
    } else if (type_.IsStringOnly()) {
      LStrHandle s = nullptr;
      std::memcpy(&s, data_, sizeof s);
      if (s && *s)
        for (int32_t i = 0; i < (*s)->cnt; ++i) h = (h * 2u) ^ (*s)->str[i];
    } else {
      int32_t code = type_.GetTypeCode() & 0xFF;
      // Codes 1 to 30 lose bit 0x10, so 23 and 7 both hash as 7.
      int32_t base = code >= 1 && code <= 30 ? (code & ~0x10) : code;
      uint32_t w0 = 0, w1 = 0;
      if (base == 7 || base == 3) {
        std::memcpy(&w0, bytes, 4);
        h = w0;
      } else if (code == 10 || code == 26) {
        std::memcpy(&w0, bytes, 4);
        std::memcpy(&w1, bytes + 4, 4);
        h = w1 ^ w0;
      } else {
        // Other codes report and contribute 0.
        Report(kDebugLevel0, kIdUnknown, "Unknown data type - typecode = " + std::to_string(code));
      }
    }
  }
  if (attributes_)
    for (auto const &entry : *attributes_)
      if (entry.second) h = (h * 2u) ^ entry.second->ComputeHashValue();
  return h;
}

// Only counts nesting; the argument is ignored.
MgErr VxVariant::BeginTransaction(int32_t) {
  ++depth_;
  return mgNoErr;
}

MgErr VxVariant::EndTransaction() {
  // More ends than begins are reported and clamp the depth at 0.
  if (--depth_ < 0) {
    Report(kDebugSerious, kIdMessage, "Too many calls to QORVxVariantImp::EndTransaction()");
    depth_ = 0;
  }
  return mgNoErr;
}

// ---- attributes ------------------------------------------------------------------------------

MgErr VxVariant::SetAttribute(std::string const &name, void *data, TDR const &type, int32_t *replaced,
                              int32_t trusted) {
  // Argument checks come before the sanity check, so bad arguments are refused even on an insane
  // variant.
  if (type.IsNull() || !data) {
    Report(kDebugSerious, kIdMessage, "VxVariant::SetAttribute - invalid data pointer");
    return mgArgErr;
  }
  if (!trusted && !IsSane()) return Insane();
  if (name.empty()) return mgArgErr;
  VxVariant *value = Create();
  if (!value) return mFullErr;
  MgErr err;
  // A variant-typed datum is copied from the variant it points to, and a null one gives an empty
  // value, so attributes never nest a variant inside a variant datum.
  if (type.IsVxVariant()) {
    VxVariant const *held = VxHeld(data);
    err = held ? value->SetContents(*held, 0, nullptr, 0) : mgNoErr;
  } else {
    err = value->SetContents(data, type, 0, 0, 0, 0, 0, nullptr);
  }
  if (err != mgNoErr) {
    VxVariantDestroy(value);
    return err;
  }
  try {
    if (!attributes_) attributes_ = new VxVariantAttrMap;
    // A name already present keeps its entry, but its old value is destroyed and replaced;
    // *replaced reports which case happened.
    auto [at, inserted] = attributes_->emplace(name, value);
    if (!inserted) {
      VxVariantDestroy(at->second);
      at->second = value;
    }
    if (replaced) *replaced = inserted ? 0 : 1;
  } catch (...) {
    VxVariantDestroy(value);
    return mFullErr;
  }
  MustNotBeInsane();
  return mgNoErr;
}

// Reads one attribute into destination as destinationType. 90 means no such name.
MgErr VxVariant::GetAttribute(std::string const &name, void *destination, TDR const &destinationType,
                              int32_t trusted) const {
  if (destinationType.IsNull()) {
    Report(kDebugSerious, kIdMessage, "VxVariant::GetAttribute - no td");
    return mgArgErr;
  }
  if (!trusted && !IsSane()) return Insane();
  if (!attributes_) return 90;
  auto at = attributes_->find(name);
  if (at == attributes_->end()) return 90;
  VxVariant const *value = at->second;
  // A null stored value can only be read as a variant: the destination's old variant is destroyed
  // and it receives a null pointer.
  if (!value) {
    if (!destinationType.IsVxVariant()) return 91;
    if (destination) {
      VxVariantDestroy(VxHeld(destination));
      VxVariant *none = nullptr;
      std::memcpy(destination, &none, sizeof none);
    }
    return mgNoErr;
  }
  if (!destination) {
    // With no destination, only compatibility is checked; a difference in bit 0x10 alone is
    // tolerated.
    int32_t c = destinationType.CmpTD(TypeOrVoid(value->type_), 0x2000);
    return (c & ~0x10) == 0 ? mgNoErr : 91;
  }
  // A variant destination receives a copy of the value, and a new variant is made if it held null.
  if (destinationType.IsVxVariant()) {
    VxVariant *held = VxHeld(destination);
    if (!held) {
      held = Create();
      if (!held) return mFullErr;
      std::memcpy(destination, &held, sizeof held);
    }
    return held->SetContents(*value, 0, nullptr, 0);
  }
  return value->GetContents(destination, destinationType, 0, 0, 0);
}

MgErr VxVariant::DeleteAttribute(std::string const &name, int32_t trusted) {
  if (!trusted && !IsSane()) return Insane();
  if (name.empty()) return mgArgErr;
  if (!attributes_) return 90;
  auto at = attributes_->find(name);
  if (at == attributes_->end()) return 90;
  // The value is destroyed before its entry is erased; the map stays allocated even when it
  // becomes empty.
  VxVariantDestroy(at->second);
  attributes_->erase(at);
  return mgNoErr;
}

MgErr VxVariant::DeleteAllAttributes(int32_t trusted) {
  // Sanity is taken before freeing, so a trusted call on an insane variant still frees everything
  // and then reports.
  bool sane = IsSane() != 0;
  if (!trusted && !sane) return Insane();
  if (attributes_) {
    for (auto &entry : *attributes_) VxVariantDestroy(entry.second);
    delete attributes_;
    attributes_ = nullptr;
  }
  return sane ? mgNoErr : Insane();
}

int32_t VxVariant::HasAttribute(std::string const &name) const {
  return attributes_ && attributes_->count(name) ? 1 : 0;
}

int32_t VxVariant::GetAttributeCount() const { return attributes_ ? static_cast<int32_t>(attributes_->size()) : 0; }

namespace {
// When there is no map, begin, end and find all answer this empty map's end, so they compare equal
// to each other until attributes_ changes.
VxVariantAttrMap const &EmptyMap() {
  static VxVariantAttrMap const empty;
  return empty;
}
}  // namespace

VxVariantAttrMap::const_iterator VxVariant::FindAttribute(std::string const &name) const {
  return attributes_ ? attributes_->find(name) : EmptyMap().end();
}
VxVariantAttrMap::const_iterator VxVariant::GetAttrMapBegin() const {
  return attributes_ ? attributes_->cbegin() : EmptyMap().end();
}
VxVariantAttrMap::const_iterator VxVariant::GetAttrMapEnd() const {
  return attributes_ ? attributes_->cend() : EmptyMap().end();
}

// A null TDR means no such attribute or a null value; an untyped value gives void.
TDR VxVariant::GetAttrTDR(std::string const &name) const {
  auto at = FindAttribute(name);
  if (at == GetAttrMapEnd() || !at->second) return TDR();
  return TypeOrVoid(at->second->type_);
}

void *VxVariant::GetAttrDataPtr(std::string const &name) const {
  auto at = FindAttribute(name);
  return at == GetAttrMapEnd() || !at->second ? nullptr : at->second->data_;
}

// index counts from 1; 1 or less gives the first entry, and past the count gives the end. For
// example, index 3 advances twice.
VxVariantAttrMap::const_iterator VxVariant::GetIndAttribute(int32_t index) const {
  auto at = GetAttrMapBegin();
  for (int32_t i = 1; i < index && at != GetAttrMapEnd(); ++i) ++at;
  return at;
}

namespace {
// The same header offset sizes name arrays, value arrays and variant arrays alike.
constexpr size_t kArrayHeader = offsetof(VxVariantAttrValueArrRec, values);

// Makes *h hold exactly n entries of pointer size: surplus entries released
// first, new ones cleared.
template <class Release>
FUNDO_NODISCARD MgErr SizeEntries(UHandle *h, int32_t n, Release release) {
  // The old count is the int32 at the start of the handle. For example, old 5 and n 2 releases
  // entries 2 to 4, then resizes to the header plus 2 pointers and stores 2.
  int32_t old = *h ? *reinterpret_cast<int32_t *>(**h) : 0;
  if (*h && old > n) {
    for (int32_t i = n; i < old; ++i) {
      void *entry;
      std::memcpy(&entry, **h + kArrayHeader + sizeof(void *) * static_cast<size_t>(i), sizeof entry);
      release(entry);
    }
    // Shrinking to 0 disposes the handle and clears the caller's pointer.
    if (n == 0) {
      DSDisposeHandle(*h);
      *h = nullptr;
      return mgNoErr;
    }
  }
  if (n == 0 && !*h) return mgNoErr;
  if (MgErr err = DSSetHSzOrNewHClr(h, static_cast<uint32_t>(kArrayHeader + sizeof(void *) * static_cast<size_t>(n))))
    return err;
  // Only slots beyond the old count are zeroed, so kept entries stay intact for reuse.
  if (old < n)
    std::memset(**h + kArrayHeader + sizeof(void *) * static_cast<size_t>(std::max(old, 0)), 0,
                sizeof(void *) * static_cast<size_t>(n - std::max(old, 0)));
  *reinterpret_cast<int32_t *>(**h) = n;
  return mgNoErr;
}
}  // namespace

// Sizes both arrays to the attribute count, then fills them in map order. Name handles are reused
// and resized to a 4-byte count plus the bytes; value slots are filled by VxVariantCopy, which
// reuses a variant already present.
MgErr VxVariant::GetAllAttributes(VxVariantAttrNameArrRec ***names, VxVariantAttrValueArrRec ***values,
                                  int32_t trusted) const {
  if (!trusted && !IsSane()) return Insane();
  if (!names && !values) return mgNoErr;
  int32_t n = GetAttributeCount();
  if (names) {
    auto *h = reinterpret_cast<UHandle *>(names);
    if (MgErr err = SizeEntries(h, n, [](void *e) { DSDisposeHandle(static_cast<UHandle>(e)); })) return err;
  }
  if (values) {
    auto *h = reinterpret_cast<UHandle *>(values);
    if (MgErr err = SizeEntries(h, n, [](void *e) { VxVariantDestroy(static_cast<VxVariant *>(e)); })) return err;
  }
  MgErr result = mgNoErr;
  int32_t i = 0;
  for (auto at = GetAttrMapBegin(); at != GetAttrMapEnd(); ++at, ++i) {
    if (names) {
      LStr **&slot = (**names)->names[i];
      auto size = static_cast<uint32_t>(at->first.size());
      UHandle h = reinterpret_cast<UHandle>(slot);
      if (MgErr err = DSSetHandleSizeOrNewHandle(&h, size + 4u)) return err;
      slot = reinterpret_cast<LStr **>(h);
      (*slot)->cnt = static_cast<int32_t>(size);
      if (size) std::memcpy((*slot)->str, at->first.data(), size);
    }
    if (values) {
      VxVariant *&slot = (**values)->values[i];
      // A null value leaves a null slot, destroying what the slot held.
      if (!at->second) {
        VxVariantDestroy(slot);
        slot = nullptr;
        continue;
      }
      result = VxVariantCopy(at->second, &slot);
      // The first failed copy is answered at once; entries already filled stay in the arrays.
      if (result != mgNoErr) return result;
    }
  }
  return result;
}

MgErr VxVariant::EnumAttributeBegin(VxVariantAttrEnumerator **enumerator) const {
  if (!enumerator) return mgArgErr;
  *enumerator = nullptr;
  // The enumerator holds an iterator into the current map, so the map must stay in place for as
  // long as it is used.
  auto *e = new (std::nothrow) VxVariantAttrEnumerator{this, GetAttrMapBegin()};
  if (!e) return mFullErr;
  *enumerator = e;
  return mgNoErr;
}

MgErr VxVariant::EnumAttributeNext(VxVariantAttrEnumerator *enumerator, char const **name,
                                   VxVariant const **value) const {
  // Past the count is a contract breach: refused without touching the outputs.
  if (!enumerator || enumerator->position == GetAttrMapEnd()) return mgArgErr;
  // The name points into the map key and stays valid only while that entry exists.
  if (name) *name = enumerator->position->first.c_str();
  if (value) *value = enumerator->position->second;
  ++enumerator->position;
  return mgNoErr;
}

// Deleting a null enumerator is harmless.
MgErr VxVariant::EnumAttributeEnd(VxVariantAttrEnumerator *enumerator) const {
  delete enumerator;
  return mgNoErr;
}

// Measures by writing into a counting buffer at the host's version, or kVariantVersionWord without
// a host: kFixedVariantBytes plus the flat type and data sizes plus the attribute bytes actually
// written.
int32_t VxVariant::GetSize() const {
  MGAppInterface *app = MGApp();
  uint32_t version = app ? app->GetVersion() : StreamVersion::kVariantVersionWord;
  int32_t size = kFixedVariantBytes;
  PreflightOutputBuf counter;
  TDDataWriter writer(&counter, version, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t typeSize = 0;
  if (!type_.IsNull() && type_.GetImpRaw()->GetFlatSizeForSaving(&typeSize, &writer, nullptr) == mgNoErr)
    size += typeSize;
  if (data_ && !type_.IsNull()) size += static_cast<int32_t>(type_.GetImpRaw()->FlatDataSize(&writer, data_));
  if (GetAttributeCount() > 0) {
    uint32_t before = counter.GetBytesWritten();
    WriteAttributes(&writer);
    size += static_cast<int32_t>(counter.GetBytesWritten() - before);
  }
  return size;
}

// ---- the stream record -------------------------------------------------------------------

int32_t VxVariant::WriteAttributes(VXDataWriter *writer) const {
  // Writes the count, then each name as a counted string and its value as a nested variant record
  // through the variant descriptor.
  writer->WriteI32(GetAttributeCount());
  if (!attributes_) return 0;
  TDR const &variantTD = GetVxVariantTD();
  for (auto const &[name, value] : *attributes_) {
    writer->WriteLStrFromNarrow(name);
    VxVariant *datum = value;
    writer->WriteData(variantTD, &datum, 1);
  }
  return 0;
}

// Answers the bytes written to the writer's buffer, or 0 with no buffer. A stream at
// kVariantVersionWord or later starts with the version word.
int32_t VxVariant::Flatten(VXDataWriter *writer, int32_t) const {
  if (!writer || writer->GetError() != 0) return 0;
  OutputBuf *buffer = writer->GetBuffer();
  uint32_t before = buffer ? buffer->GetBytesWritten() : 0;
  TDR type = TypeOrVoid(type_);
  auto body = [&] {
    writer->WriteTD(type);
    if (data_) writer->WriteData(type, data_, 1);
    WriteAttributes(writer);
  };
  if (writer->GetVersion() >= StreamVersion::kVariantVersionWord) {
    writer->WriteU32(writer->GetVersion());
    body();
  } else {
    // Older streams start with a length word instead: the record is first written into a counter
    // after a placeholder word, then written for real. For example, a 20-byte body gives the word
    // 24 followed by those 20 bytes.
    PreflightOutputBuf counter;
    OutputBuf *saved = writer->SetBuffer(&counter);
    writer->WriteU32(0);
    body();
    uint32_t length = counter.GetBytesWritten();
    writer->SetBuffer(saved);
    writer->WriteU32(length);
    body();
  }
  buffer = writer->GetBuffer();
  return buffer ? static_cast<int32_t>(buffer->GetBytesWritten() - before) : 0;
}

MgErr VxVariant::UnFlatten(VXDataReader *reader, int32_t copyFlags) {
  if (!reader) return mgArgErr;
  // Data are emptied before reading but attributes are kept, so a failed read leaves the old
  // attributes and no data.
  if (MgErr err = SetContents(nullptr, GetVoidTD(), 1, 0, 0, 0, 0, nullptr)) return err;
  uint32_t w = reader->ReadU32();
  if (reader->GetError() != 0) return reader->GetError();
  MGAppInterface *app = MGApp();
  // A word above the host's own version is refused with 122.
  if (app && w > app->GetVersion()) return 122;
  bool versionWord = StreamVersion::IsVariantVersionWord(w);
  uint32_t version = w;
  // A word that is not a version word, or an older reader, means an old record whose length word
  // must be at least 4.
  if (reader->GetVersion() < StreamVersion::kVariantVersionWord || !versionWord) {
    if (w < 4) return mgStreamShortErr;
    version = StreamVersion::kVariantOldRecord;
  }
  // The version applies only for this scope, while the type and data are read.
  VXDataReader::VersionOverride scope(reader, version);
  TDR type = reader->ReadTD();
  if (reader->GetError() != 0) return reader->GetError();
  int32_t size = DataSize(type);
  void *block = nullptr;
  // The type came from the stream: a datum far larger than real data (a
  // block or repeated block claiming gigabytes) is refused, not allocated.
  if (size > kMaxVariantDatumBytes) return mgStreamMalformedErr;
  if (size > 0 && (reader->GetReaderOptions() & kReaderCheckUnresolved))
    if (VxVariantUnresolvedCheckProc check = gUnresolvedCheckProc.load(std::memory_order_relaxed))
      if (int32_t answer = check(type)) return answer;
  if (size > 0) {
    block = DSNewPClr(static_cast<uint32_t>(size));
    if (!block) return mFullErr;
    // The default value is built first, so ReadData fills a well-formed datum.
    if (MgErr err = type.GetImpRaw()->InflateDefData(block, 0, 1, copyFlags)) {
      DSDisposePtr(static_cast<UPtr>(block));
      return err;
    }
    (void)reader->ReadData(type, block, 1);  // the reader keeps its error, checked next
    if (reader->GetError() != 0) {
      DeflateBlock(type, block);
      return reader->GetError();
    }
  }
  MgErr err = mgNoErr;
  VxVariantAttrMap *map = nullptr;
  int32_t count = reader->ReadI32();
  InputBuf *in = reader->GetBuffer();
  if (reader->GetError() != 0) {
    err = reader->GetError();
  } else if (count < 0 || (in && static_cast<uint32_t>(count) > in->Remaining() / 8)) {
    // Each attribute takes at least a name count and a record word.
    err = mgStreamMalformedErr;
  }
  try {
    if (err == mgNoErr && count > 0) map = new VxVariantAttrMap;
    bool unnamedSeen = false;
    TDR const &variantTD = GetVxVariantTD();
    for (int32_t i = 0; i < count && err == mgNoErr; ++i) {
      std::string name;
      reader->ReadLStrAsNarrow(&name);
      if (reader->GetError() != 0) {
        err = reader->GetError();
        break;
      }
      // One empty name is allowed; a second one is malformed.
      if (name.empty()) {
        if (unnamedSeen) {
          err = mgStreamMalformedErr;
          break;
        }
        unnamedSeen = true;
      }
      VxVariant *value = nullptr;
      int32_t readError = 0;
      variantTD.GetImpRaw()->ReadData(reader, &value, 1, &readError);
      if (readError == 0) readError = reader->GetError();
      if (readError != 0) {
        VxVariantDestroy(value);
        err = readError;
        break;
      }
      // A repeated name keeps the later value.
      auto [at, inserted] = map->emplace(name, value);
      if (!inserted) {
        VxVariantDestroy(at->second);
        at->second = value;
      }
    }
  } catch (...) {
    err = mFullErr;
  }
  // Nothing read is installed on failure; the block and every value read so far are released.
  if (err != mgNoErr) {
    if (map)
      for (auto &entry : *map) VxVariantDestroy(entry.second);
    delete map;
    DeflateBlock(type, block);
    return err;
  }
  // Trusted: the attributes go whatever it answers, and an insane variant is reported inside.
  static_cast<void>(DeleteAllAttributes(1));
  if (map && map->empty()) {
    delete map;
    map = nullptr;
  }
  // data_ is already null from the emptying above, so installing the block leaks nothing.
  attributes_ = map;
  type_ = TypeOrVoid(type);
  data_ = block;
  return mgNoErr;
}

// ---- free functions -----------------------------------------------------------------------

MgErr VxVariantDestroy(VxVariant *var) {
  // A null pointer is accepted, since deleting null does nothing.
  delete var;
  return mgNoErr;
}

FUNDO_NODISCARD MgErr VxVariantCopy(VxVariant const *var, VxVariant **copy) { return VxVariantCopyWithContext(var, copy, nullptr, 0); }

FUNDO_NODISCARD MgErr VxVariantCopyWithContext(VxVariant const *var, VxVariant **copy, VXContext const *context, int32_t copyFlags) {
  if (!copy) return mgArgErr;
  // Copying onto itself does nothing; a null or empty source leaves *copy null, destroying what it
  // held.
  if (var == *copy && var) return mgNoErr;
  if (!var || var->IsEmpty()) {
    VxVariantDestroy(*copy);
    *copy = nullptr;
    return mgNoErr;
  }
  bool created = *copy == nullptr;
  if (created) {
    *copy = VxVariant::Create();
    if (!*copy) return mFullErr;
  }
  MgErr err = (*copy)->SetContents(*var, 0, context, copyFlags);
  // Only a variant made here is destroyed on failure; one supplied by the caller stays, emptied.
  if (err != mgNoErr && created) {
    VxVariantDestroy(*copy);
    *copy = nullptr;
  }
  return err;
}

int32_t VxVariantIsSameAs(VxVariant const *a, VxVariant const *b) {
  // A null pointer equals only a null or empty variant.
  if (!a || !b) {
    VxVariant const *other = a ? a : b;
    return !other || other->IsEmpty() ? 1 : 0;
  }
  if (a->GetAttributeCount() != b->GetAttributeCount()) return 0;
  // Attribute values are paired by position in map order, since the counts match.
  for (auto x = a->GetAttrMapBegin(), y = b->GetAttrMapBegin(); x != a->GetAttrMapEnd(); ++x, ++y)
    if (!VxVariantIsSameAs(x->second, y->second)) return 0;
  TDR ta = TypeOrVoid(a->GetType()), tb = TypeOrVoid(b->GetType());
  // Types match if they are the same descriptor or the first says IsSameAs; then data must compare
  // equal, or both be missing.
  if (ta.GetImpRaw() != tb.GetImpRaw() && !ta.GetImpRaw()->IsSameAs(*tb.GetImpRaw())) return 0;
  if (a->GetData() && b->GetData()) return CompareDataTDR(ta, a->GetData(), b->GetData(), 0, 1) == 0 ? 1 : 0;
  return !a->GetData() && !b->GetData() ? 1 : 0;
}

int32_t VxVariantCompareSortable(VxVariant const *a, VxVariant const *b, int32_t flags1, int32_t flags2) {
  return VxVariant::Compare(a ? *a : EmptyVariant(), b ? *b : EmptyVariant(), false, flags1, flags2);
}

uint32_t VxVariantComputeHash(VxVariant const *var) { return var ? var->ComputeHashValue() : 0; }

TDR VxVariantGetTypeOrVoid(VxVariant const *var) { return var ? TypeOrVoid(var->GetType()) : GetVoidTD(); }

int32_t VxVariantFlatten(VxVariant const *var, VXDataWriter *writer) {
  // Without a writer, the answer is the flattened size at the host's version.
  if (!writer) {
    MGAppInterface *app = MGApp();
    return static_cast<int32_t>(VxVariantGetFlattenedSize(var, app ? app->GetVersion() : StreamVersion::kVariantVersionWord));
  }
  return (var ? *var : EmptyVariant()).Flatten(writer, 0);
}

FUNDO_NODISCARD MgErr VxVariantUnFlatten(VXDataReader *reader, VxVariant **var, int32_t copyFlags) {
  if (!reader) return mgArgErr;
  // Level raises the depth for the whole call, including nested records read through attribute
  // values, and lowers it on every return.
  if (tNesting >= kMaxVariantNesting) return mgStreamMalformedErr;
  struct Level {
    Level() { ++tNesting; }
    ~Level() { --tNesting; }
  } level;
  // With no target the record is read into a scratch variant and discarded, which still moves the
  // reader past it.
  if (!var) {
    VxVariant scratch;
    return scratch.UnFlatten(reader, copyFlags);
  }
  bool created = *var == nullptr;
  if (created) {
    *var = VxVariant::Create();
    if (!*var) return mFullErr;
  }
  MgErr err = (*var)->UnFlatten(reader, copyFlags);
  // A variant made here that reads as empty is destroyed and *var is left null.
  if (created && (*var)->IsEmpty()) {
    VxVariantDestroy(*var);
    *var = nullptr;
  }
  return err;
}

uint32_t VxVariantGetFlattenedSize(VxVariant const *var, uint32_t version) {
  PreflightOutputBuf counter;
  VXDataWriter writer(&counter, version, BigEndianizer(), kVXDataWriterOptionsNone);
  (var ? *var : EmptyVariant()).Flatten(&writer, 0);
  return counter.GetBytesWritten();
}

// Uses the caller's writer settings but sends the bytes to a counter, then restores the buffer.
uint32_t VxVariantGetFlattenedSizeForWriter(VxVariant const *var, VXDataWriter *writer) {
  if (!writer) return 0;
  PreflightOutputBuf counter;
  OutputBuf *saved = writer->SetBuffer(&counter);
  (var ? *var : EmptyVariant()).Flatten(writer, 0);
  writer->SetBuffer(saved);
  return counter.GetBytesWritten();
}

void VxVariantDestroyer::operator()(VxVariant *var) const { VxVariantDestroy(var); }

VxVariantAutoPtr VxVariantAutoPtrCopy(VxVariant const *var, int32_t *err) {
  VxVariant *copy = nullptr;
  MgErr result = VxVariantCopyWithContext(var, &copy, nullptr, 0);
  // On failure the result is null; err receives the code when given.
  if (result != mgNoErr) {
    VxVariantDestroy(copy);
    copy = nullptr;
  }
  if (err) *err = result;
  return VxVariantAutoPtr(copy);
}

void SetPrintDebugVariantProc(VxVariantPrintProc proc) { gPrintProc.store(proc, std::memory_order_relaxed); }

void PrintDebugVariant(unsigned char const *prefix, VxVariant const *var) {
  if (VxVariantPrintProc proc = gPrintProc.load(std::memory_order_relaxed)) proc(prefix, const_cast<VxVariant *>(var));
}

void SetTDRContainsUnresolvedForDiagUDClassProc(VxVariantUnresolvedCheckProc proc) {
  gUnresolvedCheckProc.store(proc, std::memory_order_relaxed);
}

FUNDO_NODISCARD MgErr InitVxVariantSupport() { return mgNoErr; }

void UninitVxVariantSupport() {}

// Stops at the first failed dispose, leaving the outer handle in place.
MgErr DisposeVxVariantAttrNameArrHdl(void *handle) {
  auto h = static_cast<UHandle>(handle);
  if (!h) return mgNoErr;
  auto *rec = reinterpret_cast<VxVariantAttrNameArrRec *>(*h);
  for (int32_t i = 0; i < rec->count; ++i)
    if (rec->names[i])
      if (MgErr err = DSDisposeHandle(reinterpret_cast<UHandle>(rec->names[i]))) return err;
  return DSDisposeHandle(h);
}

MgErr DisposeVxVariantAttrValueArrHdl(void *handle) {
  auto h = static_cast<UHandle>(handle);
  // A handle that fails DSCheckHandle is ignored and not reported.
  if (DSCheckHandle(h) != mgNoErr) return mgNoErr;
  auto *rec = reinterpret_cast<VxVariantAttrValueArrRec *>(*h);
  for (int32_t i = 0; i < rec->count; ++i) VxVariantDestroy(rec->values[i]);
  return DSDisposeHandle(h);
}

FUNDO_NODISCARD MgErr ReallocVxVariantArrayHandle(VxVariantArray ***handle, int32_t count) {
  if (!handle) return mgArgErr;
  auto *h = reinterpret_cast<UHandle *>(handle);
  if (*h) {
    auto *rec = reinterpret_cast<VxVariantArray *>(**h);
    // Entries from the end down to the new count are destroyed first; a count of 0 or less
    // disposes the handle and nulls it.
    for (int32_t i = rec->count - 1; i >= std::max(count, 0); --i) {
      VxVariantDestroy(rec->values[i]);
      rec->values[i] = nullptr;
    }
  }
  if (count <= 0) {
    if (*h) DSDisposeHandle(*h);
    *h = nullptr;
    return mgNoErr;
  }
  if (MgErr err = DSSetHSzOrNewHClr(h, static_cast<uint32_t>(kArrayHeader + sizeof(void *) * static_cast<size_t>(count))))
    return err;
  reinterpret_cast<VxVariantArray *>(**h)->count = count;
  return mgNoErr;
}

// Makes a variant when *var is null, and destroys it again if the result is empty, so *var stays
// null.
FUNDO_NODISCARD MgErr ConvertGDataToVxVariantEx(void *data, TDR const &type, VxVariant **var, int32_t lenient, int32_t copyFlags,
                                VXContext const *context) {
  if (!var) return mgArgErr;
  bool created = *var == nullptr;
  if (created) {
    *var = VxVariant::Create();
    if (!*var) return mFullErr;
  }
  MgErr err = (*var)->SetContents(data, type, 0, 0, 0, lenient, copyFlags, context);
  if (err == mgNoErr && created && (*var)->IsEmpty()) {
    VxVariantDestroy(*var);
    *var = nullptr;
  }
  return err;
}

FUNDO_NODISCARD MgErr ConvertVxVariantToGData(VxVariant *var, void *data, TDR const &type, int32_t copyFlags) {
  // A null variant reads as empty; a variant destination left holding an empty variant gets a null
  // pointer instead.
  MgErr err = (var ? *var : EmptyVariant()).GetContents(data, type, 0, 0, copyFlags);
  if (type.IsVxVariant() && data) {
    VxVariant *held = VxHeld(data);
    if (held && held->IsEmpty()) {
      VxVariantDestroy(held);
      VxVariant *none = nullptr;
      std::memcpy(data, &none, sizeof none);
    }
  }
  // Already answering err; the reset only keeps the caller's datum sane.
  if (err != mgNoErr && data && type.GetImpRaw()) (void)type.GetImpRaw()->ResetToDefaultData(data);
  return err;
}
