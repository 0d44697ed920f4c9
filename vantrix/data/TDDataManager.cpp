// vantrix/data/TDDataManager.cpp - counting and copying typed data in handles.
#include "vantrix/data/TDDataManager.h"

#include <algorithm>
#include <cstring>

#include "fundo/NumericSupport.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/paths/PathRef.h"
#include "vantrix/data/TDDataType.h"

namespace {

// Stable identifiers of this file's reports.
constexpr uint32_t kIdBoundTooLarge = 0x7D430001u;
constexpr uint32_t kIdEmptyBound = 0x7D430002u;
constexpr uint32_t kIdFixedLenWrong = 0x7D430003u;
constexpr uint32_t kIdSubStride = 0x7D430004u;

void Report(_DebugOutputLevel level, int32_t line, uint32_t id, char const *text) {
  DebugReportAt("TDDataManager", line, "", level, id, text);
}

// The running product of `rank` size words `step` words apart.
uint32_t CountElements(int32_t rank, int32_t const *words, int32_t step, int32_t *overflow) {
  // The flag is cleared first, so a caller sees 1 only when the call below finds an overflow.
  if (overflow) *overflow = 0;
  // A rank below 1 counts as a scalar, which is one element.
  if (rank < 1) return 1;
  uint32_t product = 1;
  bool empty = false;
  bool over = false;
  for (int32_t i = 0; i < rank; ++i) {
    int32_t size = words[i * step];
    // step 2 reads only the size of each (size, stride) pair. The overflow test adds bit lengths,
    // so it is cheap but cautious: product 2^15 (16 bits) times size 2^15 (16 bits) gives 32 and
    // is refused, while 3 (2 bits) times 5 (3 bits) gives 5 and passes.
    if (size == 0) {
      empty = true;
    } else if (CeilLog2(static_cast<int32_t>(product)) + CeilLog2(size) >= 31) {
      over = true;
    }
    product *= static_cast<uint32_t>(size);
  }
  // An empty dimension wins over overflow: the answer is 0 with the flag left clear. Callers can
  // tell an empty array from one that is too large only by the flag.
  if (empty) return 0;
  if (!over) return product;
  if (overflow) *overflow = 1;
  return 0;
}

LStr *Deref(LStr **handle) { return handle ? *handle : nullptr; }

// The destination handle sized for `len` characters with its length word set;
// a NULL handle stays NULL for an empty text.
FUNDO_NODISCARD MgErr SizeForText(LStr ***dst, int32_t len) {
  // A NULL handle with empty text stays NULL and counts as success, so callers must check *dst
  // before they write.
  if (!*dst) {
    if (len == 0) return mgNoErr;
    *dst = reinterpret_cast<LStr **>(DSNewHandle(static_cast<uint32_t>(len) + 4u));
    if (!*dst) return mFullErr;
  } else if ((**dst)->cnt != len) {
    // Each block is len plus the 4-byte count word. It is resized only when the count differs, and
    // an empty text keeps a 4-byte block.
    MgErr err = DSSetHandleSize(reinterpret_cast<UHandle>(*dst), static_cast<uint32_t>(len) + 4u);
    if (err) return err;
  }
  (**dst)->cnt = len;
  return mgNoErr;
}

// Room for characters a bounded or fixed-size handle was given by its owner.
int64_t Capacity(LStr **handle) {
  // A NULL handle has no room, so callers refuse any bound above 0 against it.
  if (!handle) return 0;
  return static_cast<int64_t>(DSGetHandleSize(reinterpret_cast<UHandle>(handle))) - 4;
}

// The copy shared by both bounded forms once the handle is known to hold the
// bound: n characters, then the length word or the zero fill.
FUNDO_NODISCARD MgErr FillBounded(uint8_t const *chars, int32_t srcLen, LStr **handle, int32_t size, int32_t bound,
                  int32_t line) {
  // The source length is clamped into [0, bound]: bound 8 with srcLen 12 copies 8 characters, and
  // srcLen -3 copies 0.
  int32_t n = std::max(0, std::min(bound, srcLen));
  // A size below -1 is the fixed form. Its length word must already equal the bound, or nothing is
  // copied.
  if (size < -1 && (*handle)->cnt != bound) {
    Report(kDebugSerious, line, kIdFixedLenWrong, "fixed string len prealloc'd wrong?");
    return mgArgErr;
  }
  if (n > 0) std::memmove((*handle)->str, chars, static_cast<size_t>(n));
  // Fixed form: the tail after n is zeroed and the length stays at bound, so bound 8 with n 5
  // zeroes 3 bytes. Bounded form: the length becomes n and the bytes past it are left as they
  // were.
  if (size < -1) {
    std::memset((*handle)->str + n, 0, static_cast<size_t>(bound - n));
  } else {
    (*handle)->cnt = n;
  }
  return mgNoErr;
}

constexpr char kBoundTooLarge[] =
    "Preallocated string exists whose type thinks it needs more memory than what is preallocated.";

// Each entry is a code's position within its group, counted from 0 as the labels mark; codes
// outside the groups answer 0.
constexpr unsigned char kNumPrec[32] = {
    0,                           // 0
    0, 1, 2, 3,                  // signed integers
    0, 1, 2, 3,                  // unsigned integers
    0, 1, 2,                     // floats
    0, 1, 2,                     // complexes
    0, 0, 0, 0, 0, 0,            // 15-20
    0, 1, 2,                     // unsigned with enum
    0,                           // 24
    0, 1, 2,                     // floats with units
    0, 1, 2,                     // complexes with units
    0,                           // 31
};
// The assert keeps exactly 32 entries, so any index from 0 to 31 stays inside the table.
static_assert(sizeof kNumPrec == 32);

}  // namespace

int32_t CeilLog2(int32_t n) {
  // The negation is done in unsigned arithmetic, so the most negative value gives magnitude 2^31
  // and 32 bits without signed overflow. Example: -5 has magnitude 5, which is 3 bits.
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int32_t bits = 0;
  while (magnitude != 0) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

uint32_t NArrayElts(int32_t rank, int32_t const *sizes, int32_t *overflow) {
  return CountElements(rank, sizes, 1, overflow);
}

uint32_t NSubArrayElts(int32_t rank, int32_t const *pairs, int32_t *overflow) {
  return CountElements(rank, pairs, 2, overflow);
}

uint32_t NArrayBinwds(int32_t rank, int32_t const *sizes, int32_t *overflow) {
  // Unlike NArrayElts, a rank below 1 answers 0 words.
  if (rank < 1) {
    if (overflow) *overflow = 0;
    return 0;
  }
  uint32_t outer = NArrayElts(rank - 1, sizes, overflow);
  int32_t last = sizes[rank - 1];
  // Rounded toward minus infinity, as the sizes may be negative.
  int64_t sum = static_cast<int64_t>(last) + 15;
  // The division rounds toward minus infinity: last 17 gives 32/16 = 2 words, last 16 gives 1, and
  // last -20 gives sum -5 and then -1.
  int64_t words = sum >= 0 ? sum / 16 : -((-sum + 15) / 16);
  // A zero outer count leaves set any overflow flag NArrayElts raised, so the result 0 can mean
  // either empty or too large.
  if (outer == 0 || last == 0) return 0;
  if (last >= 0 && words >= 0 &&
      CeilLog2(static_cast<int32_t>(outer)) + CeilLog2(static_cast<int32_t>(words)) < 31)
    return outer * static_cast<uint32_t>(words);
  if (overflow) *overflow = 1;
  return 0;
}

bool CompactSubArray(int32_t const *pairs, int32_t rank, int32_t elementSize) {
  // A rank of 0 or 1 is judged on the first pair's stride alone.
  if (rank <= 1) return pairs[1] == elementSize;
  for (int32_t i = 0; i + 1 < rank; ++i) {
    int32_t stride = pairs[2 * i + 1];
    // The product is taken in 64 bits, so a size times stride that wraps in 32 bits cannot pass as
    // equal. Example: pairs (3, 40),(10, 4) with element size 4 are compact, since 40 == 10*4 and
    // the last stride is 4.
    int64_t inner = static_cast<int64_t>(pairs[2 * (i + 1)]) * pairs[2 * (i + 1) + 1];
    if (stride < 1 || stride != inner) return false;
  }
  return pairs[2 * (rank - 1) + 1] == elementSize;
}

FUNDO_NODISCARD MgErr CopyLStr(LStr **src, LStr ***dst) {
  if (!dst) return mgArgErr;
  LStr *source = Deref(src);
  int32_t len = source ? source->cnt : 0;
  if (len < 0) len = 0;
  MgErr err = SizeForText(dst, len);
  // A NULL destination left NULL by an empty source means there is nothing to copy.
  if (err || !*dst) return err;
  if (source && len > 0) std::memmove((**dst)->str, source->str, static_cast<size_t>(len));
  return mgNoErr;
}

FUNDO_NODISCARD MgErr CopySString(VXSubStringRef const *src, LStr ***dst) {
  if (!src || !dst) return mgArgErr;
  int32_t len = std::max(0, src->len);
  // Empty text passes even with null chars or any stride.
  if (len > 0 && (!src->chars || src->stride != 1)) return mgArgErr;
  if (*dst && len > 0) {
    uint8_t *own = (**dst)->str;
    int32_t ownLen = (**dst)->cnt;
    // When the text lies inside the destination, the characters are slid to the start before the
    // block is resized, because they live in that block.
    if (src->chars >= own && src->chars < own + std::max(0, ownLen)) {
      // The text is part of the destination itself: slide it to the start.
      std::memmove(own, src->chars, static_cast<size_t>(len));
      (**dst)->cnt = len;
      return DSSetHandleSize(reinterpret_cast<UHandle>(*dst), static_cast<uint32_t>(len) + 4u);
    }
  }
  MgErr err = SizeForText(dst, len);
  if (err || !*dst) return err;
  if (len > 0) std::memcpy((**dst)->str, src->chars, static_cast<size_t>(len));
  return mgNoErr;
}

FUNDO_NODISCARD MgErr CopyBndFixString(LStr **src, LStr ***dst, int32_t size) {
  if (!dst) return mgArgErr;
  int32_t bound = size & 0x7FFFFFFF;
  // The mask drops the sign bit: size 8 is bounded with bound 8, and a negative size whose low
  // bits are 8 is fixed with bound 8. A NULL destination has capacity 0, so only bound 0 goes on,
  // and it then returns untouched.
  if (bound > Capacity(*dst)) {
    Report(kDebugSerious, __LINE__, kIdBoundTooLarge, kBoundTooLarge);
    return mgArgErr;
  }
  if (!*dst) return mgNoErr;
  // An empty bound is only reported at level 2; the copy still goes on.
  if (bound == 0) Report(kDebugLevel2, __LINE__, kIdEmptyBound, "empty bound/fixed string alloc'd?");
  LStr *source = Deref(src);
  // A NULL source copies as zero characters: the fixed form is zero-filled and the bounded form
  // gets count 0.
  return FillBounded(source ? source->str : nullptr, source ? source->cnt : 0, *dst, size, bound,
                     __LINE__);
}

FUNDO_NODISCARD MgErr CopySBndFixString(VXSubStringRef const *src, LStr ***dst, int32_t size) {
  if (!src || !dst) return mgArgErr;
  int32_t bound = size & 0x7FFFFFFF;
  if (bound > Capacity(*dst)) {
    Report(kDebugSerious, __LINE__, kIdBoundTooLarge, kBoundTooLarge);
    // The same capacity test as CopyBndFixString, but this one answers mFullErr instead of
    // mgArgErr.
    return mFullErr;
  }
  if (!*dst) return mgNoErr;
  // The stride is checked only after the NULL-destination return, so a NULL destination with bound
  // 0 accepts any stride.
  if (src->stride != 1) {
    DebugReportAt("TDDataManager", __LINE__, "", kDebugSerious, kIdSubStride, "substring stride=", src->stride);
    return mgArgErr;
  }
  // Characters to copy must exist.
  if (!src->chars && std::min(bound, src->len) > 0) return mgArgErr;
  return FillBounded(src->chars, src->len, *dst, size, bound, __LINE__);
}

FUNDO_NODISCARD MgErr CopyPath(PathRef *src, PathRef **dst) {
  if (!dst) return mgArgErr;
  if (src) return src->ConvertToPath(dst);
  PathRef empty;
  // A NULL source converts a default-constructed PathRef.
  return empty.ConvertToPath(dst);
}

unsigned char const *VXNumPrec() { return kNumPrec; }

namespace {
NormalHandleAllocationInterface const &DefaultInterface() {
  static NormalHandleAllocationInterface normal;
  return normal;
}
HandleAllocationInterface const *gAllocation = nullptr;
IVXHandleAllocInterfaceManagerForVantrix *gAllocationManager = nullptr;
bool (*gInflateHook)(TDR const &) = nullptr;
}  // namespace

HandleAllocationInterface const &VXHandleAllocInterface() {
  // The core's plain interface is used until a manager supplies one.
  return gAllocation ? *gAllocation : DefaultInterface();
}

void SetVXHandleAllocInterfaceMgr(IVXHandleAllocInterfaceManagerForVantrix *manager) {
  gAllocationManager = manager;
  // A later manager that gives NULL keeps the previous interface, not the default.
  if (manager)
    if (HandleAllocationInterface const *given = manager->GetHandleAllocationInterface()) gAllocation = given;
}

FUNDO_NODISCARD MgErr CopyFlatArray(int32_t headerSize, UHandle src, UHandle *dst, int32_t rank, int32_t elementSize) {
  if (!dst) return mgArgErr;
  HandleAllocationInterface const &allocation = VXHandleAllocInterface();
  // A NULL source disposes *dst and clears it, passing on the dispose error.
  if (!src) {
    if (!*dst) return mgNoErr;
    MgErr err = allocation.DisposeHandle(*dst);
    *dst = nullptr;
    return err;
  }
  uint32_t available = DSGetHandleSize(src);
  // The rank size words (4 bytes each) must lie within the source block.
  if (rank < 0 || int64_t{rank} * 4 > available) return mgArgErr;
  int64_t count = 1;
  // Multiplying stops once the count leaves the 32-bit range, so the 64-bit product cannot
  // overflow before the range check.
  for (int32_t i = 0; i < rank && count <= 0x7FFFFFFF && count >= -0x7FFFFFFF; ++i)
    count *= reinterpret_cast<int32_t const *>(*src)[i];
  // The copy never reads past the source block; a count beyond it is
  // refused before it is scaled by the element size.
  if (count < 0 || count > available) return mgArgErr;
  // Example: header 8, one size word of 5, element size 4 gives 28 bytes, which the source block
  // must hold.
  int64_t size = headerSize + int64_t{elementSize} * count;
  if (size < 0 || size > available) return mgArgErr;
  MgErr err = allocation.SetHandleSizeOrNew(dst, static_cast<uint32_t>(size));
  if (err) return err;
  // Header, size words and elements are copied as one run.
  if (size > 0) std::memmove(**dst, *src, static_cast<size_t>(size));
  return mgNoErr;
}

bool IsScalarCompatibleWithDynData(int16_t typeCode) {
  int32_t low = typeCode & 0xFF;
  // Low byte 0 or above 30 is refused before the numeric class is looked at.
  if (low == 0 || low > 30) return false;
  return NumClass(typeCode) != kNumClassComplex;
}

bool NeedsInflateForArrayElts(TDR const &elementType) {
  if (TDContainsBoundedOrFixed(elementType)) return true;
  // Bounded or fixed contents decide first; without a hook the answer is false.
  return gInflateHook ? gInflateHook(elementType) : false;
}

void SetNeedsInflateForArrayEltsProc(bool (*proc)(TDR const &)) { gInflateHook = proc; }
