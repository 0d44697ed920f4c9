// Value-sequence instances: the instance interface the host sees, the values
// of a creation, one instance per local column, and the list that owns them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5ValSeqInstance.h"
#include "plugins/Zelt5/plugin/data/tests/pending_values.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"

namespace {

using qor::kelp::StringBase;
using Zelt5::ValSeqInstance;

// An entity that counts the references the instance takes and gives back.
class CountingEntity : public zelt5_test::FakeEntity {
 public:
  using FakeEntity::FakeEntity;
  // Counting never destroys the entity, so refs can still be read after every instance has let go.
  uint32_t AddRef() override { return uint32_t(++refs); }
  uint32_t Release() override { return uint32_t(--refs); }
  int refs = 0;
};

using zelt5_test::Pending;

// A range on owner starting at index 1 with the given doubles, as a creation receives it.
DataCache::ToValueRangeDa Doubles(DataCache::IAttributeDa *owner, std::vector<double> values) {
  DataCache::ToValueContainerDa buffer;
  buffer.Assign(int(values.size()), values.data());
  return DataCache::ToValueRangeDa(owner, 1, buffer);
}

TEST(ValSeqInstances, TheInstanceInterface) {
  zelt5_test::BindTestAllocator();
  CountingEntity entity(u"double_sequence");
  Zelt5::ValSeqInstanceList list;
  Pending none;
  // Each creation takes one reference on the entity: two creations, refs 2.
  ValSeqInstance *a = Zelt5::CreateValSeqInstance(list, &entity, none);
  ValSeqInstance *b = Zelt5::CreateValSeqInstance(list, &entity, none);
  EXPECT_EQ(2, entity.refs);

  // Interfaces: its own and IUnknown add a reference; others give E_NOINTERFACE.
  struct Case {
    DataCache::InterfaceIdDa id;
    int32_t result;
    bool found;
  } cases[] = {
      {Zelt5::kIPluginInstanceId, 0, true},
      {DataCache::plugin::kIUnknownId, 0, true},
      {{0x12345678, 1, 2, {0, 0, 0, 0, 0, 0, 0, 0}}, int32_t(0x80004002u), false},
  };
  for (const Case &c : cases) {
    // out starts at a non-null marker, so a refused query is seen to reset it to nullptr.
    void *out = reinterpret_cast<void *>(uintptr_t(1));
    // AddRef followed by Release reads the current count and leaves it as it was.
    const uint32_t before = a->AddRef() - 1;
    a->Release();
    EXPECT_EQ(c.result, a->QueryInterface(c.id, &out));
    // A found interface comes back as the IPluginInstanceDa pointer of the same object, whichever
    // id was asked for.
    EXPECT_EQ(c.found ? static_cast<void *>(static_cast<DataCache::IPluginInstanceDa *>(a)) : nullptr, out);
    // After a found interface the count is two above before (the query's and this AddRef); after a
    // refusal only one.
    EXPECT_EQ(before + (c.found ? 2u : 1u), a->AddRef()) << "a found interface holds one more reference";
    a->Release();
    // Gives back the extra reference the successful query took.
    if (c.found) a->Release();
  }

  // Counting never destroys: the instance stays usable below zero.
  EXPECT_EQ(0u, a->Release());
  // One Release past zero; the lines after it still use the instance.
  a->Release();
  EXPECT_EQ(&entity, a->GetEntity());

  // The id is the instance's own address, so two live instances never share one.
  EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(a)), a->GetId());
  // The key may be a null string, which is read as empty here.
  EXPECT_EQ(u"", std::u16string(a->GetKey().CStr() ? a->GetKey().CStr() : u""));
  EXPECT_EQ(0, a->IsExternal());
  EXPECT_EQ(u"double_sequence", std::u16string(a->ForwardToEntity().CStr()));

  EXPECT_TRUE(a->IsEqual(a));
  EXPECT_FALSE(a->IsEqual(b)) << "another address on the same entity";
  EXPECT_FALSE(a->IsEqual(nullptr));
  a->SetUserData(7);
  EXPECT_EQ(7u, a->GetUserData());
  EXPECT_TRUE(a->IsEqual(a));

  // Clearing empties the list and each instance gives back its entity reference, bringing refs to
  // 0.
  Zelt5::ClearValSeqInstances(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(0, entity.refs) << "each instance gives its reference back";

  try {
    // An instance without an entity is refused at construction with eWrongEntityTypeDa.
    ValSeqInstance orphan(nullptr);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eWrongEntityTypeDa, code);
  }
}

// A creation keeps the pending values, the last range of an attribute
// winning; values of another entity's attribute are refused with 42.
TEST(ValSeqInstances, CreationKeepsThePendingValues) {
  zelt5_test::BindTestAllocator();
  CountingEntity entity(u"double_sequence");
  CountingEntity other(u"float_sequence");
  zelt5_test::FakeAttribute values(&entity, u"values", u"values", 6);
  zelt5_test::FakeAttribute flags(&entity, u"flags", u"flags", 2);
  zelt5_test::FakeAttribute foreign(&other, u"values", u"values", 6);
  Zelt5::ValSeqInstanceList list;

  Pending pending;
  pending.ranges.push_back(Doubles(&values, {1, 2}));
  // Two ranges on the same attribute: the later three values replace the first two, so the store
  // counts 3 and index 2 holds 5.
  pending.ranges.push_back(Doubles(&values, {3, 4, 5}));
  ValSeqInstance *made = Zelt5::CreateValSeqInstance(list, &entity, pending);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(made, list[0]);
  DataCache::ToValueContainerDa &kept = made->GetValueStore().Get(&values);
  ASSERT_EQ(3, kept.Count());
  EXPECT_DOUBLE_EQ(5, kept.GetDouble(2));
  // flags received no range, so the store has no entry for it.
  EXPECT_FALSE(made->GetValueStore().Contains(&flags));

  Pending wrong;
  wrong.ranges.push_back(Doubles(&foreign, {1}));
  // Kept so the test can show a refused creation also gives back any reference it took.
  const int refs = entity.refs;
  try {
    // The range's attribute belongs to the float_sequence entity, not the one being created, so
    // the creation throws eModelContradictionDa.
    Zelt5::CreateValSeqInstance(list, &entity, wrong);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eModelContradictionDa, code);
  }
  EXPECT_EQ(1u, list.size()) << "a refused creation leaves nothing behind";
  EXPECT_EQ(refs, entity.refs);
  Zelt5::ClearValSeqInstances(list);
  EXPECT_EQ(0, entity.refs);
}

// One instance per local-column key on the host's sequence entity of the
// column's value type; value type 0 is refused with 16 and its message.
TEST(ValSeqInstances, OnePerLocalColumn) {
  zelt5_test::BindTestAllocator();
  zelt5_test::CapturedLog log;
  suite_testing::kdshost::HostModel model;
  // The host's model holds its sequence entities from the start.
  DataCache::IEntityDa *doubles = model.FindEntity(StringBase(u"double_sequence"));
  DataCache::IEntityDa *strings = model.FindEntity(StringBase(u"string_sequence"));
  ASSERT_TRUE(doubles && strings);
  EXPECT_EQ(2, doubles->GetKind());
  Zelt5::PluginParameters parameters;
  // The cache has no connection; only the host's model is consulted for the sequence entities.
  Zelt5::ModelCache cache(nullptr, &model, &parameters, log.log());
  Zelt5::ValSeqInstanceList list;

  ValSeqInstance *first = Zelt5::FindOrCreateLocalColumnInstance(list, 100, DataCache::eF64Da, cache);
  // The same key finds the instance already in the list instead of adding a second one.
  EXPECT_EQ(first, Zelt5::FindOrCreateLocalColumnInstance(list, 100, DataCache::eF64Da, cache));
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(100u, first->GetColumnKey());
  EXPECT_EQ(doubles, first->GetEntity());
  struct Case {
    uint64_t key;
    DataCache::cValTypDa type;
    DataCache::IEntityDa *entity;
  } cases[] = {{101, DataCache::eI64Da, doubles}, {102, DataCache::eStringDa, strings}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.entity, Zelt5::FindOrCreateLocalColumnInstance(list, c.key, c.type, cache)->GetEntity());
  }
  EXPECT_EQ(3u, list.size());

  try {
    // eNoTypDa is refused with eIllegalInstanceDa and a message that names Zelt5ValSeqInstance and
    // the unknown bulk type.
    Zelt5::FindOrCreateLocalColumnInstance(list, 103, DataCache::eNoTypDa, cache);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::ToIntMsgDa &status) {
    EXPECT_EQ(DataCache::eIllegalInstanceDa, status.GetCode());
    const std::u16string message(status.GetMessage().CStr());
    EXPECT_NE(std::u16string::npos, message.find(u"Zelt5ValSeqInstance")) << std::string(message.begin(), message.end());
    EXPECT_NE(std::u16string::npos,
              message.find(u"Unable to create value sequence for localcolumn because of unknown bulk type"));
  }
  // A type without a sequence entity (blobs): no entity, 22.
  try {
    Zelt5::FindOrCreateLocalColumnInstance(list, 104, DataCache::eBlobDa, cache);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eWrongEntityTypeDa, code);
  }
  // Neither refusal added an entry, so the list still holds the three instances.
  EXPECT_EQ(3u, list.size());
  Zelt5::ClearValSeqInstances(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
