// Sessions of the test server see each other's changes only once they are
// committed: two bare clients of one server, over the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Record.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Each test gets its own ORB, and NewSession opens a session on a given server, so several
// sessions of one server can be compared.
class SessionTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 1;
    char name[] = "client";
    char *argv[] = {name, nullptr};
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4");
  }
  // Test bodies end before TearDown, so their session references are released before the ORB is
  // destroyed.
  void TearDown() override { orb_->destroy(); }

  // The caller owns the returned reference and holds it in an AoSession_var; the factory reference
  // is released on return.
  ods::AoSession_ptr NewSession(const odsserver::ServerProcess &server) {
    CORBA::Object_var obj = orb_->string_to_object(server.Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    return factory->newSession("USER=anna,PASSWORD=geheim");
  }
  // Every server loads the data fixture; extra options such as --fail are appended after it.
  static std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/data.model", "--members",
                                     odsserver::FixtureDir() + "/data.members"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  CORBA::ORB_var orb_;
  // Used by tests that need one server; the transaction-ending test makes a fresh folder per case
  // instead.
  suite_testing::TempDir dir_;
};

// 4294967299 gives high 1 and low 3; v >> 32 keeps the sign of a negative id.
ods::T_LONGLONG Id(int64_t v) { return ods::T_LONGLONG{CORBA::Long(v >> 32), CORBA::Long(uint32_t(v))}; }

ods::ApplicationElement_ptr Element(ods::AoSession_ptr session, const char *name) {
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  return structure->getElementByName(name);
}

ods::InstanceElement_ptr Instance(ods::AoSession_ptr session, const char *element, int64_t id) {
  ods::ApplicationElement_var e = Element(session, element);
  return e->getInstanceById(Id(id));
}

// Matches the relation by name among all relations of the element. _duplicate gives the caller its
// own reference, because all releases its elements on return; nil comes back when no name matches.
ods::ApplicationRelation_ptr RelationOf(ods::AoSession_ptr session, const char *element, const char *name) {
  ods::ApplicationElement_var e = Element(session, element);
  ods::ApplicationRelationSequence_var all = e->getAllRelations();
  for (CORBA::ULong i = 0; i < all->length(); ++i) {
    CORBA::String_var n = all[i]->getRelationName();
    if (std::string(n.in()) == name) return ods::ApplicationRelation::_duplicate(all[i]);
  }
  return ods::ApplicationRelation::_nil();
}

// The change of a case, made by one session.
void Change(ods::AoSession_ptr session, const std::string &kind) {
  // setValueSeq and updateInstances both set Project 1 to Name "Changed" and Budget 9.5 through
  // different calls. removeInstance removes Project 2, createInstance adds a Project, and any
  // other kind relates Step 8 to Project 1 over Step's "project" relation.
  if (kind == "setValueSeq") {
    ods::InstanceElement_var project = Instance(session, "Project", 1);
    ods::NameValueUnitSequence values;
    values.length(2);
    values[0].valName = "Name";
    values[0].value.u.stringVal("Changed");
    values[0].value.flag = 15;
    values[0].unit = "";
    values[1].valName = "Budget";
    values[1].value.u.doubleVal(9.5);
    values[1].value.flag = 15;
    values[1].unit = "";
    project->setValueSeq(values);
  } else if (kind == "updateInstances") {
    ods::ApplElemAccess_var access = session->getApplElemAccess();
    ods::AIDNameValueSeqUnitIdSequence columns;
    // Three one-row columns of element 1; the Id column tells which instance the other two update.
    columns.length(3);
    const char *names[] = {"Id", "Name", "Budget"};
    for (CORBA::ULong c = 0; c < 3; ++c) {
      columns[c].attr.aid = Id(1);
      columns[c].attr.aaName = names[c];
      columns[c].unitId = Id(0);
      columns[c].values.flag.length(1);
      columns[c].values.flag[0] = 15;
    }
    ods::S_LONGLONG ids(1);
    ids.length(1);
    ids[0] = Id(1);
    columns[0].values.u.longlongVal(ids);
    ods::S_STRING texts(1);
    texts.length(1);
    texts[0] = "Changed";
    columns[1].values.u.stringVal(texts);
    ods::S_DOUBLE reals(1);
    reals.length(1);
    reals[0] = 9.5;
    columns[2].values.u.doubleVal(reals);
    access->updateInstances(columns);
  } else if (kind == "removeInstance") {
    ods::ApplicationElement_var projects = Element(session, "Project");
    projects->removeInstance(Id(2), true);
  } else if (kind == "createInstance") {
    ods::ApplicationElement_var projects = Element(session, "Project");
    // The new instance is released at once; only its id in the Project list shows the change.
    ods::InstanceElement_var made = projects->createInstance("Gamma");
  } else {
    ods::InstanceElement_var step = Instance(session, "Step", 8);
    ods::InstanceElement_var project = Instance(session, "Project", 1);
    ods::ApplicationRelation_var relation = RelationOf(session, "Step", "project");
    step->createRelation(relation, project);
  }
}

// What a session sees of the case's change.
std::string Observe(ods::AoSession_ptr session, const std::string &kind) {
  // Renders each kind's state as text: Name and Budget of Project 1, the ids of all Projects, or
  // the ids of the Steps related to Project 1.
  std::string seen;
  if (kind == "setValueSeq" || kind == "updateInstances") {
    ods::InstanceElement_var project = Instance(session, "Project", 1);
    ods::NameSequence names;
    names.length(2);
    names[0] = "Name";
    names[1] = "Budget";
    ods::NameValueUnitSequence_var values = project->getValueSeq(names);
    seen = std::string(values[0u].value.u.stringVal()) + " " + std::to_string(values[1u].value.u.doubleVal());
  } else {
    ods::InstanceElementIterator_var it;
    if (kind == "removeInstance" || kind == "createInstance") {
      ods::ApplicationElement_var projects = Element(session, "Project");
      it = projects->getInstances("*");
    } else {
      ods::InstanceElement_var project = Instance(session, "Project", 1);
      ods::ApplicationRelation_var steps = RelationOf(session, "Project", "steps");
      it = project->getRelatedInstances(steps, "*");
    }
    // getCount sizes nextN so that one call reads every instance; the iterator is destroyed
    // afterwards.
    ods::InstanceElementSequence_var all = it->nextN(it->getCount());
    for (CORBA::ULong i = 0; i < all->length(); ++i) {
      const ods::T_LONGLONG id = all[i]->getId();
      // Rebuilds the 64-bit id from its halves, so ids above 2^32 show as, for example,
      // 4294967299.
      seen += (seen.empty() ? "" : ",") + std::to_string(int64_t(uint64_t(uint32_t(id.high)) << 32 | uint32_t(id.low)));
    }
    it->destroy();
  }
  return seen;
}

// Each kind meets each ending on its own server and folder, so no change carries over to the next
// pair. Abort and close undo the change, and without a transaction it is visible at once.
TEST_F(SessionTransactions, OtherSessionsSeeChangesOnlyAfterCommit) {
  struct Kind {
    const char *name;
    const char *before;  // what every session sees at first
    const char *after;   // once the change is made
  };
  const Kind kinds[] = {
      {"setValueSeq", "Alpha 2.500000", "Changed 9.500000"},
      {"updateInstances", "Alpha 2.500000", "Changed 9.500000"},
      {"removeInstance", "1,2,4294967299", "1,4294967299"},
      {"createInstance", "1,2,4294967299", "1,2,4294967299,4294967300"},
      {"createRelation", "", "8"},
  };
  struct Ending {
    const char *name;
    bool started;    // the change is made inside a transaction
    bool committed;  // what the other session sees in the end
  };
  const Ending endings[] = {
      {"commit", true, true}, {"abort", true, false}, {"close", true, false}, {"no transaction", false, true}};
  for (const Kind &kind : kinds) {
    for (const Ending &ending : endings) {
      SCOPED_TRACE(std::string(kind.name) + " / " + ending.name);
      suite_testing::TempDir folder;
      odsserver::ServerProcess server(folder.path(), Args());
      ASSERT_TRUE(server.Ok()) << server.Output();
      ods::AoSession_var writer = NewSession(server);
      ods::AoSession_var reader = NewSession(server);
      EXPECT_EQ(Observe(reader, kind.name), kind.before);
      if (ending.started) writer->startTransaction();
      Change(writer, kind.name);
      // The writer sees its own change at once; the reader only what is committed.
      EXPECT_EQ(Observe(writer, kind.name), kind.after);
      // Without a transaction the change lands at once, so the reader sees it before any ending.
      EXPECT_EQ(Observe(reader, kind.name), ending.started ? kind.before : kind.after);
      const std::string end = ending.name;
      if (end == "commit") writer->commitTransaction();
      if (end == "abort") writer->abortTransaction();
      // Closing without a commit discards the change just as an abort does.
      if (end == "close") writer->close();
      EXPECT_EQ(Observe(reader, kind.name), ending.committed ? kind.after : kind.before);
      // A new session starts from the committed data.
      ods::AoSession_var late = NewSession(server);
      // A session opened after the ending sees the same as the reader.
      EXPECT_EQ(Observe(late, kind.name), ending.committed ? kind.after : kind.before);
      // After an abort the writer itself is back at the committed state; after close it is not
      // asked again.
      if (end == "abort") {
        EXPECT_EQ(Observe(writer, kind.name), kind.before);
      }
    }
  }
}

// The rule fails only the server's first commitTransaction, here first's; second's commit and then
// first's retry go through.
TEST_F(SessionTransactions, CommitsOfTwoSessionsBothLandAndAFailedCommitKeepsTheTransaction) {
  odsserver::ServerProcess server(dir_.path(), Args({"--fail", "AoSession::commitTransaction=1*ao:AO_FILE_LOCKED:busy"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoSession_var first = NewSession(server);
  ods::AoSession_var second = NewSession(server);
  ods::AoSession_var reader = NewSession(server);
  first->startTransaction();
  second->startTransaction();
  Change(first, "setValueSeq");
  Change(second, "createRelation");
  // The first commit is refused: nothing of it lands, the transaction stays open.
  EXPECT_THROW(first->commitTransaction(), ods::AoException);
  // The refused commit left nothing visible to the reader.
  EXPECT_EQ(Observe(reader, "setValueSeq"), "Alpha 2.500000");
  second->commitTransaction();
  first->commitTransaction();
  // The later commit replays its own changes over the earlier one's.
  EXPECT_EQ(Observe(reader, "setValueSeq"), "Changed 9.500000");
  EXPECT_EQ(Observe(reader, "createRelation"), "8");
  // Relations are seen from both sides; a side holding one instance is replaced.
  ods::InstanceElement_var step = Instance(reader, "Step", 8);
  ods::InstanceElement_var other = Instance(reader, "Project", 2);
  ods::ApplicationRelation_var project = RelationOf(reader, "Step", "project");
  step->createRelation(project, other);
  // Relating Step 8 to Project 2 took it off Project 1, whose steps are now empty.
  EXPECT_EQ(Observe(reader, "createRelation"), "");
  ods::InstanceElementIterator_var it = step->getRelatedInstances(project, "*");
  ods::InstanceElementSequence_var now = it->nextN(5);
  ASSERT_EQ(now->length(), 1u);
  // Low half 2 is Project 2.
  EXPECT_EQ(now[0u]->getId().low, 2);
  it->destroy();
  // A removed instance's relations go with it.
  ods::ApplicationElement_var projects = Element(reader, "Project");
  projects->removeInstance(Id(2), true);
  ods::InstanceElementIterator_var gone = step->getRelatedInstances(project, "*");
  EXPECT_EQ(gone->getCount(), 0);
  gone->destroy();
  // A relation of another element is refused.
  ods::ApplicationRelation_var steps = RelationOf(reader, "Project", "steps");
  EXPECT_THROW(step->createRelation(steps, other), ods::AoException);
  // New instances of open transactions never share an id, an aborted one's
  // id is not given again, and a commit keeps the id its session was told.
  first->startTransaction();
  second->startTransaction();
  ods::ApplicationElement_var firstProjects = Element(first, "Project");
  ods::ApplicationElement_var secondProjects = Element(second, "Project");
  ods::InstanceElement_var dropped = firstProjects->createInstance("Dropped");
  ods::InstanceElement_var kept = secondProjects->createInstance("Kept");
  EXPECT_EQ(dropped->getId().low, 4);  // 4294967300: above the fixture's highest id
  EXPECT_EQ(kept->getId().low, 5);
  first->abortTransaction();
  second->commitTransaction();
  // After its abort, first creates outside a transaction and gets 6, not the aborted 4.
  ods::InstanceElement_var again = firstProjects->createInstance("Again");
  EXPECT_EQ(again->getId().low, 6);
  // Project 2 is gone and 4294967300 went with the abort, while 4294967301 and 4294967302 are Kept
  // and Again.
  EXPECT_EQ(Observe(reader, "createInstance"), "1,4294967299,4294967301,4294967302");
  ods::InstanceElement_var seen = Instance(reader, "Project", 4294967301);
  ods::NameSequence name;
  name.length(1);
  name[0] = "Name";
  ods::NameValueUnitSequence_var values = seen->getValueSeq(name);
  ASSERT_EQ(values->length(), 1u);
  EXPECT_STREQ(values[0u].value.u.stringVal(), "Kept");
}

// A bare action fails every call, "N*" fails the first N calls and then does the work, "N+" lets
// the first N through and then fails, and "N+M*" lets N through, fails M, then works again.
TEST(FailureRules, CallsLetThroughThenFailingThenDoingTheirWork) {
  struct Row {
    const char *rule;
    const char *taken;  // per call: 'w' does its work, 'f' fails
  };
  const Row rows[] = {
      {"A::b=exit", "fffff"},
      {"A::b=2*exit", "ffwww"},
      {"A::b=2+exit", "wwfff"},
      {"A::b=1+2*ao:AO_NOT_FOUND:x", "wffww"},
  };
  for (const Row &row : rows) {
    odsserver::Failures failures;
    std::string error;
    ASSERT_TRUE(failures.Add(row.rule, error)) << error;
    std::string taken;
    for (int i = 0; i < 5; ++i) {
      odsserver::Failure f;
      // Take gets the call both with its instance in brackets and as the bare name; the rule
      // written for A::b applies to the call on A[x].
      taken += failures.Take("A[x]::b", "A::b", f) ? 'f' : 'w';
    }
    EXPECT_EQ(taken, row.taken) << row.rule;
  }
  // Add refuses a count of 0, a count that is not a number and a missing count.
  for (const char *bad : {"A::b=0+exit", "A::b=x+exit", "A::b=+exit"}) {
    odsserver::Failures failures;
    std::string error;
    EXPECT_FALSE(failures.Add(bad, error)) << bad;
  }
}

}  // namespace
