// testing/kdshost/HostAllocator.cpp - DaNew and DaDelete of the test host.
#include "testing/kdshost/HostAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

namespace {

// Calls still to fail, buffers out, and type mismatches seen; atomic, so buffers can be made and
// freed from several threads.
std::atomic<int> gFailures{0};
std::atomic<int> gLive{0};
std::atomic<int> gMismatches{0};

// Sits right before the values; alignas(16) pads it to 16 bytes, so the values start 16 bytes into
// the block.
struct alignas(16) Header {
  int32_t type;
  int32_t count;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void *DaNew(int32_t type, int32_t count) {
  // A forced failure is used up even by a request that would have been refused anyway, and it
  // counts no live buffer.
  if (gFailures > 0) {
    --gFailures;
    return nullptr;
  }
  int32_t size = DataCache::ValueSize(static_cast<DataCache::cValTypDa>(type));
  // A type with no value size or a count below one answers null and counts nothing.
  if (size == 0 || count < 1) return nullptr;
  void *block = std::malloc(sizeof(Header) + size_t(size) * size_t(count));
  if (!block) return nullptr;
  auto *header = static_cast<Header *>(block);
  header->type = type;
  header->count = count;
  char *values = static_cast<char *>(block) + sizeof(Header);
  // Only strings and time values are constructed; values of other types are left uninitialized.
  if (type == DataCache::eStringDa) {
    for (int32_t i = 0; i < count; ++i) new (values + size_t(i) * size_t(size)) qor::kelp::StringBase();
  } else if (type == DataCache::eTimeDa) {
    for (int32_t i = 0; i < count; ++i) new (values + size_t(i) * size_t(size)) Zelt5::Timestamp();
  }
  ++gLive;
  return values;
}

extern "C" __attribute__((visibility("default"))) void DaDelete(int32_t type, void *storage) {
  if (!storage) return;
  // Steps back over the header, so storage must be a pointer DaNew answered.
  auto *header = reinterpret_cast<Header *>(static_cast<char *>(storage) - sizeof(Header));
  if (header->type != type) ++gMismatches;
  // Strings are destroyed by the type the header recorded, not the one passed; time values are not
  // destroyed. A mismatch is counted, but the block is freed all the same.
  if (header->type == DataCache::eStringDa) {
    auto *strings = static_cast<qor::kelp::StringBase *>(storage);
    for (int32_t i = 0; i < header->count; ++i) strings[i].~StringBase();
  }
  --gLive;
  std::free(header);
}

namespace suite_testing::kdshost {

void FailNextAllocations(int count) { gFailures = count; }
int LiveBuffers() { return gLive; }
int TypeMismatches() { return gMismatches; }

}  // namespace suite_testing::kdshost
