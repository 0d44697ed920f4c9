// Descriptors: sharing through the type dictionary, identity, hashing,
// check-in and check-out, the null handles, and check-in on many threads.
#include "vantrix/descriptor/TD.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

TEST(Sharing, EqualDescriptorsBuiltSeparatelyCheckInToOneImp) {
  int32_t before = GTDDictionary().NumEntries();
  TDWBoolean a(U("flag")), b(U("flag"));
  ASSERT_FALSE(a.IsNull());
  EXPECT_NE(a, b);  // two private imps
  TDRBoolean ra = a.CheckIn();
  EXPECT_EQ(GTDDictionary().NumEntries(), before + 1);
  TDRBoolean rb = b.CheckIn();
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(GTDDictionary().NumEntries(), before + 1);
  EXPECT_TRUE(ra.GetImpRaw()->IsReadOnlyTD());
  EXPECT_FALSE(a.GetImpRaw()->IsReadOnlyTD());  // the writable one is left as it was
  EXPECT_EQ(TDRBoolean(U("flag")), ra);
  // A check-out checks back in to the imp it came from.
  TDWBoolean out = ra.CheckOut();
  EXPECT_FALSE(out.IsNull());
  EXPECT_NE(out, ra);
  EXPECT_EQ(out.CheckIn(), ra);
  EXPECT_EQ(ra.GetHashValue(), a.GetHashValue());
}

TEST(Sharing, DifferentDescriptorsStaySeparate) {
  std::vector<TDR> kinds = {TDRBoolean(U("x")), TDRBoolean(U("y")), TDRBoolean(), TDRBooleanU16(U("x")), TDRVoid(U("x")),
                            TDRVoid()};
  std::set<TDImp *> imps;
  for (auto const &td : kinds) imps.insert(td.GetImpRaw());
  EXPECT_EQ(imps.size(), kinds.size());
  EXPECT_EQ(TDRBoolean(), GetBoolTD());
  EXPECT_EQ(TDRVoid(), GetVoidTD());
}

TEST(Identity, FlagsThatCountAndFlagsThatDoNot) {
  struct Case {
    uint32_t flags;
    bool same;
  } const cases[] = {
      {TDFlags::kEphemeral, false},
      {TDFlags::kNoSelect, false},
      {TDFlags::kGeneric, false},
      {TDFlags::kKindSpecific, false},
      {TDFlags::kReadOnly, true},
      {TDFlags::kCollectionMark, true},  // the collector's mark never splits a descriptor
  };
  TDWBoolean plain;
  for (auto const &c : cases) {
    SCOPED_TRACE(c.flags);
    TDWBoolean marked;
    marked.GetImpRaw()->SetFlags(c.flags);
    EXPECT_EQ(marked.GetImpRaw()->IsSameAs(*plain.GetImpRaw()) != 0, c.same);
    EXPECT_EQ(marked.GetHashValue() == plain.GetHashValue(), c.same);
  }
}

TEST(Identity, HashIsTheBaseRule) {
  // Flags without read-only + name hash + code squared.
  TDWBoolean b(U("ab"));
  int32_t nameHash = GetPStrHashValue(U("\x02" "ab"));
  EXPECT_EQ(b.GetHashValue(), nameHash + 0x21 * 0x21);
  b.GetImpRaw()->SetFlags(TDFlags::kNoSelect | TDFlags::kReadOnly);
  EXPECT_EQ(b.GetHashValue(), 8 + nameHash + 0x21 * 0x21);
  // 'a' then 'b': rotl(0 + 97, 1) = 194; rotl(194 + 98, 2) = 1168.
  EXPECT_EQ(nameHash, 1168);
}

TEST(Handles, KindCheckedConstructionAndNullHandles) {
  TDR boolean = GetBoolTD();
  EXPECT_FALSE(TDRBoolean(boolean.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRBoolean(boolean.GetImp(), 0).IsNull());
  EXPECT_TRUE(TDRVoid(boolean.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRBoolean(TDRBooleanU16().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDW(boolean.GetImp(), 1).IsNull());  // a checked-in imp is never writable

  TDRNull null;
  EXPECT_EQ(null.GetTypeCode(), 0xFF);
  EXPECT_EQ(null.IsBool(), 0);
  EXPECT_EQ(null.IsErrorCluster(1), 0);
  EXPECT_EQ(null.IsEphemeralTD(), 0);
  EXPECT_EQ(null.GetContext(), nullptr);
  EXPECT_EQ(null.GetHashValue(), 0);
  EXPECT_TRUE(null.CheckOut().IsNull());
  EXPECT_EQ(TDWNull().CheckIn(), GNullTD());
  EXPECT_TRUE(TDWNull().Clone().IsNull());
  EXPECT_EQ(TDWNull().EphemeralizeTD(), 0);
  EXPECT_EQ(GNullTD().GetTypeCode(), 0xFF);
}

TEST(Handles, EphemeralStateIsPartOfIdentity) {
  TDWVoid v;
  EXPECT_EQ(v.EphemeralizeTD(), 0);
  EXPECT_EQ(v.IsEphemeralTD(), 1);
  EXPECT_NE(v.CheckIn(), GetVoidTD());
  EXPECT_EQ(v.UnephemeralizeTD(), 1);
  EXPECT_EQ(v.IsEphemeralTD(), 0);
  EXPECT_EQ(v.CheckIn(), GetVoidTD());
}

TEST(Dictionary, GarbageCollectionDropsOnlyUnreferencedEntries) {
  TDDictionary &d = GTDDictionary();
  d.GarbageCollect();
  int32_t base = d.NumEntries();
  {
    TDRBoolean temporary(U("temporary"));
  }
  TDRBoolean kept(U("kept"));
  EXPECT_EQ(d.NumEntries(), base + 2);
  d.GarbageCollect();
  EXPECT_EQ(d.NumEntries(), base + 1);
  EXPECT_EQ(TDRBoolean(U("kept")), kept);
  EXPECT_STREQ(d.GetName(), "TD");
  EXPECT_STREQ(TheNameDictionary().GetName(), "Name");
  EXPECT_FLOAT_EQ(d.MaxLoadFactor(), 1.0f);
  size_t buckets = d.BucketCount();
  ASSERT_GT(buckets, 2u);
  for (size_t f = 2; f * f <= buckets; ++f) EXPECT_NE(buckets % f, 0u) << "bucket count " << buckets << " is not prime";
}

// A read-only copy of a shared descriptor that no dictionary holds.
TDImpPtr UnsharedCopy(TDR const &shared) {
  TDImpPtr copy = shared.GetImpRaw()->NewEmptyImp();
  shared.GetImpRaw()->MemberCheckIn(copy);
  return copy;
}

// A copy just made that one pointer holds is stored with one reference
// more, for the dictionary, without an interlocked step; one that an equal
// stored object beats goes at once; one that another pointer holds too is
// counted as FindOrInsert counts it. Clearing the dictionary then leaves
// every holder its own reference.
TEST(Dictionary, ANewCopyIsCountedOnceForTheDictionaryAndOnceForEachHolder) {
  TDR shared = TDRBoolean(U("counted"));
  struct Row {
    char const *what;
    bool equalStored;
    bool heldTwice;
  } const rows[] = {
      {"held alone, nothing equal stored", false, false},
      {"held alone, an equal one stored", true, false},
      {"held twice, nothing equal stored", false, true},
      {"held twice, an equal one stored", true, true},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    TDDictionary local;
    TDImpPtr first = row.equalStored ? UnsharedCopy(shared) : TDImpPtr();
    if (first) {
      ASSERT_EQ(local.FindOrInsert(first), mgNoErr);
    }
    TDImpPtr copy = UnsharedCopy(shared);
    ASSERT_TRUE(copy);
    TDImpPtr twice = row.heldTwice ? copy : TDImpPtr();
    TDImp const *made = copy.get();
    ASSERT_EQ(local.FindOrInsertNew(copy), mgNoErr);
    EXPECT_EQ(local.NumEntries(), 1);
    if (row.equalStored) {
      EXPECT_EQ(copy.get(), first.get());
      EXPECT_EQ(first->RefCount(), 3) << "the first holder, the dictionary and the answer";
      if (row.heldTwice) {
        EXPECT_EQ(twice->RefCount(), 1);
      }
    } else {
      EXPECT_EQ(copy.get(), made);
      EXPECT_EQ(local.LockedFind(*made).get(), made);
      EXPECT_EQ(copy->RefCount(), row.heldTwice ? 3 : 2) << "the holders and the dictionary";
    }
    local.Clear();
    EXPECT_EQ(copy->RefCount(), row.equalStored ? 2 : (row.heldTwice ? 2 : 1));
  }
}

// Checking in a descriptor the type dictionary holds answers it at once; the
// answer is what the dictionary's lookup finds, whether the dictionary's
// note is there or has gone with the hash, and a read-only copy that no
// dictionary holds, or that another dictionary holds, still checks in to
// the one the type dictionary holds.
TEST(Dictionary, ADescriptorItHoldsChecksInAsTheLookupFindsIt) {
  TDWCluster named(U("noted cluster"));
  named << GetiL() << GetfD();
  struct Row {
    char const *what;
    TDR shared;
  } const rows[] = {
      {"numeric", GetiL()},
      {"named numeric", TDRBoolean(U("noted"))},
      {"cluster", named.CheckIn()},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    TDImp const *imp = row.shared.GetImpRaw();
    ASSERT_NE(imp, nullptr);
    TDImpPtr looked = GTDDictionary().LockedFind(*imp);
    EXPECT_EQ(looked.get(), imp);
    EXPECT_EQ(imp->CheckIn().get(), looked.get());
    imp->InvalidateHash();
    EXPECT_EQ(imp->CheckIn().get(), looked.get()) << "without the note, by the lookup";
    EXPECT_EQ(imp->CheckIn().get(), looked.get());

    TDImpPtr unshared = UnsharedCopy(row.shared);
    ASSERT_TRUE(unshared);
    EXPECT_EQ(unshared->CheckIn().get(), imp);
    TDDictionary other;
    TDImpPtr held = unshared;
    ASSERT_EQ(other.FindOrInsert(held), mgNoErr);
    EXPECT_EQ(held.get(), unshared.get());
    EXPECT_EQ(unshared->CheckIn().get(), imp) << "another dictionary's entry is not the type dictionary's";
    other.Clear();
    EXPECT_EQ(unshared->CheckIn().get(), imp);
  }
}

// Once the type dictionary lets its descriptors go, one still held checks
// in to a new shared copy, as the lookup finds none. In a child process: the
// cleared dictionary would change what later tests share.
TEST(DictionaryDeathTest, ADescriptorLetGoByTheDictionaryChecksInToANewCopy) {
  TDR kept = TDRBoolean(U("let go"));
  EXPECT_EXIT(
      {
        TDImp const *imp = kept.GetImpRaw();
        bool before = imp->CheckIn().get() == imp;
        GTDDictionary().Clear();
        TDImpPtr again = imp->CheckIn();
        bool after = again && again.get() != imp && again->IsSameAs(*imp) &&
                     GTDDictionary().LockedFind(*imp).get() == again.get() && again->CheckIn().get() == again.get();
        // Without the exit handlers: the leak check would count what the
        // cleared dictionary dropped from the shared descriptors.
        std::_Exit(before && after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Concurrency, ManyThreadsCheckingInEqualDescriptorsGetOneImp) {
  constexpr int kThreads = 8;
  int32_t before = GTDDictionary().NumEntries();
  std::vector<TDImp *> results(kThreads * 50);
  std::vector<std::thread> threads;
  std::vector<TDR> keep(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        TDWBoolean w(U("concurrent"));
        TDR r = w.CheckIn();
        results[t * 50 + i] = r.GetImpRaw();
        keep[t] = r;
        (void)r.GetHashValue();
      }
    });
  for (auto &t : threads) t.join();
  for (TDImp *imp : results) EXPECT_EQ(imp, results[0]);
  EXPECT_EQ(GTDDictionary().NumEntries(), before + 1);
}

}  // namespace
