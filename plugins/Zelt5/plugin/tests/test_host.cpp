// The test program as the storage-interface host: it links the test host's
// allocator (testing/kdshost) and binds it; the model fakes.
#include "plugins/Zelt5/plugin/tests/test_host.h"

#include <gtest/gtest.h>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "testing/kdshost/HostAllocator.h"

namespace zelt5_test {

void BindTestAllocator() {
  ASSERT_EQ(0, DcPluginLib::BindHostAllocator(oslayer::module::programModule()));
}

void FailNextAllocations(int count) { suite_testing::kdshost::FailNextAllocations(count); }

int LiveBuffers() {
  EXPECT_EQ(0, suite_testing::kdshost::TypeMismatches()) << "DaDelete with another type than DaNew";
  return suite_testing::kdshost::LiveBuffers();
}

DataCache::IAttributeDa *FakeEntity::GetAttribute(int32_t index) { return attributes.at(size_t(index)); }

int32_t FakeEntity::GetAttributeIndex(const qor::kelp::StringBase &name) {
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i]->Name().Compare(name) == 0) return int32_t(i + 1);
  }
  return 0;
}

}  // namespace zelt5_test
