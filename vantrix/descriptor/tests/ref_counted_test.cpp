// Reference-counted objects and the pointers that hold them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vantrix/descriptor/TDRefCounted.h"

namespace {

std::atomic<int> gDestroyed{0};

class Counted : public TDRefCountedHashedObj {
 public:
  explicit Counted(int32_t value = 7) : value_(value) {}
  ~Counted() override { ++gDestroyed; }
  int32_t ComputeHashValue() const override {
    ++computed;
    return value_ * 31;
  }
  void Set(int32_t value) {
    value_ = value;
    InvalidateHash();
  }
  mutable std::atomic<int> computed{0};

 private:
  int32_t value_;
};

using CountedPtr = TDTypedRefCountedPtr<Counted>;

class RefCounted : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
};

TEST_F(RefCounted, PointerTakesTheFirstReferenceAndTheLastDropDestroys) {
  auto *object = new Counted;
  EXPECT_EQ(object->RefCount(), 0);
  {
    CountedPtr p(object);
    EXPECT_EQ(object->RefCount(), 1);
    CountedPtr q(p);
    EXPECT_EQ(object->RefCount(), 2);
  }
  EXPECT_EQ(gDestroyed, 1);
}

// A new object's first reference is taken without an interlocked step,
// every later one with it: each way of taking a reference adds exactly one,
// whether the object is new or already held, and dropping takes one away.
TEST_F(RefCounted, EveryWayOfTakingAReferenceCountsOneForNewAndHeldObjects) {
  struct Way {
    const char *name;
    void (*take)(CountedPtr &into, Counted *object);
  };
  const Way ways[] = {
      {"constructor", [](CountedPtr &into, Counted *object) { into.move(CountedPtr(object)); }},
      {"assign onto a null pointer", [](CountedPtr &into, Counted *object) { into.assign(object); }},
      {"assign over another object",
       [](CountedPtr &into, Counted *object) {
         into = CountedPtr(new Counted);
         into.assign(object);
       }},
      {"copy of a holder", [](CountedPtr &into, Counted *object) {
         CountedPtr holder(object);
         CountedPtr copy(holder);
         into = copy;
       }},
  };
  for (const Way &way : ways) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(::testing::Message() << way.name << (held ? ", object held" : ", new object"));
      gDestroyed = 0;
      auto *object = new Counted;
      CountedPtr keeper;
      if (held) keeper.assign(object);
      int32_t before = object->RefCount();
      {
        CountedPtr taken;
        way.take(taken, object);
        EXPECT_EQ(taken.get(), object);
        EXPECT_EQ(object->RefCount(), before + 1);
      }
      if (held) {
        EXPECT_EQ(object->RefCount(), 1);
        keeper = CountedPtr();
      }
      // The object and, for "assign over another object", the one it replaced.
      EXPECT_EQ(gDestroyed, way.take == ways[2].take ? 2 : 1);
    }
  }
}

TEST_F(RefCounted, AssignOfTheHeldObjectKeepsItEvenAsTheLastReference) {
  auto *object = new Counted;
  CountedPtr p(object);
  p.assign(object);
  EXPECT_EQ(object->RefCount(), 1);
  CountedPtr &alias = p;
  p = alias;
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(gDestroyed, 0);
}

TEST_F(RefCounted, MoveHandsTheReferenceOverAndReleasesTheTargetsOld) {
  auto *a = new Counted, *b = new Counted;
  CountedPtr source(a), target(b), extra(a);
  target.move(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(target.get(), a);
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(gDestroyed, 1);  // b had only the target's reference

  CountedPtr empty;
  empty = CountedPtr();
  EXPECT_FALSE(empty);
}

TEST_F(RefCounted, HashIsComputedOnceUntilASetterClearsIt) {
  CountedPtr p(new Counted(2));
  EXPECT_EQ(p->GetHashValue(), 62);
  EXPECT_EQ(p->GetHashValue(), 62);
  EXPECT_EQ(p->computed, 1);
  p->Set(3);
  EXPECT_EQ(p->GetHashValue(), 93);
  EXPECT_EQ(p->computed, 2);
}

TEST_F(RefCounted, CopiesOnManyThreadsKeepTheCountExact) {
  CountedPtr shared(new Counted(5));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        CountedPtr copy(shared);
        EXPECT_EQ(copy->GetHashValue(), 155);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(shared->RefCount(), 1);
  shared = CountedPtr();
  EXPECT_EQ(gDestroyed, 1);
}

// The last reference is let go without an interlocked step, so the holders
// that drop theirs at the same moment on several threads must still destroy
// the object once, and only when the last of them lets go.
TEST_F(RefCounted, HoldersDroppingTogetherOnThreadsDestroyOnce) {
  for (int holders : {1, 2, 3, 8}) {
    SCOPED_TRACE(holders);
    for (int round = 0; round < 200; ++round) {
      gDestroyed = 0;
      auto *object = new Counted(round);
      std::vector<CountedPtr> held(static_cast<size_t>(holders), CountedPtr(object));
      ASSERT_EQ(object->RefCount(), holders);
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < holders; ++t)
        threads.emplace_back([&, t] {
          ++ready;
          while (ready.load() < holders) {
          }
          EXPECT_EQ(held[static_cast<size_t>(t)]->GetHashValue(), round * 31);
          held[static_cast<size_t>(t)] = CountedPtr();
        });
      for (auto &t : threads) t.join();
      EXPECT_EQ(gDestroyed, 1);
    }
  }
}

}  // namespace
