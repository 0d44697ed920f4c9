// vantrix/kinds/TDTypeUtility.cpp - default descriptors by type code, Boolean kind
// changes, whole-descriptor queries and Boolean array packing.
#include "vantrix/descriptor/TDTypeUtility.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/kinds/internal/TraverseAll.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

constexpr uint32_t kIdNoDefault = 0x7D450001u;
constexpr uint32_t kIdReadOnly = 0x7D450002u;
constexpr uint32_t kIdBoolType = 0x7D450003u;

// Formats `code` as hex between the `before` and `after` texts and reports it at the serious
// level, under the "TDUtility" source with the caller's line and message id.
void ReportCode(int32_t line, uint32_t id, char const *before, int32_t code, char const *after) {
  // A NULL `after` appends nothing.
  DebugReportAt("TDUtility", line, "", kDebugSerious, id, before, DbgFmtNum("0x%x", code), after);
}


// Traversal visitor that stops at the first descriptor reporting an enum. A stop result from
// TraverseTD therefore means some nested descriptor has one.
TDTraverseValue HasEnumVisit(TDImpPtr const &td, void *) {
  return td && td->HasEnum() ? kTraverseStop : kTraverseContinue;
}

// Traversal visitor: `found` must point to a `VXContext const *`, which receives the first usable
// context met, and the walk then ends.
TDTraverseValue ContextVisit(TDImpPtr const &td, void *found) {
  if (!td) return kTraverseContinue;
  VXContext const *context = td->GetContext();
  // A null pointer and a pointer with all bits set are both passed over as if no context were
  // there, so the search goes on into the rest of the tree.
  if (!context || reinterpret_cast<uintptr_t>(context) == ~uintptr_t{0}) return kTraverseContinue;
  *static_cast<VXContext const **>(found) = context;
  return kTraverseStop;
}

}  // namespace

// Returns a reference to a shared default descriptor, so callers must check it out before changing
// it. Unsupported codes are reported and answered with GNullTD.
TDR const &MakeDefaultTDRForTypeCode(int32_t code) {
  int32_t low = code & 0xFF;
  // Only codes whose low byte is 1 to 30 are folded, by clearing bit 0x10: 0x19 (f32Units) becomes
  // 0x09 (f32) and 0x15 (enum8) becomes 0x05 (u8). A code with higher bits set keeps them, so it
  // still falls to the default branch.
  if (low >= 1 && low <= 30) code &= ~0x10;
  switch (code) {
    case 0x00: return GetVoidTD();
    case 0x01: return GetiB();
    case 0x02: return GetiW();
    case 0x03: return GetiL();
    case 0x04: return GetiQ();
    case 0x05: return GetuB();
    case 0x06: return GetuW();
    case 0x07: return GetuL();
    case 0x08: return GetuQ();
    case 0x09: return GetfS();
    case 0x0A: return GetfD();
    case 0x0B: return GetfX();
    case 0x0C: return GetcS();
    case 0x0D: return GetcD();
    case 0x0E: return GetcX();
    case 0x21: return GetBoolTD();
    case 0x30: return GetStringTD();
    case 0x32: return GetPathTD();
    case 0x33: return GetPictTD();
    case 0x37: return GetTagTD();
    case 0x3F: return GetSubStringTD();
    case 0x53: return GetVxVariantTD();
    case 0x5F: return GetFixedPointTD();
    default:
      ReportCode(__LINE__, kIdNoDefault, "MakeDefault for type ", code, " not supported yet");
      return GNullTD();
  }
}

// Writable counterpart of MakeDefaultTDRForTypeCode. The shared default is checked out into a
// fresh writable descriptor, and an unsupported code gives TDWNull instead of reporting twice.
TDW MakeDefaultTDWForTypeCode(int32_t code) {
  TDR const &shared = MakeDefaultTDRForTypeCode(code);
  if (shared.IsNull()) return TDWNull();
  return shared.CheckOut();
}

namespace {
// Entry through which TDSharedType keeps the shared "error IO" cluster descriptor.
GlobalTypeEntry gErrorIOEntry;

}  // namespace

// The builder makes a cluster named "error IO" with three named fields in this order: a Boolean
// "status", a 32-bit integer "code" and a string "source".
TDR const &GetErrorIOCTD() {
  return TDSharedType(gErrorIOEntry, [] {
    auto named = [](TDR const &td, char const *name) {
      TDW w = td.CheckOut();
      // Only exhausted memory fails: the field then stays unnamed, its place and type intact.
      static_cast<void>(w.SetName(reinterpret_cast<unsigned char const *>(name)));
      return w;
    };
    TDWCluster cluster(reinterpret_cast<unsigned char const *>("error IO"));
    cluster << named(GetBoolTD(), "status") << named(GetiL(), "code") << named(GetStringTD(), "source");
    return cluster.CheckIn();
  });
}

// Wraps a raw descriptor in a TDR. The const_cast is needed because TDImpPtr holds a non-const
// pointer, and callers here only read through the result.
TDR MakeTDRFromTDImp(TDImp const *imp) { return TDR(TDImpPtr(const_cast<TDImp *>(imp)), 1); }

// Answers 0 on a null target, a null descriptor or a read-only one. Otherwise the descriptor's own
// MutateBooleanTD does the work and may replace `*target`.
int32_t MutateBooleanTD(TDImpPtr *target, int32_t mode) {
  if (!target || !*target) return 0;
  if ((*target)->IsReadOnlyTD()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdReadOnly, "What are you doing?  This TDImpPtr is readonly!");
    return 0;
  }
  return (*target)->MutateBooleanTD(target, mode);
}

// Works on a copy of the implementation pointer and rewraps it into `*target` only on success, so
// a failed change leaves the caller's descriptor untouched.
int32_t MutateBooleanTD(TDW *target, int32_t mode) {
  if (!target || target->IsNull()) return 0;
  TDImpPtr imp = target->GetImp();
  if (!MutateBooleanTD(&imp, mode)) return 0;
  *target = TDW(imp, 1);
  return 1;
}

bool TDContainsEnum(TDR const &td) {
  TDImp const *imp = td.GetImpRaw();
  // Any result other than continue means HasEnumVisit stopped the walk at an enum.
  return imp && imp->TraverseTD(HasEnumVisit, nullptr, vantrix::kinds::RecurseAlways, nullptr) != kTraverseContinue;
}

VXContext *TDRGetContextIfAvailable(TDR const &td) {
  TDImp const *imp = td.GetImpRaw();
  if (!imp) return nullptr;
  VXContext const *found = nullptr;
  imp->TraverseTD(ContextVisit, &found, vantrix::kinds::RecurseAlways, nullptr);
  // The traversal only reads, but the caller receives a mutable context, hence the const_cast.
  return const_cast<VXContext *>(found);
}

int32_t GetNarrowStrHashValue(std::string const &text) {
  return GetCStrHashValue(reinterpret_cast<unsigned char const *>(text.c_str()));
}

// Code 0x21 unpacks bits from `words` into one byte per element, and 0x20 packs bytes into
// `words`. Bits go from the most significant bit down, and each row starts a fresh word. For
// example, count 20 with rowLength 10 puts row one in bits 15..6 of word 0 and row two in bits
// 15..6 of word 1.
FUNDO_NODISCARD MgErr ConvertBoolArrayElts(uint16_t *words, uint8_t *bytes, int32_t count, int32_t rowLength, int16_t code) {
  if (code != 0x21 && code != 0x20) {
    ReportCode(__LINE__, kIdBoolType, "ConvertBoolArrayElts bad type=", code, nullptr);
    return mgArgErr;
  }
  // An empty array is accepted before the buffers are checked, so null buffers are allowed when
  // there is nothing to convert.
  if (count <= 0) return mgNoErr;
  if (!words || !bytes) return mgArgErr;
  // A row length of 0 or less would never end a row: the array is one row.
  int32_t row = rowLength > 0 ? rowLength : count;
  int32_t w = 0;
  int32_t column = 0;
  int32_t bit = 15;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t mask = static_cast<uint16_t>(1u << bit);
    if (code == 0x21) {
      bytes[i] = (words[w] & mask) ? 1 : 0;
    } else {
      if (bit == 15) words[w] = 0;  // also clears the low bits a row leaves unused
      if (bytes[i]) words[w] = static_cast<uint16_t>(words[w] | mask);
    }
    ++column;
    // The word advances either after bit 0 or at a row's end. With one 20-element row, element 16
    // opens word 1 at bit 15.
    if (--bit < 0 || column == row) {
      ++w;
      bit = 15;
      if (column == row) column = 0;
    }
  }
  return mgNoErr;
}

namespace {

// Plain numbers (with their enum and units forms) whose memory form is
// their flattened form, or clusters made only of such without padding.
bool WritesAsOneBlock(TDImp const *e) {
  const TDTypeCode code = e->GetTypeCode();
  if ((code >= 0x01 && code <= 0x0A) || code == 0x0C || code == 0x0D || (code >= 0x15 && code <= 0x17) ||
      code == 0x19 || code == 0x1A || code == 0x1C || code == 0x1D) {
    return true;
  }
  // A cluster qualifies only if it has no data shape and its element sizes add up to its own size.
  // Any padding between elements makes the cluster larger than that sum, which rules it out.
  if (code != 0x50 || e->DataShapeCore(1) != kDataShapeNone) return false;
  auto const *cluster = static_cast<TDClusterImp const *>(e);
  int64_t sum = 0;
  for (uint32_t i = 0; i < cluster->GetNumElts(); ++i) {
    TDImp const *element = cluster->GetEltTDNoCopy(i).get();
    if (!element || !WritesAsOneBlock(element)) return false;
    sum += element->DataSizeCore(nullptr);
  }
  return sum == e->DataSizeCore(nullptr);
}

}  // namespace

// Answers 1 when the array data can be written as one contiguous block. A plain array qualifies
// when its element type does. A subarray view also needs its view record, read from `data`, to be
// judged compact by CompactSubArray.
int32_t OptimizeArrayWrite(TDRArrayBase const &array, unsigned char *data) {
  TDImp const *imp = array.GetImpRaw();
  if (!imp) return 0;
  const bool plain = imp->IsArrayOnly() != 0;
  if (!plain && !imp->IsSubArrayOnly()) return 0;
  auto const *arrayImp = static_cast<TDArrayBaseImp const *>(imp);
  TDImp const *element = arrayImp->GetEltTDNoCopy().get();
  if (!element || !WritesAsOneBlock(element)) return 0;
  if (plain) return 1;
  if (!data) return 0;
  // The view record: the first element's address, then a (size, stride)
  // pair per dimension.
  const int32_t rank = static_cast<int32_t>(arrayImp->GetNumDims());
  std::vector<int32_t> pairs(static_cast<size_t>(2 * rank));
  // The pairs sit just after the first element's address. memcpy reads them without assuming any
  // alignment of `data`.
  if (rank > 0) std::memcpy(pairs.data(), data + sizeof(void *), pairs.size() * sizeof(int32_t));
  return CompactSubArray(pairs.data(), rank, element->DataSizeCore(nullptr)) ? 1 : 0;
}

