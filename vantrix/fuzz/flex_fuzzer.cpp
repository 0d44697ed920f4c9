// Flex-data blocks from outside bytes: a block that reads writes a block
// that reads back to a descriptor that writes the same bytes and reads back
// to itself; the
// element walkers run over the same bytes. The block's total is held to
// the input's size, as a caller holds it to its buffer. Read into a
// variant, a block that reads writes and reads back to the same variant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/flex/FlexData.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// The host's helper for refnums: TCP connection refnums as their four
// value bytes, and nothing else.
class TcpSightline : public ISightlineHelper {
 public:
  TDR AcceptedRefnumTD() override { return TDRTCPNetConnRefnum(); }
  int32_t WriteRefnum(void const *datum, std::vector<uint8_t> *out) override {
    auto const *b = static_cast<uint8_t const *>(datum);
    out->insert(out->end(), b, b + 4);
    return 0;
  }
  int32_t ReadRefnum(uint8_t const *bytes, uint32_t length, void *datum) override {
    if (length != 4) return 1;
    std::memcpy(datum, bytes, 4);
    return 0;
  }
};

void EnsureTypeManager() {
  static bool ready = [] {
    EnsureFuzzTypeManager();
    static FuzzPlainMDT manager(kDataShapeNone);
    SetMDTManagerInterface(&manager);
    static TcpSightline sightline;
    SetSightlineHelper(&sightline);
    return true;
  }();
  (void)ready;
}

void Release(TDR const &td, void *data) {
  if (!data) return;
  TDImp const *imp = td.GetImpRaw();
  (void)imp->DeflateData(data, static_cast<uint8_t *>(data) + imp->DataSizeCore(nullptr), 1, VXHandleAllocInterface());  // releasing only
  DSDisposePtr(static_cast<UPtr>(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  EnsureTypeManager();
  if (size < 4 || size > 0x100000) return 0;
  std::vector<uint8_t> block(data, data + size);
  uint32_t total = 0;
  std::memcpy(&total, block.data(), 4);
  if (total > size) {
    total = static_cast<uint32_t>(size);
    std::memcpy(block.data(), &total, 4);
  }

  uint8_t const *start = block.data() + 4, *end = block.data() + total;
  uint32_t elementSize = 0;
  if (FlexElementSize(start, end, &elementSize) == 0 && elementSize > static_cast<uint32_t>(end - start)) std::abort();
  if (uint8_t const *marker = FindFlexMarker(start, end, 0x0002)) {
    if (marker < start || marker >= end) std::abort();
    uint8_t const *word = SkipToTypeWord(marker + 2, end);
    if (word && (word < start || word >= end)) std::abort();
  }

  // Into a variant, attributes included: what reads writes and reads back
  // the same. A variant held in a variant loses one level once.
  VxVariant *variant = nullptr;
  if (UnflattenFlexDataToVariant(block.data(), total, &variant) == 0) {
    std::vector<uint8_t> flat;
    if (FlattenVariantToFlexData(&flat, variant) == 0) {
      VxVariant *back = nullptr;
      if (UnflattenFlexDataToVariant(flat.data(), flat.size(), &back) != 0) std::abort();
      std::vector<uint8_t> flat2;
      if (FlattenVariantToFlexData(&flat2, back) != 0) std::abort();
      VxVariant *back2 = nullptr;
      if (UnflattenFlexDataToVariant(flat2.data(), flat2.size(), &back2) != 0) std::abort();
      if (!VxVariantIsSameAs(back, back2)) std::abort();
      VxVariantDestroy(back);
      VxVariantDestroy(back2);
    }
    VxVariantDestroy(variant);
    // Without attributes the same block reads too, and brings none.
    VxVariant *bare = nullptr;
    if (UnflattenFlexDataToVariant(block.data(), total, &bare, false) != 0) std::abort();
    if (bare && bare->GetAttributeCount() != 0) std::abort();
    VxVariantDestroy(bare);
  }

  TDR td;
  void *value = nullptr;
  if (UnflattenFromVIFlexData(&td, &value, reinterpret_cast<char const *>(block.data()), nullptr, false, nullptr,
                              false) != 0) {
    if (value) std::abort();
    return 0;
  }
  std::vector<uint8_t> first;
  MgErr written = FlattenToVIFlexData(&first, td, value, true, true, false);
  Release(td, value);
  if (written != 0) return 0;
  TDR again;
  void *second = nullptr;
  if (UnflattenFromVIFlexData(&again, &second, reinterpret_cast<char const *>(first.data()), nullptr, false, nullptr,
                              false) != 0)
    std::abort();
  // The first read may change the kind where the format says so (a 16-bit
  // Boolean comes back as an Int16); from then on nothing changes.
  std::vector<uint8_t> rewritten;
  if (FlattenToVIFlexData(&rewritten, again, second, true, true, false) != 0 || rewritten != first) std::abort();
  Release(again, second);
  TDR third;
  if (UnflattenFromVIFlexData(&third, nullptr, reinterpret_cast<char const *>(rewritten.data()), nullptr, false,
                              nullptr, false) != 0 ||
      third != again)
    std::abort();
  return 0;
}
