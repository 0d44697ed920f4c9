// What the data object's writes leave on the server: the test host drives
// libodsplug.so, and a bare client in a session of its own looks at the
// test server's instances, which keep one transaction per session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/tests/host_driver.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/odsserver/Values.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace ods = org::asam::ods;

namespace {

// A client of its own: what a second session of the server sees.
class BareClient {
 public:
  // Opens a session of its own on the server named by the IOR, so what it reads is what any
  // session other than the host's would see.
  explicit BareClient(const std::string &ior) {
    int argc = 1;
    char name[] = "bare";
    char *argv[] = {name, nullptr};
    // ORB_init wants a writable argc/argv, so a one-entry argument list with a null end is built
    // on the stack.
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4");
    CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    session_ = factory->newSession("USER=anna,PASSWORD=geheim");
  }
  // Closing the session may fail when the server has been killed; the exception is swallowed so
  // that the destructor never throws.
  ~BareClient() {
    try {
      session_->close();
    } catch (const CORBA::Exception &) {
    }
  }
  // The values of the instance, as the server's record shows them.
  std::string Values(const char *element, int64_t id, const std::vector<const char *> &names) {
    // Each call looks the element and instance up again, so reads always go to the server and
    // never reuse an earlier answer.
    ods::InstanceElement_var instance = Instance(element, id);
    ods::NameSequence sequence;
    sequence.length(CORBA::ULong(names.size()));
    for (CORBA::ULong i = 0; i < names.size(); ++i) sequence[i] = names[i];
    // One getValueSeq call fetches all the named attributes, in the order they were asked for.
    ods::NameValueUnitSequence_var values = instance->getValueSeq(sequence);
    std::string out;
    for (CORBA::ULong i = 0; i < values->length(); ++i)
      out += (i ? " | " : "") + odsserver::ShowValue(values[i].value);
    return out;
  }
  // The ids related over the relation of the element, joined by ",".
  std::string Related(const char *element, int64_t id, const char *relation) {
    // Goes through every relation of the element and keeps only the one whose name matches; if
    // none matches, the result is "".
    ods::InstanceElement_var instance = Instance(element, id);
    ods::ApplicationElement_var e = ElementOf(element);
    ods::ApplicationRelationSequence_var all = e->getAllRelations();
    std::string out;
    for (CORBA::ULong r = 0; r < all->length(); ++r) {
      CORBA::String_var name = all[r]->getRelationName();
      if (std::string(name.in()) != relation) continue;
      ods::InstanceElementIterator_var it = instance->getRelatedInstances(all[r], "*");
      // getCount sizes nextN so that all the related instances come back in one call.
      ods::InstanceElementSequence_var found = it->nextN(it->getCount());
      for (CORBA::ULong i = 0; i < found->length(); ++i)
        out += (i ? "," : "") + std::to_string(found[i]->getId().low);
      // The iterator is destroyed explicitly so that the server can release it.
      it->destroy();
    }
    return out;
  }

 private:
  // Returns a _ptr that the caller owns; both callers take it into a _var so it is released.
  ods::ApplicationElement_ptr ElementOf(const char *element) {
    ods::ApplicationStructure_var structure = session_->getApplicationStructure();
    return structure->getElementByName(element);
  }
  ods::InstanceElement_ptr Instance(const char *element, int64_t id) {
    ods::ApplicationElement_var e = ElementOf(element);
    // The 64-bit id is split into a high and a low 32-bit word, e.g. id 7 becomes {0, 7}.
    return e->getInstanceById(ods::T_LONGLONG{CORBA::Long(id >> 32), CORBA::Long(uint32_t(id))});
  }

  // The ORB is kept as a member for as long as the session made through it is in use.
  CORBA::ORB_var orb_;
  ods::AoSession_var session_;
};

// Fixture that builds host scripts around a model created and loaded on a given test server.
class DataTransactions : public zelt5_test::HostDriver {
 protected:
  // Extra arguments, such as "--fail" pairs, are passed to the "data" fixture's server arguments.
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) { return FixtureArgs("data", extra); }
  std::string Script(const odsserver::ServerProcess &server, const std::string &parameters,
                     const std::string &calls) const {
    // Browsing by query is always switched off before the caller's parameters are added, and every
    // script ends with "delete" so that the driver's end is part of the output.
    return "init 0\n" + CreateAndLoad(server, "<usequerytobrowse>no</usequerytobrowse>" + parameters) + calls + "delete\n";
  }
  // The host's lines after the model load, the driver's end last.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &parameters,
                               const std::string &calls) {
    return AfterLoad(kdshost_test::RunHostScript(dir_, Script(server, parameters, calls)));
  }
};

// The test host running beside the test: its script stops at "wait <file>"
// until the test lets it go on.
class HostBeside {
 public:
  // The script goes to beside.txt in the test's folder, and everything the host prints goes to
  // host.out, which ReachedWait and Lines read while the host runs.
  HostBeside(const suite_testing::TempDir &dir, const std::string &script) : output_(dir.file("host.out")) {
    suite_testing::writeFile(dir.file("beside.txt"), script);
    started_ = host_.Start(suite_testing::builtProgram("kdshost"),
                           {"kdshost", suite_testing::builtProgram("libodsplug.so"), dir.file("beside.txt")}, output_);
  }
  // Waits until the host waits for the file; false when it never does.
  bool ReachedWait(const std::string &file) {
    // Polls every 10 ms for up to 60 s; if the host failed to start, the loop is skipped and the
    // call returns false.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started_ && std::chrono::steady_clock::now() < end) {
      // The host's output is read before the running check, so a wait line written just before the
      // host exited still counts.
      if (suite_testing::readFile(output_).find("wait: " + file + "\n") != std::string::npos) return true;
      if (!host_.Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The host's exit code once it ends by itself.
  int Finish() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host_.Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return host_.Stop();
  }
  std::vector<std::string> Lines() const { return kdshost_test::SplitLines(suite_testing::readFile(output_)); }

 private:
  std::string output_;
  odsserver::ChildProcess host_;
  // Set by Start; while it is false, ReachedWait gives up at once.
  bool started_ = false;
};

TEST_F(DataTransactions, SaveModelCommitsTheWritesOnceAndOnlyThenAnotherSessionSeesThem) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The bare client is created before the host, so the host's session is the server's second one,
  // AoSession[2].
  BareClient bare(server.Ior());
  const std::string before = "DT_STRING 'Alpha' flag 15 | DT_DOUBLE 2.5 flag 15";
  const std::string after = "DT_STRING 'Omega' flag 15 | DT_DOUBLE 7.25 flag 15";
  // The host sets two attributes and blocks; after savemodel it blocks again, so the test can read
  // at both points.
  HostBeside host(dir_, Script(server, "",
                               "list Project 0 0\nset 0 Name :string:Omega\nset 0 Budget :double:7.25\n"
                               "wait " + dir_.file("written") + "\nsavemodel 0\nwait " + dir_.file("saved") + "\n"));
  ASSERT_TRUE(host.ReachedWait(dir_.file("written"))) << ::testing::PrintToString(host.Lines());
  // The writes are done but not committed, so another session still reads the old values.
  EXPECT_EQ(bare.Values("Project", 1, {"Name", "Budget"}), before);
  // Creating the file lets the host move on to savemodel.
  suite_testing::writeFile(dir_.file("written"), "");
  ASSERT_TRUE(host.ReachedWait(dir_.file("saved"))) << ::testing::PrintToString(host.Lines());
  // After the commit, the same bare session sees the new values.
  EXPECT_EQ(bare.Values("Project", 1, {"Name", "Budget"}), after);
  suite_testing::writeFile(dir_.file("saved"), "");
  EXPECT_EQ(host.Finish(), 0);
  const auto lines = host.Lines();
  // Every line the host printed with a status has status=0.
  EXPECT_EQ(Matching(lines, "status=0").size(), Matching(lines, "status=").size()) << ::testing::PrintToString(lines);
  // One commit after the writes; the driver's end finds nothing to abort.
  const auto record = server.RecordLines();
  EXPECT_EQ(Matching(record, "Transaction()"),
            (std::vector<std::string>{"AoSession[2]::startTransaction()", "AoSession[2]::commitTransaction()"}));
  // Nothing after the commit writes values, so the delete at the end leaves no uncommitted work
  // behind.
  const auto commit = std::find(record.begin(), record.end(), "AoSession[2]::commitTransaction()");
  EXPECT_EQ(std::find_if(commit, record.end(), [](const std::string &l) { return l.find("setValueSeq") != l.npos; }),
            record.end());
  // A session opened after the host has gone still sees the committed values.
  BareClient later(server.Ior());
  EXPECT_EQ(later.Values("Project", 1, {"Name", "Budget"}), after);
}

// With global commit a failed operation leaves what it wrote in the open
// transaction, and the next SaveModel commits it: deliberate, as decided.
TEST_F(DataTransactions, PartialWritesOfAFailedOperationAreCommittedByTheNextSaveModel) {
  // Project 1's createRelation is made to fail as the failure spec sets, so a write of two
  // references fails partway through.
  odsserver::ServerProcess server(
      dir_.path(), ServerArgs({"--fail", "InstanceElement[Project:1]::createRelation=1+ao:AO_BAD_PARAMETER:refused"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "<setinversereferences>yes</setinversereferences>",
                       "list Project 0 0\nlist Step 0 0\nset 0 steps :ref:3;4\nstatus 0\nsavemodel 0\n");
  // The five lines are the two lists, set, savemodel and delete; "status 0" prints no line of its
  // own.
  ASSERT_EQ(out.size(), 5u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[2], "set: status=65 message=AO_BAD_PARAMETER: refused");
  EXPECT_EQ(out[3], "savemodel: status=0 message=");
  BareClient bare(server.Ior());
  // What the failed set did write, the relation and, through setinversereferences, its inverse, is
  // committed by savemodel.
  EXPECT_EQ(bare.Related("Project", 1, "steps"), "7");
  EXPECT_EQ(bare.Related("Step", 7, "project"), "1");
  // One transaction in all: the failure aborts nothing, and the savemodel commit ends it.
  EXPECT_EQ(Matching(server.RecordLines(), "Transaction()"),
            (std::vector<std::string>{"AoSession[1]::startTransaction()", "AoSession[1]::commitTransaction()"}));
}

TEST_F(DataTransactions, WritesBrokenOffByTheServerLeaveNothingBehind) {
  // One scenario: server failures to inject, host calls with their expected output, the
  // transaction calls expected on session 1, and whether the server dies.
  struct Row {
    const char *what;
    const char *parameters;
    std::vector<std::string> failures;
    const char *calls;                   // after "list Project 0 0" and "list Step 0 0"
    std::vector<std::string> expected;   // the host's lines for them
    std::vector<std::string> transactions;  // the session's transaction calls
    // True when a failure makes the server exit, so the final check needs a restarted server.
    bool killed;
    // An empty string means the log is not checked.
    const char *logged;  // what the plug-in's log holds afterwards
  };
  const std::string refused = "ao:AO_BAD_PARAMETER:refused";
  const std::vector<Row> rows = {
      {"attributes one by one under global commit, the third refused", "",
       {"InstanceElement::setValueSeq=2+" + refused},
       "set 0 Name :string:Omega\nset 0 Budget :double:7.25\nset 0 Samples :long:9\nstatus 0\nvalues 0 Name\n",
       {"set: status=0 message=", "set: status=0 message=", "set: status=65 message=AO_BAD_PARAMETER: refused",
        "values: status=0 message= out=Omega"},
       {"startTransaction", "abortTransaction"},
       false, ""},
      {"the relations of one write, the second refused", "<globalcommit>no</globalcommit>",
       {"InstanceElement[Project:1]::createRelation=1+" + refused},
       "set 0 steps :ref:3;4\nstatus 0\nset 4 project :ref:1\n",
       {"set: status=65 message=AO_BAD_PARAMETER: refused", "set: status=0 message="},
       {"startTransaction", "abortTransaction", "startTransaction", "commitTransaction"},
       false, ""},
      {"an abort that fails while the write unwinds", "<globalcommit>no</globalcommit>",
       {"InstanceElement[Project:1]::createRelation=1+" + refused, "AoSession::abortTransaction=sys:TRANSIENT"},
       "set 0 steps :ref:3;4\nstatus 0\nvalues 0 Name\n",
       {"set: status=65 message=AO_BAD_PARAMETER: refused", "values: status=0 message= out=Alpha"},
       {"startTransaction", "abortTransaction"},
       false, "ERROR: Exception: CORBA::SystemException (TRANSIENT)"},
      {"the server killed in the middle of the attributes", "",
       {"InstanceElement::setValueSeq=1+exit"},
       "set 0 Name :string:Omega\nset 0 Budget :double:7.25\nstatus 0\nset 0 Samples :long:9\n",
       {"set: status=0 message=", "set: status=65 message=", "set: status=65 message="},
       {"startTransaction"},
       true, "ERROR: Exception: CORBA::SystemException (COMM_FAILURE)"},
      {"a write-back of several attributes one by one under global commit, the second refused", "",
       {"InstanceElement::setValueSeq=1+" + refused},
       "makeextern 0 Name=:string:Omega Budget=:double:7.25\n",
       {"makeextern: status=65 message=AO_BAD_PARAMETER: refused out=modified=Name,Budget"},
       {"startTransaction", "abortTransaction"},
       false, ""},
      {"the server killed between the attributes of a write-back", "",
       {"InstanceElement::setValueSeq=1+exit"},
       "makeextern 0 Name=:string:Omega Budget=:double:7.25\n",
       {"makeextern: status=65 message= out=modified=Name,Budget"},
       {"startTransaction"},
       true, ""},
      {"the server killed inside the write-back of several attributes",
       "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>",
       {"ApplElemAccess::updateInstances=exit"},
       "makeextern 0 Name=:string:Omega Budget=:double:7.25\n",
       {"makeextern: status=16 message=Unable to create instance on server! out=modified=Name,Budget"},
       {"startTransaction"},
       true, ""},
      {"the server killed among the attributes of a new instance", "<globalcommit>no</globalcommit>",
       {"InstanceElement::setValueSeq=1+exit"},
       "newinstance Project Name=:string:New Budget=:double:1.5 Samples=:long:9\n",
       {"newinstance: status=65 message= out=null modified=-"},
       {"startTransaction"},
       true, ""},
  };
  // Each row gets its own folder and server, so no failure or write carries over to the next row.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    suite_testing::TempDir folder;
    std::vector<std::string> failures;
    // Each failure spec becomes its own "--fail" argument pair.
    for (const std::string &f : row.failures) failures.insert(failures.end(), {"--fail", f});
    odsserver::ServerProcess server(folder.path(), ServerArgs(failures));
    ASSERT_TRUE(server.Ok()) << server.Output();
    // The host process lives on and ends normally (RunHostScript checks its exit code).
    const auto out = Run(server, "<setinversereferences>yes</setinversereferences>" + std::string(row.parameters),
                         std::string("list Project 0 0\nlist Step 0 0\n") + row.calls);
    // Three lines more than expected: the two list lines before and the delete line after.
    ASSERT_EQ(out.size(), row.expected.size() + 3) << ::testing::PrintToString(out);
    for (size_t i = 0; i < row.expected.size(); ++i)
      EXPECT_EQ(out[i + 2], row.expected[i]);
    // Skipped for rows whose logged text is empty.
    if (*row.logged) {
      EXPECT_NE(Log().find(row.logged), std::string::npos) << row.logged;
    }
    std::vector<std::string> transactions;
    // Keeps only the host's session's transaction calls and strips the prefix and "()", e.g.
    // "AoSession[1]::startTransaction()" becomes "startTransaction".
    for (const std::string &line : server.RecordLines()) {
      if (line.find("AoSession[1]::") == 0 && line.find("Transaction()") != std::string::npos)
        transactions.push_back(line.substr(14, line.size() - 16));
    }
    EXPECT_EQ(transactions, row.transactions);
    // A new driver, on the server restarted after a kill, sees nothing of the broken-off writes.
    suite_testing::TempDir again;
    std::unique_ptr<odsserver::ServerProcess> restarted;
    if (row.killed) {
      // The killed server's record holds exactly one line for its exit.
      EXPECT_EQ(Matching(server.RecordLines(), "exit: inside").size(), 1u);
      // The replacement server gets no failures, so the check below runs without injected errors.
      restarted = std::make_unique<odsserver::ServerProcess>(again.path(), ServerArgs());
      ASSERT_TRUE(restarted->Ok()) << restarted->Output();
    }
    // Reads from the restarted server after a kill, and from the same server otherwise.
    const odsserver::ServerProcess &now = restarted ? *restarted : server;
    const auto seen = Run(now, "", "list Project 0 0\nvalues 0 Name\nvalues 0 Budget\nvalues 0 Samples\nvalues 0 steps\n");
    // The fixture's original values (Alpha, 2.5, samples 1 to 5, no steps) show that none of the
    // broken-off writes remained.
    EXPECT_EQ(seen, (std::vector<std::string>{"list: status=0 message= out=0 instance[Project 0 1,Project 0 2,Project 1 3]",
                                              "values: status=0 message= out=Alpha",
                                              "values: status=0 message= out=double[2.5]",
                                              "values: status=0 message= out=long[1,2,3,4,5]",
                                              "values: status=0 message= out=<none>", "delete: status=0 message="}));
  }
}

}  // namespace
