// The type manager service: its name, dependencies, dictionaries and the
// factory table it fills.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/Services.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDRefnum.h"
#include "vantrix/tests/HostHarness.h"

namespace {

// Stores the services in the order ListDependencies adds them.
struct Recorder : IServiceDependencyList {
  void Add(IServiceObject *service) override { services.push_back(service); }
  std::vector<IServiceObject *> services;
};

TEST(TypeManager, NameAndDependencies) {
  IServiceObject *tm = TypeManagerService();
  EXPECT_STREQ(tm->Name(), "TypeManager");
  Recorder deps;
  tm->ListDependencies(&deps);
  // The order matters: the vector comparison fails if the same three services come in a different
  // order.
  EXPECT_EQ(deps.services, (std::vector<IServiceObject *>{MemoryManagerService(), PathManagerService(),
                                                           ProtectedAtomicOperationsService()}));
}

TEST(TypeManager, StartedStateHasDictionariesAndFactories) {
  // The eight dictionaries come in this fixed order, and factories are looked up by type code; an
  // unregistered code such as 0xEE gives null.
  ASSERT_EQ(GetNumDictionaries(), 8);
  EXPECT_EQ(GetTDDictionaries()[0], &GTDDictionary());
  EXPECT_EQ(GetTDDictionaries()[1], &TheNameDictionary());
  EXPECT_EQ(GetTDDictionaries()[2], &TheTypedefDictionary());
  EXPECT_EQ(GetTDDictionaries()[3], &TheEnumDictionary());
  EXPECT_EQ(GetTDDictionaries()[4], &TheUnitsDictionary());
  EXPECT_EQ(GetTDDictionaries()[5], &TheEventRegOMIdInfoDictionary());
  EXPECT_EQ(GetTDDictionaries()[6], &TheIVISubTypeDictionary());
  EXPECT_EQ(GetTDDictionaries()[7], &TheOMIdDictionary());
  EXPECT_EQ(GetTypeFactory(0x70), &TheRefnumsFactory());
  EXPECT_EQ(GetTypeFactory(0x21), &TheBooleanFactory());
  EXPECT_EQ(GetTypeFactory(0x20), &TheBooleanU16Factory());
  EXPECT_EQ(GetTypeFactory(0x00), &TheVoidFactory());
  EXPECT_NE(GetTypeFactory(0x30), nullptr);
  EXPECT_EQ(GetTypeFactory(0xEE), nullptr);
}

TEST(TypeManager, StopEmptiesEverythingAndARestartRegistersWithoutComplaint) {
  TDR kept = TDRBoolean(reinterpret_cast<const unsigned char *>("kept"));
  (void)GetBoolTD();
  IServiceObject *tm = TypeManagerService();
  ASSERT_EQ(tm->Stop(), 0);
  // A handle still held keeps its entry; the rest is gone.
  EXPECT_EQ(GetNumDictionaries(), 0);
  EXPECT_EQ(GTDDictionary().NumEntries(), 0);
  EXPECT_EQ(TheNameDictionary().NumEntries(), 0);
  EXPECT_EQ(GetTypeFactory(0x21), nullptr);
  EXPECT_EQ(TDRegisteredTypeCount(), 0);
  DebugCapture capture;
  // No reregistration message on Start shows that Stop emptied the factory table as well.
  ASSERT_EQ(tm->Start(), 0);
  EXPECT_FALSE(capture.Contains(3, "Reregistering a type factory"));
  EXPECT_EQ(GetTypeFactory(0x21), &TheBooleanFactory());
  EXPECT_EQ(GetNumDictionaries(), 8);
}

struct Reports {
  // Formats each report as "level:text" so one vector comparison checks both the level and the
  // message.
  static void Record(void *context, int32_t level, char const *, int32_t, uint32_t, char const *text) {
    static_cast<Reports *>(context)->seen.push_back(std::to_string(level) + ":" + text);
  }
  std::vector<std::string> seen;
};

TEST(TypeManager, AnEleventhDictionaryIsRefusedWithoutWritingPastTheTable) {
  class Spare : public Dictionary<TDNameImpPtr, TDNameImp> {};
  std::vector<std::unique_ptr<Spare>> spares;
  Reports reports;
  SetDebugOutputHostHook(&Reports::Record, &reports);
  // The spares fill the table up to kMaxTDDictionaries. They are held through unique_ptr so their
  // addresses stay valid while registered.
  while (GetNumDictionaries() < kMaxTDDictionaries) {
    spares.push_back(std::make_unique<Spare>());
    RegisterTDDictionary(spares.back().get());
  }
  Spare eleventh;
  // The extra registration is refused with a single level-4 report, and its address appears in no
  // slot.
  RegisterTDDictionary(&eleventh);
  // The hook is removed before the checks so that no later output reaches the local `reports`.
  SetDebugOutputHostHook(nullptr, nullptr);
  EXPECT_EQ(GetNumDictionaries(), kMaxTDDictionaries);
  EXPECT_EQ(reports.seen, std::vector<std::string>{"4:Too many dictionaries registered"});
  for (int32_t i = 0; i < kMaxTDDictionaries; ++i) EXPECT_NE(GetTDDictionaries()[i], &eleventh);
  // Back to the harness's state while the spares still exist.
  IServiceObject *tm = TypeManagerService();
  // Stop and Start run while the spares still exist, since the table still points at them until
  // Stop.
  ASSERT_EQ(tm->Stop(), 0);
  ASSERT_EQ(tm->Start(), 0);
}

TEST(TypeFactoryTable, InvalidAndRepeatedRegistrations) {
  DebugCapture capture;
  // Code 256 is outside the table and is refused with a message.
  RegisterTypeFactory(256, &TheVoidFactory());
  EXPECT_TRUE(capture.Contains(3, "Registering an invalid type factory"));
  // Registering 0x21 again logs a warning but leaves the same factory in place; a lookup of 300
  // gives null.
  RegisterTypeFactory(0x21, &TheBooleanFactory());
  EXPECT_TRUE(capture.Contains(3, "Reregistering a type factory"));
  EXPECT_EQ(GetTypeFactory(0x21), &TheBooleanFactory());
  EXPECT_EQ(GetTypeFactory(300), nullptr);
}

}  // namespace
