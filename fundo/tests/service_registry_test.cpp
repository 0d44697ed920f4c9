// The service registry: start order, reference counting, failures, the
// core table and the two-stage start-up of the runtime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fundo/config/ThThread.h"
#include "fundo/services/Services.h"
#include "fundo/startup/ServiceRegistry.h"
#include "oslayer/debugout.h"
#include "oslayer/module.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestSupport.h"

namespace {

using Journal = std::vector<std::string>;

// A service that records its start and stop and answers preset results. The
// test owns it, so its last Stop does not delete it.
class FakeService final : public RefcountedServiceObject_T<FakeService> {
 public:
  // The name pointer is stored as given, so it must outlive the service. Start and stop results
  // default to success.
  FakeService(const char *name, Journal *journal, MgErr startResult = mgNoErr, MgErr stopResult = mgNoErr)
      : name_(name), journal_(journal), startResult_(startResult), stopResult_(stopResult) {}

  // Only the Stop that drops the last reference runs DoStop and returns its result. Earlier Stops
  // just release and answer mgNoErr.
  MgErr Stop() override { return ReleaseLastReference() ? DoStop() : mgNoErr; }
  char const *Name() override { return name_; }
  // Dependencies go to the list in vector order. The tests set the vector before any start.
  void ListDependencies(IServiceDependencyList *list) override {
    for (IServiceObject *d : dependencies) list->Add(d);
  }
  // Records the start in the journal, then answers the preset result.
  MgErr DoStart() override {
    journal_->push_back(std::string("start ") + name_);
    return startResult_;
  }
  MgErr DoStop() override {
    journal_->push_back(std::string("stop ") + name_);
    return stopResult_;
  }
  // Exposes the base class's reference count to the tests.
  int32_t References() const { return RefCount(); }

  std::vector<IServiceObject *> dependencies;

 private:
  const char *name_;
  Journal *journal_;
  MgErr startResult_;
  MgErr stopResult_;
};

std::vector<std::string> Names(const std::vector<IServiceObject *> &services) {
  std::vector<std::string> names;
  for (IServiceObject *s : services) names.push_back(s->Name());
  return names;
}

// Returns the index of the name, or names.size() when it is missing. A check that the position is
// below the size therefore tests for presence.
size_t Position(const std::vector<std::string> &names, const std::string &name) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Reverses the journal, then replaces the first strlen(from) characters of each entry, so "start
// base" becomes "stop base". Every entry is expected to begin with `from`.
Journal Reversed(Journal journal, const char *from, const char *to) {
  std::reverse(journal.begin(), journal.end());
  for (std::string &entry : journal) entry.replace(0, std::strlen(from), to);
  return journal;
}

TEST(ServiceRegistry, StartsDependenciesFirstAndStopsInExactReverse) {
  Journal journal;
  FakeService base("base", &journal), left("left", &journal), right("right", &journal),
      top("top", &journal), alone("alone", &journal);
  left.dependencies = {&base};
  right.dependencies = {&base};
  // top depends on left, right and base; alone has no edges; left and right both depend on base.
  top.dependencies = {&right, &left, &base};
  IServiceObject *table[] = {&top, &alone, &right, &left, &base, nullptr};

  IServiceRegistry *registry = ServiceRegistryCreate(table);
  ASSERT_NE(registry, nullptr);
  ASSERT_EQ(registry->StartAll(), mgNoErr);
  ASSERT_EQ(journal.size(), 5u);
  std::vector<std::string> started;
  // substr(6) strips the "start " prefix from each entry.
  for (const std::string &entry : journal) started.push_back(entry.substr(6));
  EXPECT_LT(Position(started, "base"), Position(started, "left"));
  EXPECT_LT(Position(started, "base"), Position(started, "right"));
  EXPECT_LT(Position(started, "left"), Position(started, "top"));
  EXPECT_LT(Position(started, "right"), Position(started, "top"));
  for (FakeService *s : {&base, &left, &right, &top, &alone}) {
    EXPECT_TRUE(ServiceIsStarted(s)) << s->Name();
    // Each service holds one reference, even base with its three dependents. Dependencies add no
    // references of their own.
    EXPECT_EQ(s->References(), 1) << s->Name();
  }

  Journal starts = journal;
  journal.clear();
  ASSERT_EQ(registry->StopAll(), mgNoErr);
  // Stopping follows the exact reverse of the start order, not merely some valid order.
  EXPECT_EQ(journal, Reversed(starts, "start", "stop"));
  for (FakeService *s : {&base, &left, &right, &top, &alone}) EXPECT_FALSE(ServiceIsStarted(s));

  // The graph is computed afresh: a second round gives the same order.
  journal.clear();
  ASSERT_EQ(registry->StartAll(), mgNoErr);
  EXPECT_EQ(journal, starts);
  ASSERT_EQ(registry->StopAll(), mgNoErr);
  registry->Release();
}

// Among services that are ready, the lowest address goes first.
TEST(ServiceRegistry, ReadyServicesStartInAddressOrder) {
  Journal journal;
  FakeService s[4] = {FakeService("s0", &journal), FakeService("s1", &journal), FakeService("s2", &journal),
                      FakeService("s3", &journal)};
  s[0].dependencies = {&s[3]};
  s[1].dependencies = {&s[2]};
  IServiceObject *table[] = {&s[3], &s[2], &s[1], &s[0], nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);
  // All four sit in one array, so addresses rise from s[0] to s[3]. s2 and s3 are ready first and
  // s2 goes. Then s1, now ready, is lower than s3 and goes. s3 follows, and s0 comes last.
  EXPECT_EQ(Names(ServiceRegistryStartOrder(registry)), (std::vector<std::string>{"s2", "s1", "s3", "s0"}));
  registry->Release();
}

TEST(ServiceRegistry, StartAndStopCountReferences) {
  Journal journal;
  FakeService good("good", &journal);
  EXPECT_EQ(good.Start(), mgNoErr);
  // The second Start only adds a reference, so DoStart runs once. The first Stop only drops one,
  // so DoStop waits for the second.
  EXPECT_EQ(good.Start(), mgNoErr);
  EXPECT_EQ(journal, (Journal{"start good"}));
  EXPECT_EQ(good.Stop(), mgNoErr);
  EXPECT_EQ(journal, (Journal{"start good"}));
  EXPECT_EQ(good.Stop(), mgNoErr);
  EXPECT_EQ(journal, (Journal{"start good", "stop good"}));

  // A failed start keeps its result for later starts, and still holds a
  // reference that the matching stop gives back through DoStop.
  journal.clear();
  FakeService bad("bad", &journal, 7, 9);
  // The failed result is kept and returned by later starts without running DoStart again. The last
  // Stop still reaches DoStop and its result 9.
  EXPECT_EQ(bad.Start(), 7);
  EXPECT_EQ(bad.Start(), 7);
  EXPECT_EQ(journal, (Journal{"start bad"}));
  EXPECT_EQ(bad.Stop(), mgNoErr);
  EXPECT_EQ(bad.Stop(), 9);
  EXPECT_EQ(journal, (Journal{"start bad", "stop bad"}));
}

TEST(ServiceRegistry, FailingStartStopsTheRunAndLeavesEarlierServicesRunning) {
  Journal journal;
  DebugCapture messages;
  FakeService first("first", &journal), failing("failing", &journal, 7), last("last", &journal);
  failing.dependencies = {&first};
  last.dependencies = {&failing};
  IServiceObject *table[] = {&last, &failing, &first, nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);

  // The run stops at the failure. first stays started, failing is not marked started, and last is
  // never tried. The error is written at level 0.
  EXPECT_EQ(registry->StartAll(), 7);
  EXPECT_EQ(journal, (Journal{"start first", "start failing"}));
  EXPECT_TRUE(ServiceIsStarted(&first));
  EXPECT_FALSE(ServiceIsStarted(&failing));
  EXPECT_FALSE(ServiceIsStarted(&last));
  EXPECT_TRUE(messages.Contains(0, "ServiceRegistry: Service failing init failed with error 7"));

  // Only what started is stopped; the failed service keeps its reference.
  journal.clear();
  EXPECT_EQ(registry->StopAll(), mgNoErr);
  // StopAll only stops what it started, so failing keeps its reference until the explicit Stop
  // below.
  EXPECT_EQ(journal, (Journal{"stop first"}));
  EXPECT_EQ(failing.References(), 1);
  failing.Stop();
  registry->Release();
}

TEST(ServiceRegistry, FailingStopLeavesItAndEarlierServicesRunning) {
  Journal journal;
  DebugCapture messages;
  FakeService first("first", &journal), stubborn("stubborn", &journal, mgNoErr, 5), last("last", &journal);
  stubborn.dependencies = {&first};
  last.dependencies = {&stubborn};
  IServiceObject *table[] = {&first, &stubborn, &last, nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);
  ASSERT_EQ(registry->StartAll(), mgNoErr);
  journal.clear();

  // Stopping goes in reverse and halts at the failure. last is stopped, stubborn reports 5 and
  // stays started, and first is never reached.
  EXPECT_EQ(registry->StopAll(), 5);
  EXPECT_EQ(journal, (Journal{"stop last", "stop stubborn"}));
  EXPECT_FALSE(ServiceIsStarted(&last));
  EXPECT_TRUE(ServiceIsStarted(&stubborn));
  EXPECT_TRUE(ServiceIsStarted(&first));
  EXPECT_TRUE(messages.Contains(0, "ServiceRegistry: Service stubborn uninit failed with error 5"));
  // Still started, so the registry stays closed.
  EXPECT_EQ(registry->Register(&last), mgGenericErr);
  // Gives back the reference that the halted StopAll left on first, before the registry is
  // released.
  first.Stop();
  registry->Release();
}

TEST(ServiceRegistry, RegisterAndUnregisterFollowTheRegistryState) {
  Journal journal;
  FakeService a("a", &journal), b("b", &journal), c("c", &journal);
  IServiceObject *table[] = {&a, nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);
  EXPECT_TRUE(registry->IsRegistered(&a));
  EXPECT_FALSE(registry->IsRegistered(&b));
  // A null service, or one already registered, is refused with mgArgErr. Unregistering a null or
  // unknown service gets the same answer.
  EXPECT_EQ(registry->Register(nullptr), mgArgErr);
  EXPECT_EQ(registry->Register(&a), mgArgErr);
  EXPECT_EQ(registry->Unregister(nullptr), mgArgErr);
  EXPECT_EQ(registry->Unregister(&b), mgArgErr);
  EXPECT_EQ(registry->Register(&b), mgNoErr);
  // A duplicate is the same object; an equal name is another service.
  FakeService sameName("a", &journal);
  // Register checks the object and not its name, so a second service called "a" is accepted.
  EXPECT_EQ(registry->Register(&sameName), mgNoErr);
  EXPECT_EQ(registry->Unregister(&sameName), mgNoErr);

  ASSERT_EQ(registry->StartAll(), mgNoErr);
  // While the registry is started, Register and Unregister both answer mgGenericErr and leave
  // membership unchanged.
  EXPECT_EQ(registry->Register(&c), mgGenericErr);
  EXPECT_EQ(registry->Unregister(&b), mgGenericErr);
  EXPECT_TRUE(registry->IsRegistered(&b));

  ASSERT_EQ(registry->StopAll(), mgNoErr);
  EXPECT_EQ(registry->Register(&c), mgNoErr);
  EXPECT_EQ(registry->Unregister(&b), mgNoErr);
  EXPECT_FALSE(registry->IsRegistered(&b));
  journal.clear();
  ASSERT_EQ(registry->StartAll(), mgNoErr);
  // a and c have no edges between them, so their start order is sorted before comparing.
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (Journal{"start a", "start c"}));
  ASSERT_EQ(registry->StopAll(), mgNoErr);
  registry->Release();

  // A null table gives no registry. A table holding only the terminator gives a registry that
  // starts and stops nothing.
  EXPECT_EQ(ServiceRegistryCreate(nullptr), nullptr);
  IServiceObject *empty[] = {nullptr};
  IServiceRegistry *none = ServiceRegistryCreate(empty);
  EXPECT_EQ(none->StartAll(), mgNoErr);
  EXPECT_EQ(none->StopAll(), mgNoErr);
  none->Release();
}

TEST(ServiceRegistry, DependencyStartedByAnotherRegistrySatisfiesIt) {
  Journal journal;
  FakeService shared("shared", &journal), user("user", &journal);
  user.dependencies = {&shared};
  IServiceObject *firstTable[] = {&shared, nullptr};
  IServiceObject *secondTable[] = {&user, nullptr};
  IServiceRegistry *first = ServiceRegistryCreate(firstTable);
  IServiceRegistry *second = ServiceRegistryCreate(secondTable);
  ASSERT_EQ(first->StartAll(), mgNoErr);
  // shared is already running from the first registry, which satisfies user's dependency. The
  // second registry's start adds no reference to shared, so the count stays 1.
  EXPECT_EQ(second->StartAll(), mgNoErr);
  EXPECT_EQ(journal, (Journal{"start shared", "start user"}));
  EXPECT_EQ(shared.References(), 1);
  EXPECT_EQ(second->StopAll(), mgNoErr);
  EXPECT_EQ(first->StopAll(), mgNoErr);
  second->Release();
  first->Release();
}

TEST(ServiceDependencyList, RefusesNullAndReadsInOrder) {
  Journal journal;
  DebugCapture messages;
  FakeService a("a", &journal), b("b", &journal);
  ServiceDependencyList list;
  list.Add(&a);
  // A null dependency is skipped with a level-2 message, so the list holds two entries, in the
  // order they were added.
  list.Add(nullptr);
  list.Add(&b);
  ASSERT_EQ(list.Size(), 2);
  EXPECT_EQ(list.Get(0), &a);
  EXPECT_EQ(list.Get(1), &b);
  EXPECT_TRUE(messages.Contains(2, "Cannot add null service dependency to dependency list."));
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
}

// Wrong tables are programming errors and end the process with exit code 1.
using ServiceRegistryDeathTest = ::testing::Test;

TEST_F(ServiceRegistryDeathTest, WrongTablesEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The level-4 line goes to the debugger output; the child sends it to stderr.
  setenv("OSLAYER_DEBUG_OUTPUT", "stderr", 1);
  Journal journal;
  FakeService a("alpha", &journal), b("beta", &journal), ghost("ghost", &journal);

  // The lambdas run only inside each death test's child, so the dependency changes they make never
  // reach the parent's services.
  auto missingDependency = [&] {
    // ghost is neither in the table nor started, and StartAll ends the process on it.
    a.dependencies = {&ghost};
    IServiceObject *table[] = {&a, nullptr};
    (void)ServiceRegistryCreate(table)->StartAll();  // never answers: the table ends the process
  };
  auto cycle = [&] {
    a.dependencies = {&b};
    b.dependencies = {&a};
    IServiceObject *table[] = {&a, &b, nullptr};
    (void)ServiceRegistryCreate(table)->StartAll();  // never answers: the table ends the process
  };
  auto duplicate = [&] {
    // Listing the same object twice ends the process already in ServiceRegistryCreate.
    IServiceObject *table[] = {&a, &b, &a, nullptr};
    ServiceRegistryCreate(table);
  };
  auto tooMany = [&] {
    ServiceDependencyList list;
    // Adds one more entry than kMaxEntries, which must end the process.
    for (int i = 0; i <= ServiceDependencyList::kMaxEntries; ++i) list.Add(&a);
  };
  auto outOfRange = [&] {
    ServiceDependencyList list;
    list.Add(&a);
    // Get(1) on a list of size 1 is out of range.
    list.Get(1);
  };
  EXPECT_EXIT(missingDependency(), ::testing::ExitedWithCode(1),
              "ServiceRegistry: Service \"alpha\" has a dependency \"ghost\" that does not exist!");
  EXPECT_EXIT(cycle(), ::testing::ExitedWithCode(1), "ServiceRegistry: Service dependencies form a cycle[.]");
  EXPECT_EXIT(duplicate(), ::testing::ExitedWithCode(1),
              "ServiceRegistry: A service has already been registered that has the name \"alpha\"[.]");
  EXPECT_EXIT(tooMany(), ::testing::ExitedWithCode(1), "Too many service dependencies [(]1024[)][.]");
  EXPECT_EXIT(outOfRange(), ::testing::ExitedWithCode(1), "Service dependency index 1 not in range 0[.][.]1");

  // A full list itself is fine.
  ServiceDependencyList full;
  // Exactly kMaxEntries adds is still allowed.
  for (int i = 0; i < ServiceDependencyList::kMaxEntries; ++i) full.Add(&a);
  EXPECT_EQ(full.Size(), ServiceDependencyList::kMaxEntries);
  unsetenv("OSLAYER_DEBUG_OUTPUT");
}

TEST(CoreServices, TableStartsInDependencyOrderAndStopsInReverse) {
  IServiceRegistry *registry = ServiceRegistryCreate(FundoServiceTable());
  ASSERT_NE(registry, nullptr);
  std::vector<IServiceObject *> order = ServiceRegistryStartOrder(registry);
  std::vector<std::string> names = Names(order);
  // The core table holds ten services. Each listed pair must start in that order.
  ASSERT_EQ(names.size(), 10u);
  const std::pair<const char *, const char *> before[] = {
      {"ThEvent", "ThMutex"},
      {"ThMutex", "ProtectedAtomicOperations"},
      {"ThMutex", "MemoryManager"},
      {"ProtectedAtomicOperations", "MemoryManager"},
      {"MemoryManager", "TrackedMallocFree"},
      {"TrackedMallocFree", "PathManager"},
      {"MemoryManager", "PathManager"},
      {"PathManager", "FileManager"},
  };
  for (auto [first, second] : before) EXPECT_LT(Position(names, first), Position(names, second)) << first << " < " << second;
  // These services have no required place in the order. They only have to appear, since a missing
  // name gets position names.size().
  for (const char *name : {"DebugStream_Service", "FloatingPointConstants", "StringUtilsLocaleCache"})
    EXPECT_LT(Position(names, name), names.size()) << name;

  ASSERT_EQ(registry->StartAll(), mgNoErr);
  for (IServiceObject *s : order) EXPECT_TRUE(ServiceIsStarted(s)) << s->Name();
  ASSERT_EQ(registry->StopAll(), mgNoErr);
  for (IServiceObject *s : order) EXPECT_FALSE(ServiceIsStarted(s));
  registry->Release();
}

// The core runtime can be brought up and down twice in one process; leaks
// or double stops show under the sanitizers.
TEST(CoreServices, RuntimeStartsAndStopsTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(FundoStartServices(), mgNoErr);
    // The first ten table entries are copied, so they can still be checked after the stop.
    std::vector<IServiceObject *> core(FundoServiceTable(), FundoServiceTable() + 10);
    for (IServiceObject *s : core) EXPECT_TRUE(ServiceIsStarted(s)) << s->Name();
    // The second stage runs once however often it is asked for, so one
    // FundoDeinit takes it down again (ThThread's lock shows whether it runs).
    EXPECT_EQ(FundoInit(), mgNoErr);
    EXPECT_NE(ThThreadCreateLock(), nullptr);
    EXPECT_EQ(FundoInit(), mgNoErr);
    EXPECT_EQ(FundoDeinit(), mgNoErr);
    EXPECT_EQ(ThThreadCreateLock(), nullptr);
    // The second-stage init runs once, so the second FundoInit and the second FundoDeinit do
    // nothing, and stopping twice is also harmless.
    EXPECT_EQ(FundoDeinit(), mgNoErr);
    EXPECT_EQ(FundoStopServices(), mgNoErr);
    EXPECT_EQ(FundoStopServices(), mgNoErr);
    for (IServiceObject *s : core) EXPECT_FALSE(ServiceIsStarted(s));
  }
}

// Yields the empty text when the build does not define MEMSIEVE_FIXTURE_DIR. The test then fails
// on its first check instead of loading from an empty folder.
std::string FixtureDir() {
#ifdef MEMSIEVE_FIXTURE_DIR
  return MEMSIEVE_FIXTURE_DIR;
#else
  return "";
#endif
}

TEST(Memsieve, LoadsOnlyFromTheGivenFolder) {
  ASSERT_FALSE(FixtureDir().empty());
  void *module = LoadMemsieveFrom(FixtureDir());
  ASSERT_NE(module, nullptr);
  // The marker symbol shows the fixture's copy of the library was the one loaded.
  EXPECT_NE(oslayer::module::symbol(module, "MemsieveFixtureMarker"), nullptr);

  // A copy in the current folder only is never picked up, neither from the
  // program's folder nor through a relative name.
  namespace fs = std::filesystem;
  suite_testing::TempDir temp;
  const std::string &pattern = temp.path();
  fs::copy_file(fs::path(FixtureDir()) / "libMemsieve.so", fs::path(pattern) / "libMemsieve.so");
  fs::path previous = fs::current_path();
  // The copy now sits only in the current folder. Loading from the program folder, from "." or
  // from "" must each return null.
  fs::current_path(pattern);
  EXPECT_FALSE(fs::exists(fs::path(oslayer::module::programFolder()) / "libMemsieve.so"));
  EXPECT_EQ(LoadMemsieveFrom(oslayer::module::programFolder()), nullptr);
  EXPECT_EQ(LoadMemsieveFrom("."), nullptr);
  EXPECT_EQ(LoadMemsieveFrom(""), nullptr);
  // The previous folder is restored before `temp` is destroyed, so the temporary folder is no
  // longer the working folder when it is removed.
  fs::current_path(previous);
}

}  // namespace
