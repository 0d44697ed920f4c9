// vantrix/container/TDSubArray.cpp - view records and their flattened form.
#include "vantrix/container/TDSubArray.h"

#include <cstring>
#include <new>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/pointer/TDPointer.h"

namespace {

// Implements the sub-array descriptor, whose data is a view record: a pointer to the first viewed
// element followed by one (size, stride) pair of 32-bit words per dimension.
// GetSubArrayRecordLayout gives the record's layout for a target platform. Records are copied and
// cleared as raw bytes and cannot be read back from a flattened stream. When written, a record
// gives its dimension sizes and then each viewed element, reached by stepping recursively with the
// strides. GetDimensionSpecifierTD and GetSubArrayTD build shared cluster descriptors that
// describe the same record as a cluster.
constexpr uint32_t SubTextId(char const *text) {
  // 32-bit FNV-1a hash of the text, which gives each message a stable id.
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

void SubReport(char const *text) { DebugReportAt("TDSubArray", __LINE__, "", kDebugSerious, SubTextId(text), text); }

int32_t PointerSize(ITargetPlatformAlignment *target) {
  return target ? target->GetPointerSize() : static_cast<int32_t>(sizeof(void *));
}

// Copied out with memcpy, as the record may be unaligned.
uint8_t const *ViewAddress(void const *record) {
  uint8_t const *p;
  std::memcpy(&p, record, sizeof p);
  return p;
}

// The (size, stride) pairs of a record, copied out (records may be unaligned).
std::vector<int32_t> Pairs(void const *record, int32_t n) {
  // Reads 2 * n words from just past the data pointer; n = 2 gives size0, stride0, size1, stride1.
  std::vector<int32_t> pairs(static_cast<size_t>(2 * n));
  if (n > 0) std::memcpy(pairs.data(), static_cast<uint8_t const *>(record) + sizeof(void *), pairs.size() * 4);
  return pairs;
}

// Adds the flattened size of every element the (size, stride) pairs view.
void SumViewed(TDImp const *e, VXDataWriter *writer, uint8_t const *p, int32_t const *pairs, int32_t left,
               uint64_t *sum) {
  // Recursion ends at a single element. Each level steps over pairs[0] elements by pairs[1] bytes,
  // so pairs {2, 16, 3, 4} visit offsets 0, 4, 8, 16, 20 and 24.
  if (left == 0) {
    *sum += e->FlatDataSize(writer, p);
    return;
  }
  for (int32_t i = 0; i < pairs[0]; ++i) SumViewed(e, writer, p + int64_t{i} * pairs[1], pairs + 2, left - 1, sum);
}

}  // namespace

// Default: no element and one variable dimension.
TDSubArrayImp::TDSubArrayImp() : TDArrayBaseImp(TDImpPtr(), TDDimList{TDDim::kVariable}, TDNameImpPtr(), TDTypedefImpPtr()) {}

TDSubArrayImp::TDSubArrayImp(TDImpPtr const &element, TDDimList dims)
    : TDArrayBaseImp(element, std::move(dims), TDNameImpPtr(), TDTypedefImpPtr()) {}

TDImpPtr TDSubArrayImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDSubArrayImp()); }

SubArrayRecordLayout GetSubArrayRecordLayout(ITargetPlatformAlignment *target) {
  // With no target, host pointer size: the pairs start after the pointer, each pair takes 8 bytes,
  // and the stride sits at offset 4 within a pair.
  if (!target) return {static_cast<int32_t>(sizeof(void *)), 8, 4};
  int32_t p = target->GetPointerSize();
  int32_t max = target->GetMaxAlignment();
  int32_t mode = target->GetAggregateAlignmentMode();
  AggregateLayout pair = LayOutAggregate({{4, 4}, {p, p}}, max, mode);
  // The pairs lie in a repeated block of one pair.
  int32_t blockAlignment = max < 2 ? 1 : (mode == 1 ? max : pair.alignment);
  AggregateLayout record = LayOutAggregate({{p, p}, {pair.size, blockAlignment}}, max, mode);
  return {record.offsets[1], pair.size, pair.offsets[1]};
}

// Pointer part plus one pair per dimension. With no target on a 64-bit host, two dimensions take 8
// + 8 * 2 = 24 bytes.
int32_t TDSubArrayImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  SubArrayRecordLayout l = GetSubArrayRecordLayout(target);
  return l.dimensionsOffset + l.pairSize * static_cast<int32_t>(GetNumDims());
}

int32_t TDSubArrayImp::GetAlignment(ITargetPlatformAlignment *target) const { return PointerSize(target); }

// The record owns nothing to release, so its bytes are just zeroed, sized by the host layout.
MgErr TDSubArrayImp::ShrinkData(void *data, void *, int32_t, HandleAllocationInterface const &) const {
  if (data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
  return 0;
}

// A shallow copy: the view pointer is copied, not the elements it views.
MgErr TDSubArrayImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (!source || !destination) return mgArgErr;
  MoveBlock(source, destination, DataSizeCore(nullptr));
  return mgNoErr;
}

// The flat size is fixed only when the dimensions are fixed and not too large, and the element's
// own flat size is fixed.
int32_t TDSubArrayImp::IsFlatDataFixedSize() const {
  int32_t b = BoundedOrFixed();
  TDImp const *e = GetEltTDNoCopy().get();
  return b < TDDim::kVariable && b != TDDim::kTooLarge && e && e->IsFlatDataFixedSize() ? 1 : 0;
}

// Reading is refused and reported, and error is set to mgArgErr.
int32_t TDSubArrayImp::ReadData(VXDataReader *, void *, int32_t, int32_t *error) const {
  SubReport("ReadData does not handle subArrays!");
  if (error) *error = mgArgErr;
  return 0;
}

// Writes the viewed elements in the same order SumViewed counts them, stopping at the first error.
void TDSubArrayImp::WriteLevel(VXDataWriter *writer, uint8_t const *p, int32_t const *pairs, int32_t left,
                               int32_t *error) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (left == 0) {
    e->WriteData(writer, p, 1, error);
    return;
  }
  for (int32_t i = 0; i < pairs[0] && *error == 0; ++i)
    WriteLevel(writer, p + int64_t{i} * pairs[1], pairs + 2, left - 1, error);
}

int32_t TDSubArrayImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  if (*err) return 0;
  // The return value is the bytes written by this call, measured from the buffer's count before.
  uint32_t before = writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
  int32_t n = static_cast<int32_t>(GetNumDims());
  TDImp const *e = GetEltTDNoCopy().get();
  for (int32_t r = 0; r < count && *err == 0 && data; ++r) {
    void const *record = static_cast<uint8_t const *>(data) + int64_t{r} * DataSizeCore(nullptr);
    std::vector<int32_t> pairs = Pairs(record, n);
    int32_t overflow = 0;
    NSubArrayElts(n, pairs.data(), &overflow);
    // A negative size is treated as overflow too.
    for (int32_t k = 0; k < n; ++k) overflow |= pairs[2 * k] < 0 ? 1 : 0;
    if (overflow) {
      // Zero sizes and no elements, as an array writes them, so a reader
      // stays in step.
      SubReport("Array number of elements overflowed");
      for (int32_t k = 0; k < n; ++k) writer->WriteI32(0);
      continue;
    }
    for (int32_t k = 0; k < n; ++k) writer->WriteI32(pairs[2 * k]);
    if (e) WriteLevel(writer, ViewAddress(record), pairs.data(), n, err);
    // The writer's own error becomes the caller's, which stops later records.
    if (*err == 0) *err = writer->GetError();
  }
  return writer->GetBuffer() ? static_cast<int32_t>(writer->GetBuffer()->GetBytesWritten() - before) : 0;
}

uint32_t TDSubArrayImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  int32_t n = static_cast<int32_t>(GetNumDims());
  // Starts from one 4-byte size word per dimension.
  uint64_t size = 4u * static_cast<uint32_t>(n);
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return static_cast<uint32_t>(size);
  // Without data only a bounded or fixed shape can be sized: its element count times the element's
  // flat size. A too-large shape answers all ones.
  if (!data) {
    int32_t b = BoundedOrFixed();
    if (b == TDDim::kTooLarge) return 0xFFFFFFFFu;
    if (b < TDDim::kVariable && TDDim::SizeOf(b) > 0)
      size += uint64_t{static_cast<uint32_t>(TDDim::SizeOf(b))} * e->FlatDataSize(writer, nullptr);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  }
  std::vector<int32_t> pairs = Pairs(data, n);
  int32_t overflow = 0;
  uint32_t count = NSubArrayElts(n, pairs.data(), &overflow);
  for (int32_t k = 0; k < n; ++k) overflow |= pairs[2 * k] < 0 ? 1 : 0;
  if (overflow) return static_cast<uint32_t>(size);
  // Fixed-size elements are counted by multiplication: 6 viewed 8-byte elements in 2 dimensions
  // give 8 + 48 = 56 bytes.
  if (e->IsFlatDataFixedSize()) {
    size += uint64_t{count} * e->FlatDataSize(writer, nullptr);
  } else if (count != 0) {
    // Elements of their own sizes: each viewed element counts.
    SumViewed(e, writer, ViewAddress(data), pairs.data(), n, &size);
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

namespace {

GlobalTypeEntry gDimensionSpecifierEntry;
GlobalTypeEntry gSubArrayRecordEntry;

unsigned char const *RecordName(char const *text) { return reinterpret_cast<unsigned char const *>(text); }

}  // namespace

TDRCluster const &GetDimensionSpecifierTD() {
  // Built through the shared entry: a cluster holding a size field from GetiL named dimensionSize
  // and a pointer field named stride.
  TDR const &shared = TDSharedType(gDimensionSpecifierEntry, [] {
    TDWCluster specifier(RecordName("DimensionSpecifier"));
    TDW size = GetiL().CheckOut();
    // Only exhausted memory fails: the field then stays unnamed, its place and type intact.
    static_cast<void>(size.SetName(RecordName("dimensionSize")));
    specifier << size << TDWPtr(RecordName("stride"));
    return specifier.CheckIn();
  });
  // The entry holds a cluster; the handle type says so.
  return *static_cast<TDRCluster const *>(&shared);
}

TDRCluster const &GetSubArrayTD() {
  TDR const &shared = TDSharedType(gSubArrayRecordEntry, [] {
    TDWCluster record(RecordName("SubArray"));
    // A repeated block of one dimension specifier follows dataPtr, matching the record's pairs.
    TDWRepeatedBlock dimensions(1, GetDimensionSpecifierTD().CheckOut());
    // Only exhausted memory fails: the field then stays unnamed, its place and type intact.
    static_cast<void>(dimensions.SetName(RecordName("dimensionSpecifier")));
    record << TDWPtr(RecordName("dataPtr")) << dimensions;
    return record.CheckIn();
  });
  return *static_cast<TDRCluster const *>(&shared);
}
