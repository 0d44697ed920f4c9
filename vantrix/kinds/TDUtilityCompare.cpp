// Data comparison by type.
#include "vantrix/data/TDUtilityCompare.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/strings/VXString.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

constexpr uint32_t kIdNullProc = 0x56430001u;
constexpr uint32_t kIdSubtype = 0x56430002u;
constexpr uint32_t kIdRefnum = 0x56430003u;
constexpr uint32_t kIdExtData = 0x56430004u;
constexpr uint32_t kIdUnknown = 0x56430005u;

using Registration = std::pair<CompareDataAppliesProc, CompareDataProc>;

// Comparison procedures registered by type code. The function-local static is built on first use.
std::map<int16_t, Registration> &Registry() {
  static std::map<int16_t, Registration> registry;
  return registry;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

template <class T>
T CompareLoad(void const *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

uint8_t const *At(void const *base, int32_t offset) { return static_cast<uint8_t const *>(base) + offset; }

int32_t Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Byte comparison that treats a nonpositive size or a null pointer as equal.
int32_t RawBytes(void const *a, void const *b, int32_t size) {
  if (size <= 0 || !a || !b) return 0;
  return BlockCmp(a, b, size);
}

// True when the type's data has no shape, so its bytes can be compared directly in layout mode.
bool Flat(TDImp const *imp) { return imp->DataShapeCore(1) == kDataShapeNone; }

// A null handle equals an empty string and sorts before a non-empty one. Two real handles are
// compared by LHStrCmp.
int32_t CompareStringHandles(void const *a, void const *b) {
  LStrHandle x = CompareLoad<LStrHandle>(a), y = CompareLoad<LStrHandle>(b);
  auto empty = [](LStrHandle h) { return (*h)->cnt <= 0; };
  if (x && y) return LHStrCmp(x, y);
  if (x) return empty(x) ? 0 : 1;
  if (y) return empty(y) ? 0 : -1;
  return 0;
}

// Orders first by handle size, with null counted as 0, and only then by content. So a 3-byte block
// sorts before any 4-byte block whatever their bytes.
int32_t CompareSizedHandles(void const *a, void const *b) {
  UHandle x = CompareLoad<UHandle>(a), y = CompareLoad<UHandle>(b);
  uint32_t sx = x ? DSGetHandleSize(x) : 0, sy = y ? DSGetHandleSize(y) : 0;
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  return BlockCmp(*x, *y, static_cast<int32_t>(sx));
}

// Elements the handle really holds beyond its header.
uint32_t CompareHeld(UHandle h, int32_t offset, int32_t size) {
  uint32_t bytes = DSGetHandleSize(h);
  if (size <= 0 || bytes <= static_cast<uint32_t>(offset)) return 0;
  return (bytes - static_cast<uint32_t>(offset)) / static_cast<uint32_t>(size);
}

// With `handleFirst` false, arrays order by element count first. With it true, a present handle
// sorts before a missing one. Next the dimension headers are compared as raw bytes, so the shapes
// decide before any element does. Last come the elements, in order, until one differs.
int32_t CompareArrays(TDArrayImp const *array, bool handleFirst, void const *a, void const *b, int32_t flags,
                      int32_t layoutMode, int32_t rawNumeric) {
  TDImp const *element = array->GetEltTDNoCopy().get();
  int32_t rank = static_cast<int32_t>(array->GetDims().size());
  UHandle x = CompareLoad<UHandle>(a), y = CompareLoad<UHandle>(b);
  // The header holds one 4-byte dimension size per rank, so a 2-D array has 8 header bytes.
  uint32_t headerBytes = static_cast<uint32_t>(rank) * 4u;
  auto count = [&](UHandle h) -> uint32_t {
    if (!h || DSGetHandleSize(h) < headerBytes) return 0;
    int32_t overflow = 0;
    uint32_t n = NArrayElts(rank, reinterpret_cast<int32_t const *>(*h), &overflow);
    // A count that overflows is treated as 0 elements.
    return overflow ? 0 : n;
  };
  uint32_t nx = count(x), ny = count(y);
  if (!handleFirst) {
    if (nx != ny) return nx < ny ? -1 : 1;
    if (nx == 0) return 0;
  } else {
    if (x && !y) return -1;
    if (!x && y) return 1;
    if (!x && !y) return 0;
  }
  // In the handle-first order the handles are known to exist but may still be too small to hold a
  // header; such arrays compare equal.
  if (DSGetHandleSize(x) < headerBytes || DSGetHandleSize(y) < headerBytes) return 0;
  if (int32_t r = RawBytes(*x, *y, static_cast<int32_t>(headerBytes))) return r;
  if (!element) return 0;
  int32_t size = element->DataSizeCore(nullptr);
  int32_t offset = ArrayElementOffset(element, rank, nullptr);
  // Never past what either handle holds.
  uint32_t n = std::min({nx, CompareHeld(x, offset, size), CompareHeld(y, offset, size)});
  // In layout mode, elements without a data shape are compared as one block of bytes instead of
  // one element at a time.
  if (layoutMode && Flat(element)) return RawBytes(*x + offset, *y + offset, static_cast<int32_t>(n * static_cast<uint32_t>(size)));
  TDR elementTD(array->GetEltTDNoCopy(), 1);
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = static_cast<size_t>(offset) + static_cast<size_t>(i) * static_cast<size_t>(size);
    if (int32_t r = CompareDataTDRCore(elementTD, handleFirst, *x + at, *y + at, flags, layoutMode, rawNumeric))
      return r;
  }
  return 0;
}

// Compares clusters and repeated blocks part by part. The offset is aligned for each part by
// AlignDatumCore and then moved past that part's size, and the first nonzero result decides. A
// repeated block compares its one element type GetNumBlocks times.
int32_t CompareParts(TDImp const *whole, bool handleFirst, void const *a, void const *b, int32_t flags,
                     int32_t layoutMode, int32_t rawNumeric) {
  if (layoutMode && Flat(whole)) return RawBytes(a, b, whole->DataSizeCore(nullptr));
  auto one = [&](TDImpPtr const &part, int32_t &pos) -> int32_t {
    TDImp const *e = part.get();
    if (!e) return 0;
    pos = e->AlignDatumCore(pos, nullptr);
    int32_t r = CompareDataTDRCore(TDR(part, 1), handleFirst, At(a, pos), At(b, pos), flags, layoutMode, rawNumeric);
    pos += e->DataSizeCore(nullptr);
    return r;
  };
  int32_t pos = 0;
  if (whole->IsRepeatedBlock()) {
    auto const *block = static_cast<TDRepeatedBlockImp const *>(whole);
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
      if (int32_t r = one(block->GetEltTDNoCopy(), pos)) return r;
    return 0;
  }
  auto const *cluster = static_cast<TDMultiContainerImp const *>(whole);
  for (uint32_t i = 0; i < cluster->GetNumElts(); ++i)
    if (int32_t r = one(cluster->GetEltTDNoCopy(i), pos)) return r;
  return 0;
}

// Reports a type code the comparison cannot handle and answers "equal".
int32_t Unknown(int32_t code) {
  vantrix_internal::ReportSerious(__FILE__, __LINE__, kIdUnknown, "CompareData: tc=" + Hex(static_cast<uint32_t>(code)) + "?");
  return 0;
}

}  // namespace

// Registering a type code again replaces the earlier pair. A null `applies` procedure means the
// comparison covers every descriptor with that code.
FUNDO_NODISCARD MgErr RegisterCompareDataFunctionForTypeCode(int16_t typeCode, CompareDataAppliesProc applies, CompareDataProc compare) {
  if (!compare) {
    vantrix_internal::ReportSerious(__FILE__, __LINE__, kIdNullProc,
                                    "Tried to register a NULL comparison proc for type code " +
                                        Hex(static_cast<uint16_t>(typeCode)));
    return mgArgErr;
  }
  Registry()[typeCode] = Registration(applies, compare);
  return mgNoErr;
}

void ClearCompareDataFunctions() { Registry().clear(); }

// Public entry point: arrays order by element count, and numbers compare by value rather than by
// their bytes.
int32_t CompareDataTDR(TDR const &td, void const *a, void const *b, int32_t flags, int32_t layoutMode) {
  return CompareDataTDRCore(td, false, a, b, flags, layoutMode, 0);
}

// Answers a negative, zero or positive result. A missing descriptor or missing data compares as
// equal.
int32_t CompareDataTDRCore(TDR const &td, bool handleFirst, void const *a, void const *b, int32_t flags,
                           int32_t layoutMode, int32_t rawNumeric) {
  TDImp const *imp = td.GetImpRaw();
  if (!imp || !a || !b) return 0;
  // Same folding as in MakeDefaultTDRForTypeCode, so 0x19 is looked up as 0x09.
  int16_t code = static_cast<int16_t>(td.GetTypeCode() & 0xFF);
  if (code >= 1 && code <= 30) code = static_cast<int16_t>(code & ~0x10);
  // A registered procedure whose `applies` accepts `td` takes precedence over every built-in case
  // below.
  auto found = Registry().find(code);
  if (found != Registry().end() && (!found->second.first || found->second.first(td)))
    return found->second.second(td, handleFirst, a, b, flags, layoutMode, rawNumeric);

  switch (code) {
    case 0x00:
    case 0x62:
      return 0;
    case 0x20: {
      if (std::memcmp(a, b, 2) == 0) return 0;
      return CompareLoad<uint16_t>(a) ? 1 : -1;
    }
    case 0x21: {
      uint8_t x = CompareLoad<uint8_t>(a), y = CompareLoad<uint8_t>(b);
      // For one-byte Booleans, false orders before true.
      if (x == y) return 0;
      return x ? 1 : -1;
    }
    case 0x30:
    case 0x33:
    case 0x37:
      return CompareStringHandles(a, b);
    case 0x31:
      return CompareSizedHandles(a, b);
    case 0x32:
      return FPathCmpExact(CompareLoad<Path>(a), CompareLoad<Path>(b));
    case 0x3F:
    case 0x4F:
      vantrix_internal::ReportSerious(__FILE__, __LINE__, kIdSubtype,
                                      "CompareData for subtypes should be implemented correctly.");
      return RawBytes(a, b, imp->DataSizeCore(nullptr));
    case 0x40:
      if (!imp->IsArray()) return Unknown(code);
      return CompareArrays(static_cast<TDArrayImp const *>(imp), handleFirst, a, b, flags, layoutMode, rawNumeric);
    case 0x50:
    case 0x64:
      if (!imp->IsClust() && !imp->IsRepeatedBlock()) return Unknown(code);
      return CompareParts(imp, handleFirst, a, b, flags, layoutMode, rawNumeric);
    case 0x60:
    case 0x61:
    case 0x63:
    case 0x80:
      return RawBytes(a, b, imp->DataSizeCore(nullptr));
    // Refnums of 4 or 8 bytes compare as unsigned integers of that size, with the result reduced
    // to -1, 0 or 1. In layout mode they compare as raw bytes.
    case 0x70: {
      int32_t size = imp->DataSizeCore(nullptr);
      if (layoutMode) return RawBytes(a, b, size);
      if (size == 8) return Sign(static_cast<TDNumericImp const *>(GetuQ().GetImpRaw())->CompareData(a, b));
      if (size == 4) return Sign(static_cast<TDNumericImp const *>(GetuL().GetImpRaw())->CompareData(a, b));
      vantrix_internal::ReportSerious(__FILE__, __LINE__, kIdRefnum, "Unsupported refnum size in CompareDataTDR.");
      return 0;
    }
    case 0x84:
      vantrix_internal::ReportSerious(
          __FILE__, __LINE__, kIdExtData,
          "No registered compare proc for extDataCode. All data values will compare as equal to other.");
      return 0;
    case 0xF0:
    case 0xF2:
      return Unknown(code);
    default:
      break;
  }
  // Codes not listed above fall through to here; numeric ones compare by value unless `rawNumeric`
  // asks for bytes.
  if (imp->IsNumeric()) {
    if (rawNumeric) return RawBytes(a, b, imp->DataSizeCore(nullptr));
    return static_cast<TDNumericImp const *>(imp)->CompareData(a, b);
  }
  return Unknown(code);
}
