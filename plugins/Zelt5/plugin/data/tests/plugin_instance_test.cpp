// Instance objects: one per server instance, usable whatever the host's
// count, with a value cache bound to their entity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"

namespace {

using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;
using Zelt5::InstanceId;
using Zelt5::InstanceKeyMap;
using Zelt5::PluginInstanceImp;
using zelt5_test::FakeAttribute;
using zelt5_test::FakeEntity;

std::u16string Text(const StringBase &s) { return std::u16string(s.CStr() ? s.CStr() : u"", s.Length()); }

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    zelt5_test::BindTestAllocator();
    testStep_ = model_.CreateEntityByBaseName(StringBase(u"TestStep"), StringBase(u"aotest"), 0);
    measurement_ = model_.CreateEntityByBaseName(StringBase(u"Measurement"), StringBase(u"aotest"), 0);
    other_ = model_.CreateEntityByBaseName(StringBase(u"Unit"), StringBase(u"aotest"), 0);
  }
  std::unique_ptr<InstanceKeyMap> Map(const char16_t *cached) {
    parameters_.cacheEntitiesForSession = cached;
    cache_ = std::make_unique<Zelt5::ModelCache>(nullptr, &model_, &parameters_, log_.log());
    return std::make_unique<InstanceKeyMap>(parameters_, *cache_, log_.log());
  }

  zelt5_test::CapturedLog log_;
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  std::unique_ptr<Zelt5::ModelCache> cache_;
  DataCache::IEntityDa *testStep_ = nullptr;
  DataCache::IEntityDa *measurement_ = nullptr;
  DataCache::IEntityDa *other_ = nullptr;
};

TEST_F(Instances, OneObjectPerServerInstanceWhateverTheHostsCount) {
  auto keys = Map(u"");
  PluginInstanceImp *a = keys->GetOrCreate(measurement_, InstanceId{0, 17});
  EXPECT_EQ(a, keys->GetOrCreate(measurement_, InstanceId{0, 17}));
  EXPECT_NE(a, keys->GetOrCreate(measurement_, InstanceId{0, 18}));
  EXPECT_NE(a, keys->GetOrCreate(testStep_, InstanceId{0, 17}));
  EXPECT_EQ(3u, keys->Size());
  EXPECT_EQ(u"Measurement 0 17", Text(a->GetKey()));
  EXPECT_EQ(a, keys->Find(StringBase(u"MEASUREMENT 0 17")));
  EXPECT_EQ((uint64_t(0) << 32) | 17, a->GetServerId());
  // Releases to 0 and below never destroy: the pointer stays usable.
  EXPECT_EQ(0u, a->Release());
  a->Release();
  EXPECT_EQ(u"Measurement 0 17", Text(a->GetKey()));
  EXPECT_EQ(a, keys->GetOrCreate(measurement_, InstanceId{0, 17}));
  // An id with a high word and a low word past 2^31.
  PluginInstanceImp *b = keys->GetOrCreate(measurement_, InstanceId{1, 4294967295u});
  EXPECT_EQ(u"Measurement 1 -1", Text(b->GetKey()));
  const Zelt5::KeyInfo parsed = Zelt5::KeyInfo::Parse(b->GetKey());
  EXPECT_EQ(b, keys->GetOrCreate(measurement_, InstanceId{parsed.High(), parsed.Low()}));
  // Taken out of the map: not destroyed, and a new object afterwards.
  keys->Remove(b);
  EXPECT_EQ(nullptr, keys->Find(StringBase(u"Measurement 1 -1")));
  EXPECT_EQ(u"Measurement 1 -1", Text(b->GetKey()));
  PluginInstanceImp *c = keys->GetOrCreate(measurement_, InstanceId{1, 4294967295u});
  EXPECT_NE(b, c);
  // b stays valid for a host that still holds it; the map frees it when the
  // map goes (LeakSanitizer sees any object left over).
  EXPECT_EQ(u"Measurement 1 -1", Text(b->GetKey()));
  EXPECT_THROW(keys->GetOrCreate(nullptr, InstanceId{0, 1}), DataCache::cErrCodeDa);
}

TEST_F(Instances, EntitiesWhoseNamesDifferOnlyInCaseShareObjects) {
  FakeEntity upper(u"MEAS");  // outlive the map, whose objects hold them
  FakeEntity lower(u"meas");
  auto keys = Map(u"");
  PluginInstanceImp *first = keys->GetOrCreate(&upper, InstanceId{0, 5});
  EXPECT_EQ(first, keys->GetOrCreate(&lower, InstanceId{0, 5}));
  EXPECT_EQ(&upper, first->GetEntity());
  EXPECT_EQ(first, keys->GetOrCreate(&lower, InstanceId{0, 5}));
  EXPECT_EQ(first, keys->GetOrCreate(&upper, InstanceId{0, 5}));
  // Once taken out, neither spelling finds the old object again.
  keys->Remove(first);
  PluginInstanceImp *next = keys->GetOrCreate(&lower, InstanceId{0, 5});
  EXPECT_NE(first, next);
  EXPECT_EQ(&lower, next->GetEntity());
  EXPECT_EQ(next, keys->GetOrCreate(&upper, InstanceId{0, 5}));
}

TEST_F(Instances, InterfaceIdentityAndEquality) {
  auto keys = Map(u"");
  PluginInstanceImp *a = keys->GetOrCreate(measurement_, InstanceId{0, 1});
  void *out = reinterpret_cast<void *>(1);
  EXPECT_EQ(0, a->QueryInterface(Zelt5::kIPluginInstanceId, &out));
  EXPECT_EQ(static_cast<DataCache::IPluginInstanceDa *>(a), out);
  EXPECT_EQ(0, a->QueryInterface(DataCache::plugin::kIUnknownId, &out));
  out = reinterpret_cast<void *>(1);
  EXPECT_EQ(int32_t(0x80004002u), a->QueryInterface(DataCache::plugin::kIContextId, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(a)), a->GetId());
  EXPECT_TRUE(a->IsEqual(a));
  PluginInstanceImp twin(measurement_, InstanceId{0, 1});  // same entity and id, another address
  EXPECT_FALSE(a->IsEqual(&twin));
  a->SetUserData(7);
  EXPECT_TRUE(a->IsEqual(a));
  EXPECT_EQ(0, a->IsExternal());
  EXPECT_EQ(u"Measurement", Text(a->ForwardToEntity()));
  EXPECT_EQ(measurement_, a->GetEntity());
}

// Values of many attributes stored in any order, more than the entity had
// when the first arrived: each attribute keeps its own values through
// replacement, takes and later stores, and no host buffer is lost or kept.
TEST_F(Instances, ValueCacheKeepsEachAttributesValuesApart) {
  const int before = zelt5_test::LiveBuffers();
  FakeEntity owner(u"Meas");
  std::vector<std::unique_ptr<FakeAttribute>> attributes;
  for (int i = 0; i < 3; ++i) attributes.push_back(std::make_unique<FakeAttribute>(&owner, u"a", u"a", 6));
  {
    Zelt5::ValueCache cache(&owner);
    const int order[] = {2, 0, 1};
    for (int i : order) {
      ToValueContainerDa v;
      v = double(i);
      cache.Store(attributes[size_t(i)].get(), v);
    }
    // Attributes made after the first store (derived ones), stored backwards.
    for (int i = 3; i < 12; ++i) attributes.push_back(std::make_unique<FakeAttribute>(&owner, u"d", u"d", 6));
    for (int i = 11; i >= 3; --i) {
      ToValueContainerDa v;
      v = double(i);
      cache.Store(attributes[size_t(i)].get(), v);
    }
    ToValueContainerDa replaced;
    replaced = 105.0;
    cache.StoreCopy(attributes[5].get(), replaced);
    DataCache::ToValueRangeDa take(attributes[7].get(), 1, 1);
    ASSERT_TRUE(cache.TakeRange(take, true));
    EXPECT_EQ(7.0, take.Values().GetDouble(0));
    ToValueContainerDa again;
    again = 1000.0;
    cache.Store(attributes[0].get(), again);
    EXPECT_EQ(0.0, again.GetDouble(0));  // the old values come back to the caller
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const double expected = i == 0 ? 1000.0 : i == 5 ? 105.0 : double(i);
      if (i == 7) {
        EXPECT_FALSE(cache.Contains(attributes[size_t(i)].get()));
        continue;
      }
      ASSERT_TRUE(cache.Contains(attributes[size_t(i)].get()));
      EXPECT_EQ(expected, cache.Get(attributes[size_t(i)].get()).GetDouble(0));
    }
    EXPECT_EQ(before + 14, zelt5_test::LiveBuffers());  // 11 cached, the taken, the old and the copied-from
  }
  EXPECT_EQ(before, zelt5_test::LiveBuffers());
}

TEST_F(Instances, ValueCacheKeepsOnlyItsEntitysAttributes) {
  FakeEntity owner(u"Meas");
  FakeEntity stranger(u"Other");
  FakeAttribute values(&owner, u"values", u"values", 6);
  FakeAttribute name(&owner, u"name", u"name", 8);
  FakeAttribute foreign(&stranger, u"x", u"x", 6);
  Zelt5::ValueCache cache(&owner);
  std::vector<double> hundred(100);
  for (int i = 0; i < 100; ++i) hundred[size_t(i)] = i;
  ToValueContainerDa in;
  in.Assign(100, hundred.data());
  cache.Store(&values, in);
  EXPECT_EQ(0, in.Count());  // moved, not copied
  ToValueContainerDa text;
  text = StringBase(u"n");
  cache.StoreCopy(&name, text);
  EXPECT_EQ(1, text.Count());
  // Another entity's attribute: 42, nothing changes.
  ToValueContainerDa strangerValues;
  strangerValues = 1.0;
  try {
    cache.Store(&foreign, strangerValues);
    ADD_FAILURE() << "stored";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eModelContradictionDa, code);
  }
  EXPECT_THROW(cache.StoreCopy(&foreign, strangerValues), DataCache::cErrCodeDa);
  EXPECT_FALSE(cache.Contains(&foreign));
  EXPECT_EQ(1, strangerValues.Count());
  int32_t count = 0;
  ASSERT_TRUE(cache.GetCount(&values, count));
  EXPECT_EQ(100, count);
  // A window (the request's start is 1-based), then a take of all values.
  DataCache::ToValueRangeDa window(&values, 11, 10);
  ASSERT_TRUE(cache.TakeRange(window, false));
  EXPECT_EQ(10, window.Values().Count());
  EXPECT_EQ(10.0, window.Values().GetDouble(0));
  DataCache::ToValueRangeDa take(&values, 11, 10);
  ASSERT_TRUE(cache.TakeRange(take, true));
  EXPECT_EQ(100, take.Values().Count());
  EXPECT_FALSE(cache.Contains(&values));
  EXPECT_FALSE(cache.TakeRange(take, true));
  EXPECT_THROW(cache.Get(&values), DataCache::cErrCodeDa);
  ToValueContainerDa all;
  ASSERT_TRUE(cache.GetAll(&name, all));
  EXPECT_EQ(0, all.GetString().Compare(u"n"));
  cache.Clear();
  EXPECT_FALSE(cache.Contains(&name));
}

TEST_F(Instances, EntitiesCachedForTheSession) {
  auto keys = Map(u";;TestStep; Measurement ;NoSuchEntity");
  EXPECT_FALSE(keys->IsUncachedEntity(testStep_));
  EXPECT_FALSE(keys->IsUncachedEntity(measurement_));
  EXPECT_TRUE(keys->IsUncachedEntity(other_));
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_TRUE(log_.LastEndsWith(u"Model does not contain entity 'NoSuchEntity' to be cached for session!"));
  EXPECT_EQ(qor::util::file::log::kTypeError, log_.types.back());
  // A refresh keeps the cached entities' values only.
  PluginInstanceImp *kept = keys->GetOrCreate(testStep_, InstanceId{0, 1});
  PluginInstanceImp *dropped = keys->GetOrCreate(other_, InstanceId{0, 1});
  EXPECT_FALSE(dropped->HasValueCache());
  keys->DropUncachedValues();
  EXPECT_TRUE(dropped->HasValueCache());  // an empty one
  EXPECT_FALSE(kept->HasValueCache());
}

// A listing's row taken at once reads exactly as its values stored one by
// one (the invalid ones marked): every reading, window, take and count, with
// and without the invalid flag parameter, also for a column shorter than
// the listing and an attribute listed twice (the later column holds it).
TEST_F(Instances, ARowTakenAtOnceReadsAsItsValuesStoredOneByOne) {
  namespace ods = org::asam::ods;
  FakeEntity owner(u"Meas");
  FakeAttribute weight(&owner, u"Weight", u"weight", 6);
  FakeAttribute name(&owner, u"Name", u"name", 8);
  FakeAttribute kind(&owner, u"Kind", u"kind", 8);  // an enumeration's texts
  FakeAttribute size(&owner, u"Size", u"size", 3);
  auto flags = [](std::vector<CORBA::Short> values) {
    ods::S_SHORT out(CORBA::ULong(values.size()));
    out.length(CORBA::ULong(values.size()));
    for (size_t i = 0; i < values.size(); ++i) out[CORBA::ULong(i)] = values[i];
    return out;
  };
  std::vector<std::pair<DataCache::IAttributeDa *, ods::TS_ValueSeq>> listed(5);
  {
    ods::S_DOUBLE values(3);
    values.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) values[i] = 1.5 * i;
    listed[0] = {&weight, {}};
    listed[0].second.u.doubleVal(values);
    listed[0].second.flag = flags({15, 0, 15});
  }
  for (size_t k : {1u, 2u}) {
    ods::S_STRING texts(3);
    texts.length(3);
    texts[0] = "a";
    texts[1] = "";
    texts[2] = "c";
    listed[k] = {k == 1 ? &name : &kind, {}};
    listed[k].second.u.stringVal(texts);
    listed[k].second.flag = flags({0, 15, 0});
  }
  {
    ods::S_LONG values(2);  // shorter than the listing: nothing for row 2
    values.length(2);
    values[0] = 7;
    values[1] = 8;
    listed[3] = {&size, {}};
    listed[3].second.u.longVal(values);
    listed[3].second.flag = flags({15, 0});
    listed[4] = {&size, {}};  // listed again: the later column wins where it has a row
    values.length(1);
    values[0] = 70;
    listed[4].second.u.longVal(values);
  }
  const std::vector<DataCache::IAttributeDa *> attributes = {&weight, &name, &kind, &size};
  auto same = [](const ToValueContainerDa &a, const ToValueContainerDa &b) {
    EXPECT_EQ(a.Type(), b.Type());
    EXPECT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.Flags(), b.Flags());
    EXPECT_EQ(a.Data() != nullptr, b.Data() != nullptr);
    EXPECT_TRUE(a == b);
  };
  // The reading's buffer, or the code it throws.
  auto window = [](Zelt5::ValueCache &cache, DataCache::IAttributeDa *attribute, int start, int count,
                   ToValueContainerDa &out) {
    DataCache::ToValueRangeDa request(attribute, start, count);
    try {
      if (!cache.GetRange(request)) return -1;
    } catch (const DataCache::cErrCodeDa &code) {
      return int(code);
    }
    request.Values().Swap(out);
    return 0;
  };
  for (bool useInvalidFlag : {false, true}) {
    auto rows = std::make_shared<Zelt5::ValueRows>();
    rows->useInvalidFlag = useInvalidFlag;
    for (auto &[attribute, column] : listed) {
      Zelt5::ValueRows::Column kept;
      kept.attribute = attribute;
      kept.values.Read(column, log_.log());
      kept.enumeration = attribute == &kind;
      rows->columns.push_back(std::move(kept));
    }
    for (size_t row = 0; row < 3; ++row) {
      SCOPED_TRACE(std::to_string(row) + (useInvalidFlag ? " with the invalid flag" : ""));
      Zelt5::ValueCache stored(&owner);
      for (auto &[attribute, column] : listed) {
        std::vector<ToValueContainerDa> perRow;
        std::vector<bool> valid;
        ASSERT_TRUE(Zelt5::TsValueSeqToRowContainers(column, perRow, valid, log_.log()));
        if (row >= perRow.size()) continue;
        if (!valid[row]) Zelt5::MarkInvalidValue(perRow[row], useInvalidFlag, attribute == &kind);
        stored.Store(attribute, perRow[row]);
      }
      Zelt5::ValueCache taken(&owner);
      taken.StoreRow(rows, row);
      for (size_t k = 0; k < attributes.size(); ++k) {
        DataCache::IAttributeDa *attribute = attributes[k];
        SCOPED_TRACE(k);
        ASSERT_EQ(stored.Contains(attribute), taken.Contains(attribute));
        int32_t countStored = -1, countTaken = -1;
        EXPECT_EQ(stored.GetCount(attribute, countStored), taken.GetCount(attribute, countTaken));
        EXPECT_EQ(countStored, countTaken);
        for (auto [start, count] : {std::pair{1, 1}, {1, 0}, {2, 1}, {1, 100}, {3, 1}}) {
          ToValueContainerDa a, b;
          a = 99.0;
          b = 99.0;
          EXPECT_EQ(window(stored, attribute, start, count, a), window(taken, attribute, start, count, b));
          same(a, b);
        }
        ToValueContainerDa allStored, allTaken;
        EXPECT_EQ(stored.GetAll(attribute, allStored), taken.GetAll(attribute, allTaken));
        same(allStored, allTaken);
        DataCache::ToValueRangeDa takeStored(attribute, 1, 1), takeTaken(attribute, 1, 1);
        EXPECT_EQ(stored.TakeRange(takeStored, true), taken.TakeRange(takeTaken, true));
        same(takeStored.Values(), takeTaken.Values());
        EXPECT_FALSE(taken.Contains(attribute));
      }
    }
  }
}

// Values stored over a row, taken from it or from an earlier listing:
// later listings replace only what their row holds, and a store hands the
// row's value back as it hands back a stored one.
TEST_F(Instances, RowsMixWithStoresAndLaterListings) {
  namespace ods = org::asam::ods;
  const int before = zelt5_test::LiveBuffers();
  FakeEntity owner(u"Meas");
  FakeAttribute a(&owner, u"A", u"a", 3);
  FakeAttribute b(&owner, u"B", u"b", 3);
  auto listing = [&](std::vector<std::pair<DataCache::IAttributeDa *, CORBA::Long>> values) {
    auto rows = std::make_shared<Zelt5::ValueRows>();
    for (auto [attribute, value] : values) {
      ods::S_LONG seq(1);
      seq.length(1);
      seq[0] = value;
      ods::TS_ValueSeq column;
      column.u.longVal(seq);
      Zelt5::ValueRows::Column kept;
      kept.attribute = attribute;
      kept.values.Read(column, log_.log());
      rows->columns.push_back(std::move(kept));
    }
    return rows;
  };
  auto value = [](Zelt5::ValueCache &cache, DataCache::IAttributeDa *attribute) {
    ToValueContainerDa out;
    return cache.GetAll(attribute, out) ? out.GetLong() : -1;
  };
  {
    Zelt5::ValueCache cache(&owner);
    cache.StoreRow(listing({{&a, 1}, {&b, 2}}), 0);
    EXPECT_EQ(before, zelt5_test::LiveBuffers());  // nothing from the host until read
    ToValueContainerDa in;
    in = int32_t(10);
    cache.Store(&a, in);
    EXPECT_EQ(1, in.GetLong());  // the row's value comes back
    EXPECT_EQ(10, value(cache, &a));
    // A later listing of b alone: a keeps its stored value.
    cache.StoreRow(listing({{&b, 20}}), 0);
    EXPECT_EQ(10, value(cache, &a));
    EXPECT_EQ(20, value(cache, &b));
    // A listing of a alone: b of the earlier listing stays.
    cache.StoreRow(listing({{&a, 100}}), 0);
    EXPECT_EQ(100, value(cache, &a));
    EXPECT_EQ(20, value(cache, &b));
    // Taken values are gone; Get hands out a buffer that stays the cache's.
    DataCache::ToValueRangeDa take(&a, 1, 1);
    ASSERT_TRUE(cache.TakeRange(take, true));
    EXPECT_EQ(100, take.Values().GetLong());
    EXPECT_FALSE(cache.Contains(&a));
    ToValueContainerDa &held = cache.Get(&b);
    EXPECT_EQ(20, held.GetLong());
    EXPECT_EQ(&held, &cache.Get(&b));
    cache.StoreCopy(&b, in);
    EXPECT_EQ(1, value(cache, &b));
    // The same columns listed again: the taken one comes back, the stored one stays.
    cache.StoreRow(listing({{&a, 5}}), 0);
    EXPECT_EQ(5, value(cache, &a));
    EXPECT_EQ(1, value(cache, &b));
    cache.StoreRow(listing({{&a, 7}, {&b, 8}}), 0);
    EXPECT_EQ(7, value(cache, &a));
    EXPECT_EQ(8, value(cache, &b));
    cache.StoreRow(listing({{&a, 9}, {&b, 10}}), 0);
    EXPECT_EQ(9, value(cache, &a));
    EXPECT_EQ(10, value(cache, &b));
    cache.Clear();
    EXPECT_FALSE(cache.Contains(&b));
  }
  EXPECT_EQ(before, zelt5_test::LiveBuffers());
}

// Find answers for a key text what a case-blind comparison with every
// object's key text answers: names with blanks and digits, other cases,
// and tails that only look like ids.
TEST_F(Instances, FindMatchesKeyTextsCaseBlindAndDigitForDigit) {
  FakeEntity spaced(u"My Meas");
  FakeEntity numbered(u"Meas 5");
  FakeEntity trailing(u"Meas ");
  FakeEntity accented(u"Mess\u00DC");
  auto keys = Map(u"");
  std::vector<PluginInstanceImp *> made = {
      keys->GetOrCreate(measurement_, InstanceId{0, 17}),  keys->GetOrCreate(measurement_, InstanceId{1, 4294967295u}),
      keys->GetOrCreate(&spaced, InstanceId{0, 17}),       keys->GetOrCreate(&numbered, InstanceId{0, 17}),
      keys->GetOrCreate(&trailing, InstanceId{-5, 3}),     keys->GetOrCreate(&accented, InstanceId{0, 2}),
      keys->GetOrCreate(testStep_, InstanceId{0, 0}),
  };
  const char16_t *texts[] = {
      u"Measurement 0 17", u"MEASUREMENT 0 17", u"measurement 1 -1", u"Measurement 1 4294967295",
      u"Measurement 0 017", u"Measurement +0 17", u"Measurement 0  17", u"Measurement 0 17 ", u"Measurement 0",
      u"Measurement 17", u"my meas 0 17", u"My  Meas 0 17", u"Meas 5 0 17", u"Meas 50 17", u"meas  -5 3",
      u"Meas -5 3", u"MESS\u00FC 0 2", u"Mess\u00DC 0 2", u"TestStep 0 0", u"TestStep 0 -0", u"TestStep -0 0",
      u"TestStep 0 99999999999", u"", u" 0 0", u"0 0",
  };
  for (size_t k = 0; k < std::size(texts); ++k) {
    SCOPED_TRACE(k);
    const StringBase key(texts[k]);
    PluginInstanceImp *expected = nullptr;
    for (PluginInstanceImp *instance : made) {
      if (instance->GetKey().CompareNoCase(key) == 0) expected = instance;
    }
    EXPECT_EQ(expected, keys->Find(key));
  }
  EXPECT_EQ(made[4], keys->Find(StringBase(u"meas  -5 3")));  // a name ending in a blank
  EXPECT_EQ(made[5], keys->Find(StringBase(u"MESS\u00FC 0 2")));
}

}  // namespace
