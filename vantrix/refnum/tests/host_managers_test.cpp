// The host's reference and object managers: one process-wide pointer each,
// the last call winning, null included; the host calls in by slot position.
#include <gtest/gtest.h>

#include "vantrix/refnum/HostManagers.h"
#include "vantrix/data/TDHostSwitches.h"

namespace {

// Each operation returns its declaration position counting from one. A call through a raw vtable
// slot therefore shows which operation it reached.
class NullReference : public IReferenceManagerForVantrix {
 public:
  uint32_t FlatTagSize(void const *) override { return 1; }
  uint32_t FlatTagSizeUserDefined(void const *) override { return 2; }
  int32_t TagToText(void const *, void *, int32_t) override { return 3; }
  int32_t TagToTextUserDefined(void const *, void *, int32_t) override { return 4; }
  int32_t TagFromText(LStr *, void *, TDR const &) override { return 5; }
  int32_t TagFromTextUserDefined(LStr *, void *, TDR const &) override { return 6; }
  int32_t WriteTag(void const *, VXDataWriter *) override { return 7; }
  int32_t WriteTagUserDefined(void const *, VXDataWriter *) override { return 8; }
  int32_t UserDefinedFormOn() override { return 9; }
};

// Numbered the same way: each int-returning operation returns its position counting from one.
// WriteTag is the exception and returns a bool.
class NullObject : public IObjectManagerForVantrix {
 public:
  int32_t TagFlattenData(TDR const &, void const *, int32_t, void *, VXDataWriter *, int32_t, int32_t) override {
    return 1;
  }
  bool WriteTag(TDR const &, void const *, void *, VXDataWriter *, int32_t) override { return true; }
  int32_t RefnumFromInteger(int32_t, int32_t const *, void *, TDR const &, int32_t, int32_t) override { return 3; }
  int32_t RefnumToInteger(void const *, int32_t *, int32_t *) override { return 4; }
  int32_t HasClassHierarchy(TDROMId const &) override { return 5; }
  int32_t IsConvertible(TDROMId const &, TDROMId const &) override { return 6; }
  int32_t GetClassFlavor(TDROMId const &) override { return 7; }
  int32_t AreClassesRelated(TDROMId const &, TDROMId const &) override { return 8; }
  int32_t GetClassOMId(TDROMId const &, TDROMId *) override { return 9; }
  int32_t IsIVICompatible(TDR const &, TDR const &) override { return 10; }
  int32_t IsUserDefinedClassDistinct(TDROMId const &) override { return 11; }
  int32_t ReadTagFlattenData(TDR const &, void *, VXDataReader *) override { return 12; }
};

// The host's vtable order: the operations, one slot each, in the order the
// host was built against.
using Slot = void *;
// Reads the first word of a polymorphic object as its table of function slots, the layout the host
// calls through.
Slot const *VTable(void const *object) { return *static_cast<Slot const *const *>(object); }

// Expects the process to start with neither manager set. A second setter call replaces the first,
// null clears, and the test leaves both cleared.
TEST(HostManagers, SettersStoreOnePointerEach) {
  NullReference a, b;
  NullObject o;
  EXPECT_EQ(GetReferenceManagerForVantrix(), nullptr);
  EXPECT_EQ(GetObjectManagerForVantrix(), nullptr);
  SetReferenceManager(&a);
  SetReferenceManager(&b);
  SetObjectManager(&o);
  EXPECT_EQ(GetReferenceManagerForVantrix(), &b);
  EXPECT_EQ(GetObjectManagerForVantrix(), &o);
  SetReferenceManager(nullptr);
  SetObjectManager(nullptr);
  EXPECT_EQ(GetReferenceManagerForVantrix(), nullptr);
  EXPECT_EQ(GetObjectManagerForVantrix(), nullptr);
}

// Each slot is called with the object as its first argument. Slots 0, 1 and 8 of the reference
// manager and slot 3 of the object manager return their position plus one.
TEST(HostManagers, OperationsSitInSlotOrder) {
  // Calling through the raw slots reaches the operation of that position.
  NullReference reference;
  using SizeFn = uint32_t (*)(void *, void const *);
  using FormFn = int32_t (*)(void *);
  Slot const *v = VTable(&reference);
  EXPECT_EQ(reinterpret_cast<SizeFn>(v[0])(&reference, nullptr), 1u);
  EXPECT_EQ(reinterpret_cast<SizeFn>(v[1])(&reference, nullptr), 2u);
  EXPECT_EQ(reinterpret_cast<FormFn>(v[8])(&reference), 9);
  NullObject object;
  using ToIntFn = int32_t (*)(void *, void const *, int32_t *, int32_t *);
  Slot const *w = VTable(&object);
  EXPECT_EQ(reinterpret_cast<ToIntFn>(w[3])(&object, nullptr, nullptr, nullptr), 4);
}

// The switches the host keeps in the library for itself: each reads back
// what was set last, and the library acts on none of them.
void DestroyListener(void const *) {}
// Only this function's address is compared below; the test never calls it.
int32_t ClusterRules(int32_t rules) { return rules + 1; }

// Each switch starts at its default, reads back the last value set, and is reset at the end so
// later tests see the defaults.
TEST(HostSwitches, KeptSettingsReadBackTheLastValue) {
  EXPECT_EQ(GetDestroyTDListener(), nullptr);
  EXPECT_FALSE(GetGarbageCollectingTDs());
  EXPECT_EQ(GetGetSpecialClusterRulesProc(), nullptr);
  EXPECT_FALSE(TDCoercingFromVxVariant());

  SetDestroyTDListener(&DestroyListener);
  SetGarbageCollectingTDs(true);
  SetGetSpecialClusterRulesProc(&ClusterRules);
  TDCoerceFromVxVariant(true);
  EXPECT_EQ(GetDestroyTDListener(), &DestroyListener);
  EXPECT_TRUE(GetGarbageCollectingTDs());
  EXPECT_EQ(GetGetSpecialClusterRulesProc(), &ClusterRules);
  EXPECT_TRUE(TDCoercingFromVxVariant());

  SetDestroyTDListener(nullptr);
  SetGarbageCollectingTDs(false);
  SetGetSpecialClusterRulesProc(nullptr);
  TDCoerceFromVxVariant(false);
  EXPECT_EQ(GetDestroyTDListener(), nullptr);
  EXPECT_FALSE(GetGarbageCollectingTDs());
  EXPECT_EQ(GetGetSpecialClusterRulesProc(), nullptr);
  EXPECT_FALSE(TDCoercingFromVxVariant());
}

}  // namespace
