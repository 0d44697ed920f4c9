// Lists of types saved as resources of the core's resource manager and
// loaded back.
#include <gtest/gtest.h>

#include <cstring>

#include "fundo/config/ResourceStore.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumericHandles.h"
#include "vantrix/record/TMTypeList.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/typelist/TDTypeListResources.h"

namespace {

constexpr uint32_t kType = 0x54594C53;  // 'TYLS'

// The resource manager runs for the test; stopping it frees the resources.
class TypeListResources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FundoInit(), 0); }
  void TearDown() override { EXPECT_EQ(FundoDeinit(), 0); }
  PersistTDData persist_{vantrix_test::kHostVersion};
};

TEST_F(TypeListResources, SavedListsLoadBackAsTheSharedDescriptors) {
  TDRFloat64 named(reinterpret_cast<unsigned char const *>("level"));
  ASSERT_EQ(SaveListOfOneType(&persist_, 300, kType, kResourceTypeData, named), 0);
  ASSERT_EQ(SaveListOfOneType(&persist_, 301, kType, kResourceTypeData, TDR()), 0);

  // The resource holds exactly the plain list bytes.
  UHandle stored = nullptr;
  ASSERT_EQ(RGet(kType, kResourceTypeData, 301, &stored), 0);
  ASSERT_EQ(DSGetHandleSize(stored), 6u);
  unsigned char const empty[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(*stored, empty, 6), 0);

  TDR back;
  ASSERT_EQ(LoadListOfOneType(&persist_, 300, kType, kResourceTypeData, &back), 0);
  EXPECT_EQ(back, named);
  back = GetiL();
  ASSERT_EQ(LoadListOfOneType(&persist_, 301, kType, kResourceTypeData, &back), 0);
  EXPECT_TRUE(back.IsNull());
  // Loading twice reads the same resource again.
  ASSERT_EQ(LoadListOfOneType(&persist_, 300, kType, kResourceTypeData, &back), 0);
  EXPECT_EQ(back, named);
}

TEST_F(TypeListResources, Failures) {
  TMTypeList two;
  uint32_t number = 0;
  ASSERT_EQ(two.AppendType(GetiL(), &number), 0);
  ASSERT_EQ(two.AppendType(GetfD(), &number), 0);
  uint32_t const values[2] = {7, 9};
  ASSERT_EQ(SaveListOfTypes(&persist_, 400, kType, kResourceTypeData, &two, values, 0, 0), 0);

  DebugCapture capture;
  TDR back;
  EXPECT_EQ(LoadListOfOneType(&persist_, 400, kType, kResourceTypeData, &back), 42);
  EXPECT_TRUE(capture.Contains(3, "UnFlattenOneType : We're only supposed to have one type."));
  EXPECT_EQ(LoadListOfOneType(&persist_, 401, kType, kResourceTypeData, &back), 7) << "no such resource";
  EXPECT_EQ(LoadListOfOneType(&persist_, 400, kType, kResourceTypeCode, &back), 7);
  // A taken id refuses the save; the flattened handle is freed, not leaked.
  EXPECT_EQ(SaveListOfOneType(&persist_, 400, kType, kResourceTypeData, GetiL()), 10);
  EXPECT_EQ(SaveListOfTypes(&persist_, 400, kType, kResourceTypeData, &two, nullptr, 0, 0), 10);
}

}  // namespace
