// The test server's creating and element-access writes, seen by a plain
// client over the wire: what they leave in the members and in the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Rebuilds a signed 64-bit id from its two 32-bit halves. The low half is cast to uint32_t first,
// so a negative low word cannot sign-extend into the high bits. For example, high 0 and low 22
// give 22.
int64_t Value(const ods::T_LONGLONG &id) {
  return int64_t((uint64_t(uint32_t(id.high)) << 32) | uint32_t(id.low));
}

// Splits v into high and low 32-bit words, the inverse of Value, so Value(LongLong(v)) == v. For
// example, 25 gives high 0 and low 25.
ods::T_LONGLONG LongLong(int64_t v) {
  ods::T_LONGLONG id;
  id.high = CORBA::Long(uint32_t(uint64_t(v) >> 32));
  id.low = CORBA::Long(uint32_t(uint64_t(v)));
  return id;
}

// Builds one column for ApplElemAccess from an attribute aid and name, unit id 0, the given
// values, and a flag of 15 for each of the `rows` rows. `rows` sets only the flag count, so the
// caller keeps it equal to the number of values.
ods::AIDNameValueSeqUnitId Column(int64_t aid, const char *name, const ods::TS_UnionSeq &values, CORBA::ULong rows) {
  ods::AIDNameValueSeqUnitId column;
  column.attr.aid = LongLong(aid);
  column.attr.aaName = name;
  column.unitId = LongLong(0);
  column.values.u = values;
  column.values.flag.length(rows);
  for (CORBA::ULong i = 0; i < rows; ++i) column.values.flag[i] = 15;
  return column;
}

// Wraps the texts in order as the string arm of a union sequence.
ods::TS_UnionSeq Texts(std::vector<const char *> texts) {
  ods::S_STRING seq;
  seq.length(CORBA::ULong(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) seq[CORBA::ULong(i)] = texts[i];
  ods::TS_UnionSeq u;
  u.stringVal(seq);
  return u;
}

// Wraps the ids in order as the longlong arm of a union sequence, each split by LongLong.
ods::TS_UnionSeq Ids(std::vector<int64_t> ids) {
  ods::S_LONGLONG seq;
  seq.length(CORBA::ULong(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) seq[CORBA::ULong(i)] = LongLong(ids[i]);
  ods::TS_UnionSeq u;
  u.longlongVal(seq);
  return u;
}

class ServerWrites : public ::testing::Test {
 protected:
  // Each test gets its own client ORB, with UTF-8 as the native char code set and a 2000 ms client
  // call timeout. The options table ends with a pair of nulls.
  void SetUp() override {
    int argc = 1;
    char name[] = "client";
    char *argv[] = {name, nullptr};
    const char *options[][2] = {
        {"nativeCharCodeSet", "UTF-8"}, {"clientCallTimeOutPeriod", "2000"}, {nullptr, nullptr}};
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4", options);
  }
  void TearDown() override { orb_->destroy(); }

  // Turns the server's IOR into its factory and opens a new session on it. The caller takes over
  // the returned reference.
  ods::AoSession_ptr Session(const odsserver::ServerProcess &server) {
    CORBA::Object_var obj = orb_->string_to_object(server.Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    return factory->newSession("USER=anna,PASSWORD=geheim");
  }
  // Looks the instance up by id and returns its "Name" value, read from the string arm of the
  // union.
  static std::string NameOf(ods::ApplicationElement_ptr element, int64_t id) {
    ods::InstanceElement_var instance = element->getInstanceById(LongLong(id));
    ods::NameValueUnit_var value = instance->getValue("Name");
    return value->value.u.stringVal();
  }

  CORBA::ORB_var orb_;
  suite_testing::TempDir dir_;
};

// The inserts below use aid 5, and NameOf(tags, ...) finds their rows, so 5 is Tag's aid. Because
// the first created tag gets 22, the highest Tag id so far is 21.
TEST_F(ServerWrites, CreatedAndInsertedInstancesAreMembersWithTheirValues) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/write.model", "--members",
                                                odsserver::FixtureDir() + "/write.members"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoSession_var session = Session(server);
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  ods::ApplicationElement_var tags = structure->getElementByName("Tag");
  // Ids follow the highest the element ever had: a removed one is not given again.
  ods::InstanceElement_var green = tags->createInstance("green");
  EXPECT_EQ(Value(green->getId()), 22);
  tags->removeInstance(LongLong(22), true);
  ods::InstanceElement_var black = tags->createInstance("black");
  // The new tag gets 23, not the freed 22.
  EXPECT_EQ(Value(black->getId()), 23);
  EXPECT_EQ(NameOf(tags, 23), "black");
  // The path names the instance by element and name, so it resolves to the same id 23.
  ods::InstanceElement_var byPath = structure->getInstanceByAsamPath("/[Tag]black");
  EXPECT_EQ(Value(byPath->getId()), 23);

  // One insert of two rows: two members, in row order.
  ods::ApplElemAccess_var access = session->getApplElemAccess();
  ods::AIDNameValueSeqUnitIdSequence columns;
  columns.length(1);
  columns[0] = Column(5, "Name", Texts({"white", "grey"}), 2);
  // Ids continue after 23, so the two rows get 24 and 25 in row order, each paired with aid 5.
  ods::ElemIdSequence_var ids = access->insertInstances(columns);
  ASSERT_EQ(ids->length(), 2u);
  EXPECT_EQ(Value(ids[0].aid), 5);
  EXPECT_EQ(Value(ids[0].iid), 24);
  EXPECT_EQ(Value(ids[1].iid), 25);
  EXPECT_EQ(NameOf(tags, 25), "grey");

  // An update finds its members by the first column.
  columns.length(2);
  // The Id column picks the members (25, then 20). The Name column's values are written to them
  // row by row.
  columns[0] = Column(5, "Id", Ids({25, 20}), 2);
  columns[1] = Column(5, "Name", Texts({"silver", "crimson"}), 2);
  access->updateInstances(columns);
  EXPECT_EQ(NameOf(tags, 25), "silver");
  EXPECT_EQ(NameOf(tags, 20), "crimson");

  // Each refusal is a copy of the two-column update with one change, plus the error code the
  // server must raise for it.
  struct Refusal {
    const char *what;
    ods::AIDNameValueSeqUnitIdSequence columns;
    ods::ErrorCode code;
  };
  std::vector<Refusal> refusals(3);
  // Id 99 is not a Tag member, while row 2 still names 20.
  refusals[0] = {"unknown member", columns, ods::AO_NOT_FOUND};
  refusals[0].columns[0] = Column(5, "Id", Ids({99, 20}), 2);
  // The Name column has one row against the Id column's two.
  refusals[1] = {"rows differ", columns, ods::AO_BAD_PARAMETER};
  refusals[1].columns[1] = Column(5, "Name", Texts({"one"}), 1);
  // Both columns are moved to aid 77, so only the element is unknown.
  refusals[2] = {"unknown element", columns, ods::AO_NOT_FOUND};
  refusals[2].columns[0].attr.aid = LongLong(77);
  refusals[2].columns[1].attr.aid = LongLong(77);
  // Every refusal must throw AoException; reaching ADD_FAILURE means the server accepted the
  // update.
  for (const Refusal &r : refusals) {
    try {
      access->updateInstances(r.columns);
      ADD_FAILURE() << r.what;
    } catch (const ods::AoException &e) {
      EXPECT_EQ(e.errCode, r.code) << r.what;
    }
  }
  // Keeps only the lines holding "Instances(" or "createInstance". "removeInstance(" has no "s"
  // before the parenthesis, so it is dropped: writes[1] is the create of "black", and any lines
  // for the refused updates come after index 3.
  const auto record = server.RecordLines();
  std::vector<std::string> writes;
  for (const auto &line : record) {
    if (line.find("Instances(") != std::string::npos || line.find("createInstance") != std::string::npos)
      writes.push_back(line);
  }
  ASSERT_GE(writes.size(), 4u);
  EXPECT_EQ(writes[0], "ApplicationElement[Tag]::createInstance(\"green\")");
  // A record line gives the aid, then each column as its name and rows separated by " | ", each
  // row with type, value and flag.
  EXPECT_EQ(writes[2], "ApplElemAccess::insertInstances(5: \"Name\" DT_STRING 'white' flag 15 | DT_STRING 'grey' flag 15)");
  EXPECT_EQ(writes[3], "ApplElemAccess::updateInstances(5: \"Id\" DT_LONGLONG 25 flag 15 | DT_LONGLONG 20 flag 15, "
                       "\"Name\" DT_STRING 'silver' flag 15 | DT_STRING 'crimson' flag 15)");
  // The session is closed here, before TearDown destroys the ORB.
  session->close();
}

}  // namespace
