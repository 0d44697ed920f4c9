// The test host's pending values: what the plug-in walks, finds and clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "testing/kdshost/HostModel.h"
#include "testing/kdshost/HostValues.h"

namespace {

using qor::kelp::StringBase;
using suite_testing::kdshost::HostModel;
using suite_testing::kdshost::HostValues;

std::vector<std::u16string> Walk(HostValues &values) {
  std::vector<std::u16string> names;
  while (DataCache::ToValueRangeDa *request = values.NextModified()) {
    names.push_back(request->GetOwner()->GetName().CStr());
  }
  return names;
}

TEST(HostValues, WalksFindsAndClearsTheModifiedEntries) {
  // The program is the host: its buffers come from its own allocator.
  DcPluginLib::BindHostAllocator(oslayer::module::programModule());
  HostModel model;
  // A built-in entity with a few base attributes: "name", "id", "description" among them.
  DataCache::IEntityDa *entity = model.FindEntity(StringBase(u"aotest"));
  ASSERT_NE(nullptr, entity);
  HostValues values(entity);
  ASSERT_EQ(uint32_t(entity->GetAttributeCount()), values.GetAttributeCount());
  DataCache::ToValueContainerDa text;
  text = StringBase(u"x");
  EXPECT_FALSE(values.Set(u"nosuch", text));
  ASSERT_TRUE(values.Set(u"NAME", text));
  ASSERT_TRUE(values.Withhold(u"description"));
  ASSERT_TRUE(values.Set(u"id", DataCache::ToValueContainerDa()));
  const uint32_t name = values.IndexOf(StringBase(u"Name"));
  ASSERT_LT(name, values.GetAttributeCount());
  EXPECT_EQ(values.GetAttributeAt(name), values.GetRequest(name)->GetOwner());
  EXPECT_EQ(values.GetRequest(name), values.FindRequest(StringBase(u"name")));
  EXPECT_EQ(0, values.GetRequest(name)->Values().GetString().Compare(u"x"));
  // A withheld entry is marked but gives no request, so no walk finds it.
  const uint32_t description = values.IndexOf(StringBase(u"description"));
  EXPECT_EQ(1, values.IsModified(description));
  EXPECT_EQ(nullptr, values.GetRequest(description));
  EXPECT_EQ(nullptr, values.FindRequest(StringBase(u"description")));
  // Entity order, and every walk starts anew after its end.
  const std::vector<std::u16string> first = Walk(values);
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(first, Walk(values));
  values.ClearModified(name);
  EXPECT_EQ(0, values.IsModified(name));
  EXPECT_EQ(1u, Walk(values).size());
  // Outside the entries: none, not modified, nothing to clear.
  EXPECT_EQ(0xFFFFFFFFu, values.IndexOf(StringBase(u"nosuch")));
  EXPECT_EQ(nullptr, values.GetRequest(0xFFFFFFFFu));
  EXPECT_EQ(nullptr, values.GetAttributeAt(values.GetAttributeCount()));
  EXPECT_EQ(0, values.IsModified(0xFFFFFFFFu));
  values.ClearModified(0xFFFFFFFFu);
}

}  // namespace
