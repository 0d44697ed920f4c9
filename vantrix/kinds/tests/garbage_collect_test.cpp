// Garbage collection: dropped descriptors go, nested ones over repeated
// passes, the host's listener brackets each collection, the summary line
// follows the configuration token; and the recursive-types table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestSupport.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/descriptor/RecursiveTypes.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Each call to Listen appends its argument, so after one collection the vector shows the order and
// number of listener calls; the first test clears it just before installing Listen so that earlier
// calls are not counted.
std::vector<bool> gListened;
void Listen(bool collecting) { gListened.push_back(collecting); }

// Keeps the texts returned by capture.Texts(1) that begin with "TypeGC[": rfind with start
// position 0 can only match at index 0, so it works as a prefix test.
std::vector<std::string> Summaries(DebugCapture const &capture) {
  std::vector<std::string> out;
  for (std::string const &t : capture.Texts(1))
    if (t.rfind("TypeGC[", 0) == 0) out.push_back(t);
  return out;
}

TEST(GarbageCollection, DroppedDescriptorsGoInOneCollectionNestedOnesToo) {
  // Collecting first means anything earlier tests left unreachable is already gone, so the
  // baseline counts below cover only live entries.
  GarbageCollectDictionaries();
  int32_t types = GTDDictionary().NumEntries();
  int32_t names = TheNameDictionary().NumEntries();
  {
    // The inner scope matters: once `shared` and `cluster` are destroyed at the closing brace,
    // nothing outside the dictionaries refers to the new descriptors, so the next collection may
    // remove them.
    TDWCluster cluster(U("gc-outer"));
    cluster << TDRArray(1, TDRBoolean(U("gc-inner")), U("gc-middle"));
    TDR shared = cluster.CheckIn();
    // Three new type entries: the cluster, the array and the Boolean element.
    EXPECT_EQ(GTDDictionary().NumEntries(), types + 3);
  }
  gListened.clear();
  // The listener is installed only around this one collection and removed right after, so later
  // collections in the run do not append to gListened.
  SetGarbageCollectingListener(Listen);
  DebugCapture capture;
  GarbageCollectDictionaries();
  SetGarbageCollectingListener(nullptr);
  // One call is enough to bring both dictionaries back to their baselines, even though the Boolean
  // and the array were only reachable through the cluster.
  EXPECT_EQ(GTDDictionary().NumEntries(), types);
  EXPECT_EQ(TheNameDictionary().NumEntries(), names);
  // The listener is called exactly twice, with true first and false second.
  EXPECT_EQ(gListened, (std::vector<bool>{true, false}));
  // Without the configuration token nothing is written.
  EXPECT_TRUE(Summaries(capture).empty());
}

TEST(GarbageCollection, SummaryLinePerCollectionWhenTheTokenIsTrue) {
  suite_testing::TempDir dir;
  std::string file = dir.file("settings.ini");
  // The preset file is set before FundoInit and cleared only after FundoDeinit, so only this
  // test's initialisation sees the token.
  suite_testing::writeFile(file, "[vantrix-host]\r\nvantrix.garbageCollection.logging=True\r\n");
  MGSetPresetPrefFile(file.c_str());
  ASSERT_EQ(FundoInit(), 0);
  // This is run 1 of the summary numbering; it happens before the capture exists, so only runs 2
  // and 3 are captured.
  GarbageCollectDictionaries();
  {
    TDWCluster cluster(U("gc-logged"));
    cluster << TDRBoolean(U("gc-logged-element"));
    TDR shared = cluster.CheckIn();
  }
  DebugCapture capture;
  // Run 2 removes the cluster, its element and their names; run 3 has nothing left to remove.
  GarbageCollectDictionaries();
  GarbageCollectDictionaries();
  std::vector<std::string> lines = Summaries(capture);
  // Deinit and the pref-file reset come before the ASSERT on purpose: a failing ASSERT returns
  // from the test, and placing teardown first means it still runs.
  EXPECT_EQ(FundoDeinit(), 0);
  MGSetPresetPrefFile(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  // Run 1 was the collection before the cluster; the cluster, its
  // element and their names are the four entries collected.
  EXPECT_EQ(lines[0].rfind("TypeGC[2] ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" {Flat:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" {Dicts:"), std::string::npos) << lines[0];
  // The final seven characters of run 2's line carry its 4/4 count.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 7), "%(4/4)}") << lines[0];
  EXPECT_EQ(lines[1].rfind("TypeGC[3] ", 0), 0u) << lines[1];
  // The final 19 characters of run 3's line show an all-zero tally for a collection that found
  // nothing.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 19), "ms, 0[0]0, 0%(0/0)}") << lines[1];
}

// Start follows Stop so that the tests after this one still find the table.
TEST(TypeManagerLocks, StartMakesAndStopRemovesTheRecursiveTypesTable) {
  EXPECT_TRUE(RecursiveTypesTableExists());
  IServiceObject *tm = TypeManagerService();
  ASSERT_EQ(tm->Stop(), 0);
  EXPECT_FALSE(RecursiveTypesTableExists());
  ASSERT_EQ(tm->Start(), 0);
  EXPECT_TRUE(RecursiveTypesTableExists());
}

TEST(TypeManagerLocks, StopEmptiesTheFlattenedTypeCache) {
  // The cache is created and enabled before the round trip so that it can be filled; the end of
  // the test undoes both steps in reverse order.
  InitFlatTypeCache();
  TDEnableFlatTypeCache(true);
  {
    TDWCluster cluster(U("cached-at-stop"));
    cluster << GetiL();
    UHandle h = nullptr;
    // The flatten and unflatten of this one cluster are what fill the cache that is counted after
    // the block.
    ASSERT_EQ(FlattenOneType(nullptr, cluster.CheckIn(), &h, nullptr), 0);
    TDR back;
    ASSERT_EQ(UnFlattenOneType(nullptr, h, &back, nullptr), 0);
    DSDisposeHandle(h);
  }
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), 2);
  IServiceObject *tm = TypeManagerService();
  ASSERT_EQ(tm->Stop(), 0);
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), 0);
  // Stop also empties the type dictionary, not only the cache.
  EXPECT_EQ(GTDDictionary().NumEntries(), 0);
  ASSERT_EQ(tm->Start(), 0);
  TDEnableFlatTypeCache(false);
  DestroyFlatTypeCache();
}

// The destructor switches recursive types off whatever `on` was, so each loop pass and each test
// ends with them disabled.
struct RecursiveSwitch {
  explicit RecursiveSwitch(bool on) { TDEnableRecursiveTypes(on); }
  ~RecursiveSwitch() { TDEnableRecursiveTypes(false); }
};

// Builds a function descriptor with one Int32 element and a typedef whose qualified name holds
// `typedefName` at position 0. It uses EXPECT and not ASSERT because gtest's ASSERT macros can
// only be used in functions returning void.
TDR TypedefFunction(char const *typedefName) {
  TDWFunction fn;
  EXPECT_EQ(fn.AppendEltTD(GetiL()), mgNoErr);
  QualifiedName name;
  EXPECT_EQ(name.Insert(typedefName, 0), mgNoErr);
  EXPECT_EQ(fn.SetTypedef(TDWTypedef(name, 1)), 0);
  return fn.CheckIn();
}

TEST(RecursiveTypes, SwitchedOffOrNotRecursiveAnswersAsGiven) {
  TDR plain = GetiL();
  TDR fn = TypedefFunction("recursive-probe");
  // Both switch states must give the same answers, because neither descriptor is a reference to a
  // recursive type.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    RecursiveSwitch recursive(on);
    EXPECT_EQ(InflateRecursiveType(plain), plain);
    EXPECT_EQ(InflateRecursiveType(fn), fn);
    EXPECT_EQ(IsReferenceToType(plain), 0);
    EXPECT_EQ(IsReferenceToType(fn), 0);
    EXPECT_EQ(InflateRecursiveType(GNullTD()), GNullTD());
  }
  // Insertion answers 1 for the null descriptor and for a typedef function that is not recursive,
  // and the table stays empty.
  EXPECT_EQ(InsertRecursiveTypeIntoTable(GNullTD()), 1);
  EXPECT_EQ(InsertRecursiveTypeIntoTable(fn), 1);  // no recursive type
  EXPECT_EQ(RecursiveTypesTableSize(), 0);
}

TEST(RecursiveTypes, EqualTypesAreEnteredOnceAndUnreachedOnesArePruned) {
  // A descriptor without a typedef is refused with 1.
  EXPECT_EQ(EnterRecursiveType(GetiL()), 1);  // no typedef
  TDR fn = TypedefFunction("recursive-entered");
  EXPECT_EQ(EnterRecursiveType(fn), 0);
  // An equal copy checked out from `fn` does not add a second row, as the size of 1 shows.
  EXPECT_EQ(EnterRecursiveType(fn.CheckOut()), 0);  // an equal private copy
  EXPECT_EQ(RecursiveTypesTableSize(), 1);
  EXPECT_EQ(EnterRecursiveType(TypedefFunction("recursive-other")), 0);
  EXPECT_EQ(RecursiveTypesTableSize(), 2);
  // A shared cluster reaches `fn`; nothing but the table holds the other.
  TDWCluster holder(U("recursive-holder"));
  holder << fn;
  TDR kept = holder.CheckIn();
  // Collecting returns 1 and drops only "recursive-other"; `fn` survives because the checked-in
  // holder still reaches it.
  EXPECT_EQ(CollectRecursiveTypesTable(), 1);
  EXPECT_EQ(RecursiveTypesTableSize(), 1);
  // Once nothing reaches it, a collection prunes the table and then lets
  // the dictionary drop the type as well.
  int32_t before = GTDDictionary().NumEntries();
  // All three references to `fn` are released (the checked-in holder, the writable holder and `fn`
  // itself); if any one were kept, the table would still reach it.
  kept = TDR();
  holder = TDWCluster();
  fn = TDR();
  // This single collection first empties the table and then lets the dictionary drop the types the
  // table had kept alive.
  GarbageCollectDictionaries();
  EXPECT_EQ(RecursiveTypesTableSize(), 0);
  // The holder, `fn` and the other function.
  EXPECT_EQ(GTDDictionary().NumEntries(), before - 3);
}

}  // namespace
