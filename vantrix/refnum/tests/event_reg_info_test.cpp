// Event-registration entries: equal entries check in to one shared entry,
// every field takes part in equality and the hash, and unused entries are
// collected with their dictionary.
#include <gtest/gtest.h>

#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/tests/HostHarness.h"

namespace {

// Makes a new unshared entry. CheckIn on it hands back the dictionary's shared entry.
TDEventRegOMIdInfoImpPtr Entry(int16_t flags, uint32_t code, TDImpPtr const &sub) {
  return TDEventRegOMIdInfoImpPtr(new TDEventRegOMIdInfoImp(flags, code, sub));
}

// privateSub is a writable copy of the shared integer descriptor, yet both entries check in to one
// entry and add one dictionary entry. So check-in matches by content and checks the sub-descriptor
// in too. CloneOrCheckOut then gives a distinct entry whose sub-descriptor is writable but still
// equal.
TEST(EventRegOMIdInfo, EqualEntriesShareOneCheckedInEntry) {
  int32_t before = TheEventRegOMIdInfoDictionary().NumEntries();
  TDW privateSub(GetiL().GetImp()->CloneOrCheckOut(), 1);
  TDEventRegOMIdInfoImpPtr a = Entry(2, 1000, GetiL().GetImp())->CheckIn();
  TDEventRegOMIdInfoImpPtr b = Entry(2, 1000, privateSub.GetImp())->CheckIn();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->GetSubTD().get(), GetiL().GetImpRaw());  // the sub-descriptor is checked in too
  EXPECT_EQ(TheEventRegOMIdInfoDictionary().NumEntries(), before + 1);
  TDEventRegOMIdInfoImpPtr copy = a->CloneOrCheckOut();
  EXPECT_NE(copy.get(), a.get());
  EXPECT_FALSE(copy->GetSubTD()->IsReadOnlyTD());
  EXPECT_TRUE(copy->IsSameAs(*a));
}

TEST(EventRegOMIdInfo, EveryFieldTakesPartInEquality) {
  TDImpPtr i32 = GetiL().GetImp();
  TDEventRegOMIdInfoImpPtr base = Entry(2, 1000, i32);
  struct Case {
    char const *name;
    TDEventRegOMIdInfoImpPtr other;
    bool same;
  } const cases[] = {
      {"equal", Entry(2, 1000, i32), true},
      {"flags", Entry(3, 1000, i32), false},
      {"code", Entry(2, 1001, i32), false},
      {"sub-descriptor", Entry(2, 1000, GetBoolTD().GetImp()), false},
      {"no sub-descriptor", Entry(2, 1000, TDImpPtr()), false},
  };
  // Equality is checked in both directions, and equal entries must hash alike. Unequal entries are
  // not required to hash differently.
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base->IsSameAs(*c.other) != 0, c.same);
    EXPECT_EQ(c.other->IsSameAs(*base) != 0, c.same);
    if (c.same) {
      EXPECT_EQ(base->GetHashValue(), c.other->GetHashValue());
    }
  }
  // Two entries without a sub-descriptor still compare equal.
  EXPECT_TRUE(Entry(2, 1000, TDImpPtr())->IsSameAs(*Entry(2, 1000, TDImpPtr())));
  // A setter forgets the cached hash.
  TDEventRegOMIdInfoImpPtr changed = Entry(2, 1000, i32);
  int32_t hash = changed->GetHashValue();
  changed->SetEventCode(1001);
  EXPECT_NE(changed->GetHashValue(), hash);
  EXPECT_EQ(changed->GetHashValue(), Entry(2, 1001, i32)->GetHashValue());
}

// Collection runs first so entries left by earlier tests do not skew the baseline. Once the inner
// scope drops its holder, a second collection removes the entry and the count returns to the
// baseline.
TEST(EventRegOMIdInfo, DroppedEntriesAreCollected) {
  GarbageCollectDictionaries();
  int32_t before = TheEventRegOMIdInfoDictionary().NumEntries();
  {
    TDEventRegOMIdInfoImpPtr shared = Entry(1, 7, TDRBoolean(reinterpret_cast<unsigned char const *>("evt")).GetImp())->CheckIn();
    EXPECT_EQ(TheEventRegOMIdInfoDictionary().NumEntries(), before + 1);
  }
  GarbageCollectDictionaries();
  EXPECT_EQ(TheEventRegOMIdInfoDictionary().NumEntries(), before);
  EXPECT_STREQ(TheEventRegOMIdInfoDictionary().GetName(), "EventRegOMId");
}

}  // namespace
