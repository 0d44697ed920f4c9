/*
 * Tests binding the host's allocation exports from a loaded module, and the ToDefaultValues record
 * of default values per type. ToValueContainerDa allocates through those exports, so tests that
 * store values bind the test allocator first and the leak count is read from the test host. The
 * first two tests each require that no allocator is bound when they start.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/support/TestSupport.h"

namespace {

using DataCache::ToNamedValueDa;
using DataCache::ToValueContainerDa;

TEST(HostAllocator, BindsTheHostExportsAndKeepsThemOnAFailedRebind) {
  EXPECT_FALSE(DcPluginLib::HostAllocatorBound());
  zelt5_test::BindTestAllocator();
  EXPECT_TRUE(DcPluginLib::HostAllocatorBound());
  // A module without the exports: the binding answers 60 and the good one stays.
  std::string error;
  void *other = oslayer::module::load(suite_testing::builtProgram("liboslayer.so"), &error);
  ASSERT_NE(nullptr, other) << error;
  // A module without the exports, and a null module, return 60 and leave the earlier binding in
  // place.
  EXPECT_EQ(60, DcPluginLib::BindHostAllocator(other));
  EXPECT_EQ(60, DcPluginLib::BindHostAllocator(nullptr));
  EXPECT_TRUE(DcPluginLib::HostAllocatorBound());
  ToValueContainerDa values;
  values = int32_t(7);
  EXPECT_EQ(7, values.GetLong());
  // Storing one value holds exactly one live buffer.
  EXPECT_EQ(1, zelt5_test::LiveBuffers());
  oslayer::module::unload(other);
}

TEST(HostAllocator, AllocationWithoutBindingThrowsInsteadOfCallingNull) {
  ASSERT_FALSE(DcPluginLib::HostAllocatorBound());
  ToValueContainerDa values;
  try {
    // With nothing bound the store throws eInterfaceNoConnectionDa, and the container stays empty.
    values = int32_t(7);
    FAIL() << "no exception";
  } catch (DataCache::cErrCodeDa code) {
    EXPECT_EQ(DataCache::eInterfaceNoConnectionDa, code);
  }
  EXPECT_EQ(0, values.Count());
  EXPECT_THROW(values.BeginFill(DataCache::eF64Da, 3), DataCache::cErrCodeDa);
  // Buffers of the caller's own can still be held and forgotten.
  double own[2] = {1, 2};
  // Attaching the caller's own buffer needs no allocation, so it works without a binding.
  EXPECT_TRUE(values.Attach(DataCache::eF64Da, 2, own));
  EXPECT_EQ(2.0, values.GetDouble(1));
}

TEST(DefaultValues, StartWithTheDesignedValues) {
  zelt5_test::BindTestAllocator();
  DcPluginLib::ToDefaultValues defaults;
  EXPECT_EQ(0, defaults.byteValue);
  EXPECT_EQ(-32767, defaults.shortValue);
  EXPECT_EQ(-1234567890, defaults.longValue);
  EXPECT_EQ(-1234567890, defaults.longLongValue);
  EXPECT_EQ(1.111111e30f, defaults.floatValue);
  EXPECT_EQ(1.1111111e300, defaults.doubleValue);
  EXPECT_EQ(Zelt5::Timestamp(0.0, 0.0), defaults.timeValue);
  EXPECT_EQ(0, defaults.stringValue.Compare(u";;;;;"));
  EXPECT_EQ(0u, defaults.instanceValue);
}

TEST(DefaultValues, NoValueRecordsReplaceTheDefaultOfTheirType) {
  zelt5_test::BindTestAllocator();
  DcPluginLib::ToDefaultValues defaults;
  ToNamedValueDa records[5];
  // Only the string and double records change a default here; the int32, uint64 and OTHER records
  // leave the long and short defaults as they were.
  records[0] = ToNamedValueDa(qor::kelp::StringBase(u"NOVALUE"), 0, 0);
  records[0].Values() = u"n/a";
  records[1] = ToNamedValueDa(qor::kelp::StringBase(u"novalue"), 0, 0);
  records[1].Values() = int32_t(5);
  records[2] = ToNamedValueDa(qor::kelp::StringBase(u"NOVALUE"), 0, 0);
  records[2].Values() = -1.5;
  records[3] = ToNamedValueDa(qor::kelp::StringBase(u"NOVALUE"), 0, 0);
  records[3].Values() = uint64_t(9);  // type 11: ignored
  records[4] = ToNamedValueDa(qor::kelp::StringBase(u"OTHER"), 0, 0);
  records[4].Values() = int16_t(3);
  defaults.Set(records, 5);
  EXPECT_EQ(0, defaults.stringValue.Compare(u"n/a"));
  EXPECT_EQ(-1234567890, defaults.longValue);
  EXPECT_EQ(-1.5, defaults.doubleValue);
  EXPECT_EQ(-32767, defaults.shortValue);
  // A zero count, and a null array with a negative count, return without throwing.
  defaults.Set(records, 0);
  defaults.Set(nullptr, -1);
}

TEST(DefaultValues, NoValueRecordWithoutAValueThrowsItsGetterCode) {
  zelt5_test::BindTestAllocator();
  DcPluginLib::ToDefaultValues defaults;
  // Typed but empty: the checked getter answers 14 instead of reading null.
  ToNamedValueDa empty(qor::kelp::StringBase(u"NOVALUE"), 0, 0, DataCache::eStringDa);
  EXPECT_EQ(DataCache::eStringDa, empty.Values().Type());
  try {
    defaults.Set(&empty, 1);
    FAIL() << "no exception";
  } catch (DataCache::cErrCodeDa code) {
    EXPECT_EQ(DataCache::eIllegalPositionDa, code);
  }
  // A count without data: 26 for the typed getters, 21 for the numeric ones.
  ToNamedValueDa noData(qor::kelp::StringBase(u"NOVALUE"), 0, 0);
  // A count of one over null data throws for the string type and eWrongInputDa for I32; after the
  // throws the string default is unchanged.
  noData.Values().Attach(DataCache::eStringDa, 1, nullptr);
  EXPECT_THROW(defaults.Set(&noData, 1), DataCache::cErrCodeDa);
  noData.Values().Attach(DataCache::eI32Da, 1, nullptr);
  try {
    defaults.Set(&noData, 1);
    FAIL() << "no exception";
  } catch (DataCache::cErrCodeDa code) {
    EXPECT_EQ(DataCache::eWrongInputDa, code);
  }
  EXPECT_EQ(0, defaults.stringValue.Compare(u";;;;;"));
}

}  // namespace
