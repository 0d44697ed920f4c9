// vantrix/container/TDArrayData.cpp - creating, sizing, resetting and freeing array data.
#include "vantrix/container/TDArrayData.h"

#include <algorithm>
#include <cstring>

#include "fundo/debug/DebugStream.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDLayout.h"

namespace {

// Reports without an identifier of their own carry a stable hash of their text.
constexpr uint32_t DataTextId(char const *text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

constexpr char kTooLargeNstrt[] = "SetArraySizeFromTDPtr: array too large? nstrt=";
constexpr char kAllocatedTooLarge[] = "Allocated array too large, ne = ";
constexpr char kResetWithoutData[] = "ResetToDefaultArrayData?";
constexpr char kDataPreallocTooSmall[] =
    "Array exists whose type thinks it needs more memory than what is preallocated.";

// Every report goes out at the serious level, tagged with the hash of its text as the message id.
// The number is optional; when it is given it is appended after the text.
void DataReport(int32_t line, char const *text, long long const *number = nullptr) {
  DebugStream ds("TDArrayData", line, "", kDebugSerious);
  ds.SetMessageId(DataTextId(text));
  ds.Append(text);
  if (number) ToDebugStream(ds, *number);
  ds.Process();
}

// A datum may lie at any offset of a packed cluster: its slot is read and
// written as bytes.
UHandle Slot(void const *datum) {
  UHandle h;
  std::memcpy(&h, datum, sizeof h);
  return h;
}
void SetSlot(void *datum, UHandle h) { std::memcpy(datum, &h, sizeof h); }

int32_t const *DataWords(UHandle h) { return reinterpret_cast<int32_t const *>(*h); }
int32_t *DataMutableWords(UHandle h) { return reinterpret_cast<int32_t *>(*h); }

// Elements whose data shape is anything but none get per-element inflate, deflate, shrink and
// reset calls in this file; the other elements are handled only as bytes that get zeroed.
bool NotPlain(TDImp const *element) { return element->DataShapeCore(1) != kDataShapeNone; }

// Elements the handle can hold from offset h on (its real size decides, not
// its size words).
uint32_t Capacity(UHandle h, int32_t offset, int32_t size) {
  // For example, a 20-byte handle with offset 8 and element size 4 holds 3 elements. A size of
  // zero or less, or a handle no larger than the offset, yields 0, so callers' loops never touch
  // bytes past the handle.
  uint32_t bytes = DSGetHandleSize(h);
  if (size <= 0 || bytes <= static_cast<uint32_t>(offset)) return 0;
  return (bytes - static_cast<uint32_t>(offset)) / static_cast<uint32_t>(size);
}

// The size words a default value carries: fixed dimensions their size,
// the others 0.
void WriteDefaultWords(UHandle h, TDDimList const *dims) {
  if (!dims) return;
  int32_t *words = DataMutableWords(h);
  for (size_t i = 0; i < dims->size(); ++i) words[i] = TDDim::IsFixed((*dims)[i]) ? TDDim::SizeOf((*dims)[i]) : 0;
}

bool AnyNonZeroSize(TDDimList const *dims) {
  if (!dims) return false;
  // Variable dimensions never count here; only a fixed or bounded dimension with a non-zero size
  // makes this true.
  return std::any_of(dims->begin(), dims->end(), [](int32_t w) { return !TDDim::IsVariable(w) && TDDim::SizeOf(w) != 0; });
}

// The preallocated element count of default data, or an error: 2 for a list
// too large or a size at the limit.
FUNDO_NODISCARD MgErr Preallocation(TDImp const *element, TDDimList const *dims, uint32_t *count) {
  int32_t b = DimsBoundedOrFixed(dims);
  if (b == TDDim::kTooLarge) return mFullErr;
  *count = TDDim::IsVariable(b) ? 0 : static_cast<uint32_t>(TDDim::SizeOf(b));
  return CheckArrayDataLimit(*count, element->DataSizeCore(nullptr));
}

}  // namespace

int32_t ArrayDatumSize(ITargetPlatformAlignment const *target) {
  // With no target given, the host pointer size is used.
  return target ? target->GetPointerSize() : static_cast<int32_t>(sizeof(void *));
}

int32_t ArrayElementOffset(TDImp const *element, int32_t numDims, ITargetPlatformAlignment *target) {
  // Each dimension has one 4-byte size word in front of the elements, so 2 dimensions give 8 bytes
  // before the element alignment pads them. A negative dimension count is treated as 0.
  int32_t words = 4 * (numDims > 0 ? numDims : 0);
  return element ? element->AlignDatumCore(words, target) : words;
}

FUNDO_NODISCARD MgErr CheckArrayDataLimit(uint32_t count, int32_t elementSize) {
  // For example, with element size 8 the limit is 0x40000000 / 8 = 134217728, and any count at or
  // above that fails. An element size of zero or less skips the check. Keeping size times count
  // below 0x40000000 also keeps the uint32 totals computed by callers from wrapping.
  if (elementSize > 0 && count >= 0x40000000u / static_cast<uint32_t>(elementSize)) return mFullErr;
  return mgNoErr;
}

FUNDO_NODISCARD MgErr ArraySetSize(TDImp const *element, int32_t numDims, UHandle *handle, uint32_t newCount, bool keep,
                   int32_t arg) {
  if (!element || !handle) return mgArgErr;
  UHandle h = *handle;
  uint32_t old = 0;
  if (h) {
    // A single dimension reads its one size word directly. With more dimensions the words are
    // multiplied by NArrayElts, which flags overflow instead of returning a wrapped count.
    if (numDims == 1) {
      old = static_cast<uint32_t>(DataWords(h)[0]);
    } else {
      int32_t overflow = 0;
      old = NArrayElts(numDims, DataWords(h), &overflow);
      if (overflow) {
        long long n = old;
        DataReport(__LINE__, kTooLargeNstrt, &n);
        return mgArgErr;
      }
    }
  }
  int32_t s = element->DataSizeCore(nullptr);
  if (MgErr err = CheckArrayDataLimit(newCount, s)) return err;
  int32_t offset = ArrayElementOffset(element, numDims, nullptr);
  // For example, size 4, newCount 3 and offset 4 give 16 bytes. Neither this function nor its
  // growth paths write the size words; ArraySetSizeFromHandle writes them after the call.
  uint32_t total = static_cast<uint32_t>(s) * newCount + static_cast<uint32_t>(offset);

  if (old < newCount) {
    uint32_t from = old;
    if (h) {
      // The size words may claim more than the handle holds; only what it
      // really holds is kept.
      from = std::min(old, Capacity(h, offset, s));
      if (MgErr err = DSSetHandleSize(h, total)) return err;
      // The gain is measured from the count actually held, so slots the size words claimed but the
      // handle lacked are zeroed too. For example, size words 5, capacity 3 and newCount 6 give
      // from 3, so three elements are cleared at offset + 3*s.
      uint32_t gained = (newCount - from) * static_cast<uint32_t>(s);
      ClearMem(*h + total - gained, static_cast<int32_t>(gained));
    } else if (newCount != 0 || keep) {
      h = DSNewHClr(total);
      if (!h) return mFullErr;
      *handle = h;
    } else {
      return mgNoErr;
    }
    // Only the newly gained elements are inflated; those below from already hold data.
    if (NotPlain(element)) {
      for (uint32_t i = from; i < newCount; ++i) {
        if (MgErr err = element->InflateDefData(*h + offset + static_cast<size_t>(i) * s, 0, 1, arg)) return err;
      }
    }
    return mgNoErr;
  }
  // Without a handle, newCount here is 0, so keep yields a handle of just the header.
  if (!h) {
    if (!keep) return mgNoErr;
    h = DSNewHClr(total);
    if (!h) return mFullErr;
    *handle = h;
    return mgNoErr;
  }
  if (old == newCount) return mgNoErr;
  // Elements past the new count are deflated before the resize so that any data they own is
  // released; the loop stops at what the handle really holds.
  if (NotPlain(element)) {
    uint32_t held = std::min(old, Capacity(h, offset, s));
    NormalHandleAllocationInterface allocation;
    for (uint32_t i = newCount; i < held; ++i) {
      uint8_t *e = *h + offset + static_cast<size_t>(i) * s;
      (void)element->DeflateData(e, e + s, 1, allocation);  // releasing the dropped tail only
    }
  }
  // With a count of 0 and no keep, the header is zeroed. The handle is then cut to the offset size
  // and stays allocated.
  if (newCount == 0 && !keep) ClearMem(*h, static_cast<int32_t>(std::min(total, DSGetHandleSize(h))));
  return DSSetHandleSize(h, total);
}

FUNDO_NODISCARD MgErr ArraySetSizeFromHandle(TDImp const *element, int32_t numDims, UHandle *destination, UHandle source,
                             int32_t arg) {
  if (!element || !destination) return mgArgErr;
  uint32_t count = 0;
  bool keep = false;
  // For more than one dimension, keep is set when any source word is non-zero. For example,
  // dimensions {0, 5} have count 0 but still get a handle to carry their words.
  if (source) {
    int32_t overflow = 0;
    count = NArrayElts(numDims, DataWords(source), &overflow);
    if (overflow) {
      long long n = count;
      DataReport(__LINE__, kTooLargeNstrt, &n);
      return mgArgErr;
    }
    if (numDims > 1) {
      for (int32_t i = 0; i < numDims; ++i) keep = keep || DataWords(source)[i] != 0;
    }
  }
  if (MgErr err = ArraySetSize(element, numDims, destination, count, keep, arg)) return err;
  // The size words are copied after the resize; a null source writes zeros.
  if (*destination && numDims > 0) {
    int32_t *words = DataMutableWords(*destination);
    for (int32_t i = 0; i < numDims; ++i) words[i] = source ? DataWords(source)[i] : 0;
  }
  return mgNoErr;
}

FUNDO_NODISCARD MgErr ArrayInflateDefData(TDImp const *element, TDDimList const *dims, void *datum, int32_t mode, int32_t clear,
                          int32_t arg) {
  if (!datum) return mgArgErr;
  // In mode 0 with clear set, the slot starts empty, so the early return below leaves no stale
  // handle in it.
  if (mode == 0 && clear) SetSlot(datum, nullptr);
  if (!element) return mgArgErr;
  uint32_t prealloc = 0;
  if (MgErr err = Preallocation(element, dims, &prealloc)) return err;
  int32_t s = element->DataSizeCore(nullptr);
  int32_t n = dims ? static_cast<int32_t>(dims->size()) : 0;
  int32_t offset = ArrayElementOffset(element, n, nullptr);
  // A default with nothing preallocated and no non-zero fixed or bounded size keeps a null slot
  // rather than an empty handle.
  if (mode == 0 && prealloc == 0 && !AnyNonZeroSize(dims)) return mgNoErr;
  // Mode 0 always puts a fresh handle in the slot; other modes allocate only when the slot is
  // empty.
  if (mode == 0 || !Slot(datum)) {
    UHandle h = DSNewHClr(static_cast<uint32_t>(s) * prealloc + static_cast<uint32_t>(offset));
    if (!h) return mFullErr;
    SetSlot(datum, h);
    WriteDefaultWords(h, dims);
  }
  UHandle h = Slot(datum);
  uint32_t count = prealloc;
  // Outside mode 0, the existing size words decide the count. An overflow counts as 0, and the
  // count is capped by what the handle really holds.
  if (mode != 0) {
    int32_t overflow = 0;
    count = NArrayElts(n, DataWords(h), &overflow);
    if (overflow) count = 0;
    count = std::min(count, Capacity(h, offset, s));
  }
  if (count != 0 && NotPlain(element)) {
    for (uint32_t i = 0; i < count; ++i) {
      if (MgErr err = element->InflateDefData(*h + offset + static_cast<size_t>(i) * s, mode, 1, arg)) return err;
    }
  }
  return mgNoErr;
}

int32_t ArrayDeflateData(TDImp const *element, TDDimList const *dims, void *begin, void *end, int32_t dispose,
                         HandleAllocationInterface const &allocation) {
  // The return value is the number of bytes released: the elements' own data plus the handle, less
  // whatever stays allocated.
  if (!begin || end <= begin || !Slot(begin)) return 0;
  UHandle h = Slot(begin);
  int32_t n = dims ? static_cast<int32_t>(dims->size()) : 0;
  int32_t s = element ? element->DataSizeCore(nullptr) : 0;
  int32_t offset = ArrayElementOffset(element, n, nullptr);
  int32_t b = DimsBoundedOrFixed(dims);
  int64_t released = 0;
  if (element && NotPlain(element)) {
    int32_t overflow = 0;
    uint32_t count = NArrayElts(n, DataWords(h), &overflow);
    if (overflow) {
      long long c = count;
      DataReport(__LINE__, kAllocatedTooLarge, &c);
      return 0;
    }
    // For a non-negative bound, every preallocated slot up to the bound is deflated, not just
    // those counted by the size words.
    if (b >= 0) count = static_cast<uint32_t>(b);
    count = std::min(count, Capacity(h, offset, s));
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t *e = *h + offset + static_cast<size_t>(i) * s;
      released += element->DeflateData(e, e + s, 1, allocation);
    }
  }
  uint32_t size = DSGetHandleSize(h);
  released += size;
  if (dispose) {
    allocation.DisposeHandle(h);
    SetSlot(begin, nullptr);
    return static_cast<int32_t>(released);
  }
  // A variable shape is cut back to its header, whose words are zeroed, and the kept header is not
  // counted as released.
  if (TDDim::IsVariable(b)) {
    if (allocation.SetHandleSize(h, static_cast<uint32_t>(offset)) == mgNoErr) ClearMem(*h, offset);
    released -= offset;
  } else if (b < 0) {
    // Fixed (or too large): the shape stays, the elements are cleared.
    if (size > static_cast<uint32_t>(offset)) ClearMem(*h + offset, static_cast<int32_t>(size) - offset);
    released -= size;
  } else {
    ClearMem(*h, std::min<int32_t>(4 * n, static_cast<int32_t>(size)));
    released -= size;
  }
  return static_cast<int32_t>(released);
}

int32_t ArrayShrinkData(TDImp const *element, TDDimList const *dims, void *datum, int32_t mode,
                        HandleAllocationInterface const &allocation) {
  if (!datum || !element) return 0;
  UHandle h = Slot(datum);
  if (!h) return 0;
  int32_t n = dims ? static_cast<int32_t>(dims->size()) : 0;
  // Only the first dimension decides whether the whole handle can be given back in mode 0.
  bool firstVariable = n > 0 && TDDim::IsVariable((*dims)[0]);
  int32_t s = element->DataSizeCore(nullptr);
  int32_t offset = ArrayElementOffset(element, n, nullptr);
  int64_t sum = 0;
  if (NotPlain(element)) {
    int32_t overflow = 0;
    uint32_t count = NArrayElts(n, DataWords(h), &overflow);
    if (overflow) {
      DataReport(__LINE__, "allocated array too large");
      return 0;
    }
    count = std::min(count, Capacity(h, offset, s));
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t *e = *h + offset + static_cast<size_t>(i) * s;
      sum += (firstVariable && mode == 0) ? element->DeflateData(e, e + s, 1, allocation)
                                          : element->ShrinkData(e, e + s, mode, allocation);
    }
  }
  if (firstVariable && mode == 0) {
    // The 4 extra bytes are added to the count along with the handle size before disposal.
    sum += DSGetHandleSize(h) + 4;
    allocation.DisposeHandle(h);
    SetSlot(datum, nullptr);
  } else if (n > 0 && TDDim::IsBounded((*dims)[0]) && mode == 0) {
    ClearMem(*h, std::min<int32_t>(4 * n, static_cast<int32_t>(DSGetHandleSize(h))));
  }
  return static_cast<int32_t>(sum);
}

FUNDO_NODISCARD MgErr ArrayResetToDefaultData(TDImp const *element, TDDimList const *dims, void *datum) {
  if (!datum) return mgArgErr;
  if (!element) return mgArgErr;
  uint32_t prealloc = 0;
  if (MgErr err = Preallocation(element, dims, &prealloc)) return err;
  int32_t s = element->DataSizeCore(nullptr);
  int32_t n = dims ? static_cast<int32_t>(dims->size()) : 0;
  int32_t offset = ArrayElementOffset(element, n, nullptr);
  // An existing handle with nothing to preallocate stays as it is if any fixed or bounded size is
  // non-zero. Otherwise it is deflated and disposed, leaving a null slot. The end pointer one
  // handle past the datum only has to lie after begin.
  if (Slot(datum) && prealloc == 0) {
    if (AnyNonZeroSize(dims)) return mgNoErr;
    NormalHandleAllocationInterface allocation;
    ArrayDeflateData(element, dims, datum, static_cast<uint8_t *>(datum) + sizeof(UHandle), 1, allocation);
  }
  UHandle h = Slot(datum);
  if (!h) {
    if (prealloc != 0) {
      DataReport(__LINE__, kResetWithoutData);
      return mgArgErr;
    }
    return mgNoErr;
  }
  // The handle must fit both the preallocated elements and every size word before anything is
  // written.
  if (Capacity(h, offset, s) < prealloc || DSGetHandleSize(h) < static_cast<uint32_t>(4 * n)) {
    DataReport(__LINE__, kDataPreallocTooSmall);
    return mFullErr;
  }
  WriteDefaultWords(h, dims);
  if (prealloc != 0) {
    // Plain elements are simply zeroed; the others are reset one by one.
    if (!NotPlain(element)) {
      ClearMem(*h + offset, static_cast<int32_t>(prealloc * static_cast<uint32_t>(s)));
    } else {
      for (uint32_t i = 0; i < prealloc; ++i) {
        if (MgErr err = element->ResetToDefaultData(*h + offset + static_cast<size_t>(i) * s)) return err;
      }
    }
  }
  return mgNoErr;
}

int32_t ArrayVerifyData(TDImp const *element, TDDimList const *dims, void const *datum, VXContext const *context) {
  if (!datum) return mgNoErr;
  UHandle h = Slot(datum);
  if (!h) return mgNoErr;
  int32_t error = 0;
  uint32_t eltOffset = 0;
  int32_t n = dims ? static_cast<int32_t>(dims->size()) : 0;
  int32_t s = element ? element->DataSizeCore(nullptr) : 0;
  int32_t offset = ArrayElementOffset(element, n, nullptr);
  uint32_t count = 0;
  if (!IsDSHandle(h) || DSGetHandleSize(h) < static_cast<uint32_t>(4 * n)) {
    ReportVerifyFinding(&error, VerifyFinding::kBadHandle);
  } else {
    int32_t overflow = 0;
    // A negative size word is marked through the overflow flag, so it is reported as a bad handle.
    for (int32_t i = 0; i < n; ++i) overflow |= DataWords(h)[i] < 0 ? 1 : 0;
    if (n > 0 && element && element->GetTypeCode() == 0x20) {
      count = NArrayBinwds(n, DataWords(h), &overflow);
    } else {
      count = NArrayElts(n, DataWords(h), &overflow);
    }
    // For example, a count of 3, size 4 and offset 8 need 20 bytes. An empty array needs only its
    // 4*n size-word bytes.
    uint64_t needed = uint64_t{count} * static_cast<uint32_t>(s > 0 ? s : 0) +
                      static_cast<uint32_t>(count ? offset : 4 * n);
    if (overflow || DSGetHandleSize(h) < needed) {
      ReportVerifyFinding(&error, VerifyFinding::kBadHandle);
    } else {
      int32_t b = DimsBoundedOrFixed(dims);
      if (!TDDim::IsVariable(b)) {
        uint32_t total = static_cast<uint32_t>(TDDim::SizeOf(b));
        bool fixed = b < 0;
        // Without preallocation, a bounded shape is itself a finding, and the count must equal the
        // size. With preallocation, a fixed count must match exactly, while a bounded count may be
        // anything up to the bound.
        if (!TDPreAllocationEnabled()) {
          if (count != total) ReportVerifyFinding(&error, VerifyFinding::kElementCount);
          if (!fixed) ReportVerifyFinding(&error, VerifyFinding::kBoundedWithoutPreallocation);
        } else if ((fixed && total != count) || (!fixed && total < count)) {
          ReportVerifyFinding(&error, VerifyFinding::kElementCount);
        }
      }
      if (element && NotPlain(element)) {
        for (uint32_t i = 0; i < count; ++i) {
          eltOffset = static_cast<uint32_t>(offset) + i * static_cast<uint32_t>(s);
          // Checking stops at the first failing element, whose offset goes into the report.
          if (int32_t r = element->VerifyData(*h + eltOffset, context)) {
            error |= r;
            break;
          }
        }
      }
    }
  }
  if (error) ReportVerifyError(error, 0x40, datum, eltOffset);
  return error;
}

void *ArrayFirstElementPtr(TDImp const *element, int32_t numDims, UHandle handle, ITargetPlatformAlignment *target) {
  if (!element || !handle) return nullptr;
  // The offset uses the given target's alignment, unlike the other calls here, which pass no
  // target.
  return *handle + ArrayElementOffset(element, numDims, target);
}
