// The test program as the storage-interface host: its allocator, exported
// by name as a host's is, and the model fakes.
#include "plugins/Zelt5/plugin/tests/test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/Zelt5Timestamp.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace {

std::atomic<int> gFailures{0};
std::atomic<int> gLive{0};

// Every buffer starts with a header that remembers its count, so DaDelete
// can destroy the strings of type 8.
struct alignas(16) Header {
  int32_t type;
  int32_t count;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void *DaNew(int32_t type, int32_t count) {
  if (gFailures > 0) {
    --gFailures;
    return nullptr;
  }
  int32_t size = DataCache::ValueSize(DataCache::cValTypDa(type));
  if (size == 0 || count < 1) return nullptr;
  void *block = std::malloc(sizeof(Header) + size_t(size) * size_t(count));
  if (!block) return nullptr;
  auto *header = static_cast<Header *>(block);
  header->type = type;
  header->count = count;
  char *values = static_cast<char *>(block) + sizeof(Header);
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
  auto *header = reinterpret_cast<Header *>(static_cast<char *>(storage) - sizeof(Header));
  EXPECT_EQ(header->type, type) << "DaDelete with another type than DaNew";
  if (header->type == DataCache::eStringDa) {
    auto *strings = static_cast<qor::kelp::StringBase *>(storage);
    for (int32_t i = 0; i < header->count; ++i) strings[i].~StringBase();
  }
  --gLive;
  std::free(header);
}

namespace zelt5_test {

void BindTestAllocator() {
  ASSERT_EQ(0, DcPluginLib::BindHostAllocator(oslayer::module::programModule()));
}

void FailNextAllocations(int count) { gFailures = count; }

int LiveBuffers() { return gLive; }

DataCache::IAttributeDa *FakeEntity::GetAttribute(int32_t index) { return attributes.at(size_t(index)); }

int32_t FakeEntity::GetAttributeIndex(const qor::kelp::StringBase &name) {
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i]->Name().Compare(name) == 0) return int32_t(i + 1);
  }
  return 0;
}

}  // namespace zelt5_test
