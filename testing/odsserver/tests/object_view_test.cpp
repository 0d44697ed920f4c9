// The test server's object view against its structure value, and the
// failures it can be told to answer, seen by a plain client over the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Record.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Rebuilds the signed 64-bit id from the two 32-bit halves. The low word is taken as unsigned so
// that a negative low half cannot sign-extend into the high bits. For example, high 0 and low 10
// give 10, and high 1 and low -1 give 4294967296 + 4294967295 = 8589934591.
int64_t Aid(const ods::T_LONGLONG &id) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(id.high)) << 32) |
                              static_cast<uint32_t>(id.low));
}

// Each test gets its own client ORB, which TearDown destroys, and a temporary directory for a
// single server.
class ObjectView : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 1;
    char name[] = "client";
    char *argv[] = {name, nullptr};
    // The client call timeout is 1000 ms. This is what turns the server's 2000 ms stall in the
    // failures test into a CORBA::TIMEOUT before 1900 ms have passed. The pair of nulls ends the
    // option list.
    const char *options[][2] = {
        {"nativeCharCodeSet", "UTF-8"}, {"clientCallTimeOutPeriod", "1000"}, {nullptr, nullptr}};
    // ORB_init takes argv with only a program name; the array must end with a null pointer.
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4", options);
  }
  void TearDown() override { orb_->destroy(); }

  // Turns the server's IOR text into a reference, narrows it to AoFactory and opens a session with
  // the credentials the fixtures accept. The caller owns the returned pointer and keeps it in an
  // AoSession_var.
  ods::AoSession_ptr Session(const odsserver::ServerProcess &server) {
    CORBA::Object_var obj = orb_->string_to_object(server.Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    return factory->newSession("USER=anna,PASSWORD=geheim");
  }

  CORBA::ORB_var orb_;
  suite_testing::TempDir dir_;
};

// One text per element, attribute and relation, the way each view tells it.
// The enumeration of every DT_ENUM or DS_ENUM attribute: "N element.attribute enum item=index ...".
std::string EnumerationText(const std::string &owner, const std::string &attribute, const std::string &name,
                            const std::map<std::string, int> &items) {
  // Items are appended in the map's key order, not in the order the server listed them, so both
  // views yield the same text. For example, owner Project, attribute Colour, enumeration colour
  // and items {red:0, blue:2} give "N Project.Colour colour blue=2 red=0".
  std::string text = "N " + owner + "." + attribute + " " + name;
  for (const auto &[item, index] : items) text += " " + item + "=" + std::to_string(index);
  return text;
}

// Builds the line multiset from the structure value and the two enumeration sequences, in the same
// formats FromObjects writes. A multiset keeps repeats, so a line that appears twice in one view
// must also appear twice in the other.
std::multiset<std::string> FromValue(const ods::ApplicationStructureValue &v,
                                     const ods::EnumerationStructureSequence &enums,
                                     const ods::EnumerationAttributeStructureSequence &enumAttributes) {
  std::multiset<std::string> out;
  std::map<int64_t, std::string> names;
  // For each enumeration-attribute record, this finds the element with its aid, that element's
  // attribute of that name, and the enumeration of that name, then writes one N line per match. A
  // record with no matching element, attribute or enumeration writes nothing.
  for (CORBA::ULong i = 0; i < enumAttributes.length(); ++i) {
    const ods::EnumerationAttributeStructure &ea = enumAttributes[i];
    for (CORBA::ULong j = 0; j < v.applElems.length(); ++j) {
      const ods::ApplElem &e = v.applElems[j];
      if (Aid(e.aid) != Aid(ea.aid)) continue;
      for (CORBA::ULong k = 0; k < e.attributes.length(); ++k) {
        if (std::string(e.attributes[k].aaName.in()) != ea.aaName.in()) continue;
        for (CORBA::ULong n = 0; n < enums.length(); ++n) {
          if (std::string(enums[n].enumName.in()) != ea.enumName.in()) continue;
          std::map<std::string, int> items;
          for (CORBA::ULong m = 0; m < enums[n].items.length(); ++m)
            items[enums[n].items[m].itemName.in()] = enums[n].items[m].index;
          out.insert(EnumerationText(e.aeName.in(), ea.aaName.in(), ea.enumName.in(), items));
        }
      }
    }
  }
  // The element names are collected in this pass, before the relations are read, so that each R
  // line can name both of its ends by name. emplace keeps the first name if an aid repeats.
  for (CORBA::ULong i = 0; i < v.applElems.length(); ++i) {
    const ods::ApplElem &e = v.applElems[i];
    names.emplace(Aid(e.aid), e.aeName.in());
    out.insert("E " + std::to_string(Aid(e.aid)) + " " + e.aeName.in() + " : " + e.beName.in());
    for (CORBA::ULong j = 0; j < e.attributes.length(); ++j) {
      const ods::ApplAttr &a = e.attributes[j];
      // The format is element.attribute, then the base attribute in brackets, then the datatype as
      // a number.
      out.insert("A " + std::string(e.aeName.in()) + "." + a.aaName.in() + " [" + a.baName.in() + "] " +
                 std::to_string(a.dType));
    }
  }
  for (CORBA::ULong i = 0; i < v.applRels.length(); ++i) {
    const ods::ApplRel &r = v.applRels[i];
    // names[] inserts an empty name for an aid that is not among the elements, so a relation to an
    // unknown element prints with an empty name instead of failing.
    out.insert("R " + names[Aid(r.elem1)] + "." + r.arName.in() + " -> " + names[Aid(r.elem2)] + " [" +
               r.brName.in() + "] " + std::to_string(r.arRelationType) + " " + std::to_string(r.arRelationRange.min) +
               ".." + std::to_string(r.arRelationRange.max) + " inverse " + r.invName.in() + " " +
               std::to_string(r.invRelationRange.min) + ".." + std::to_string(r.invRelationRange.max));
  }
  return out;
}

// Walks the object view element by element: the base element, the attributes with their base
// attributes and enumeration definitions, and the relations. The lines match FromValue's formats.
// A nil base element, attribute or relation prints an empty name.
std::multiset<std::string> FromObjects(ods::ApplicationStructure_ptr structure) {
  std::multiset<std::string> out;
  ods::ApplicationElementSequence_var elements = structure->getElements("*");
  for (CORBA::ULong i = 0; i < elements->length(); ++i) {
    // A plain pointer into the sequence; the sequence keeps ownership.
    ods::ApplicationElement_ptr e = elements[i];
    CORBA::String_var name = e->getName();
    ods::BaseElement_var base = e->getBaseElement();
    // string_dup gives the String_var its own heap copy in both branches, so it can free either
    // one.
    CORBA::String_var type = CORBA::is_nil(base) ? CORBA::string_dup("") : base->getType();
    out.insert("E " + std::to_string(Aid(e->getId())) + " " + name.in() + " : " + type.in());
    ods::ApplicationAttributeSequence_var attributes = e->getAttributes("*");
    for (CORBA::ULong j = 0; j < attributes->length(); ++j) {
      ods::ApplicationAttribute_ptr a = attributes[j];
      CORBA::String_var aName = a->getName();
      ods::BaseAttribute_var ba = a->getBaseAttribute();
      CORBA::String_var baName = CORBA::is_nil(ba) ? CORBA::string_dup("") : ba->getName();
      out.insert("A " + std::string(name.in()) + "." + aName.in() + " [" + baName.in() + "] " +
                 std::to_string(a->getDataType()));
      // An attribute without an enumeration answers AoException, as the test for Name below
      // checks. The catch then writes no N line for it.
      try {
        ods::EnumerationDefinition_var definition = a->getEnumerationDefinition();
        CORBA::String_var enumName = definition->getName();
        ods::NameSequence_var itemNames = definition->listItemNames();
        std::map<std::string, int> items;
        // One remote getItem call per item name. Keying the map by name makes the order match
        // FromValue.
        for (CORBA::ULong m = 0; m < itemNames->length(); ++m) items[itemNames[m].in()] = definition->getItem(itemNames[m]);
        out.insert(EnumerationText(name.in(), aName.in(), enumName.in(), items));
      } catch (const ods::AoException &) {
        // No enumeration for this attribute.
      }
    }
    // Each element reports its own relations. For the multisets to be equal, every applRels entry
    // must come back once from its elem1's getAllRelations.
    ods::ApplicationRelationSequence_var relations = e->getAllRelations();
    for (CORBA::ULong j = 0; j < relations->length(); ++j) {
      ods::ApplicationRelation_ptr r = relations[j];
      CORBA::String_var rName = r->getRelationName(), inverse = r->getInverseRelationName();
      ods::ApplicationElement_var to = r->getElem2();
      CORBA::String_var toName = to->getName();
      ods::BaseRelation_var br = r->getBaseRelation();
      CORBA::String_var brName = CORBA::is_nil(br) ? CORBA::string_dup("") : br->getRelationName();
      const ods::RelationRange range = r->getRelationRange(), inverseRange = r->getInverseRelationRange();
      out.insert("R " + std::string(name.in()) + "." + rName.in() + " -> " + toName.in() + " [" + brName.in() + "] " +
                 std::to_string(r->getRelationType()) + " " + std::to_string(range.min) + ".." +
                 std::to_string(range.max) + " inverse " + inverse.in() + " " + std::to_string(inverseRange.min) +
                 ".." + std::to_string(inverseRange.max));
    }
  }
  return out;
}

// Runs each fixture in its own folder with its own server, so the records and IOR files of the
// runs never mix.
TEST_F(ObjectView, BothViewsDescribeTheSameModel) {
  for (const char *fixture : {"loads.model", "basic.model", "enums.model"}) {
    suite_testing::TempDir folder;
    odsserver::ServerProcess server(folder.path(),
                                    {"--model", odsserver::FixtureDir() + "/" + fixture, "--generate", "20,4,15,3"});
    // ASSERT ends the whole test at the first fixture whose server fails to start.
    ASSERT_TRUE(server.Ok()) << server.Output();
    ods::AoSession_var session = Session(server);
    ods::ApplicationStructureValue_var value = session->getApplicationStructureValue();
    ods::EnumerationStructureSequence_var enums = session->getEnumerationStructure();
    ods::EnumerationAttributeStructureSequence_var enumAttributes = session->getEnumerationAttributes();
    ods::ApplicationStructure_var structure = session->getApplicationStructure();
    const auto fromValue = FromValue(value.in(), enums.in(), enumAttributes.in());
    const auto fromObjects = FromObjects(structure);
    // This guards against two empty views passing as equal.
    EXPECT_FALSE(fromValue.empty());
    EXPECT_EQ(fromObjects, fromValue) << fixture;
    // Asking twice gives the same object.
    ods::ApplicationElementSequence_var first = structure->getElements("P*");
    ods::ApplicationElementSequence_var again = structure->getElements("P*");
    ASSERT_EQ(first->length(), again->length());
    for (CORBA::ULong i = 0; i < first->length(); ++i) EXPECT_TRUE(first[i]->_is_equivalent(again[i]));
    session->close();
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

// Id 10 (high 0, low 10) is expected to be the project element of loads.model, whose Colour
// attribute uses the three-item enumeration colour.
TEST_F(ObjectView, EnumerationsRelationshipsAndRefusals) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/loads.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoSession_var session = Session(server);
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  ods::T_LONGLONG id;
  id.high = 0;
  id.low = 10;
  ods::ApplicationElement_var project = structure->getElementById(id);
  ods::ApplicationAttribute_var colour = project->getAttributeByName("Colour");
  ods::EnumerationDefinition_var definition = colour->getEnumerationDefinition();
  CORBA::String_var enumName = definition->getName();
  EXPECT_STREQ(enumName.in(), "colour");
  ods::NameSequence_var items = definition->listItemNames();
  ASSERT_EQ(items->length(), 3u);
  EXPECT_EQ(definition->getItem("blue"), 2);
  ods::ApplicationAttribute_var name = project->getAttributeByName("Name");
  // A non-enumeration attribute, an unknown attribute name and the unknown id 77 all answer
  // AoException, not nil.
  EXPECT_THROW(ods::EnumerationDefinition_var none = name->getEnumerationDefinition(), ods::AoException);
  EXPECT_THROW(ods::ApplicationAttribute_var none = project->getAttributeByName("nope"), ods::AoException);
  id.low = 77;
  EXPECT_THROW(ods::ApplicationElement_var none = structure->getElementById(id), ods::AoException);
  // Relationships as seen from the first element.
  std::map<std::string, ods::Relationship> seen;
  ods::ApplicationElementSequence_var elements = structure->getElements("*");
  for (CORBA::ULong i = 0; i < elements->length(); ++i) {
    ods::ApplicationRelationSequence_var relations = elements[i]->getAllRelations();
    for (CORBA::ULong j = 0; j < relations->length(); ++j) {
      CORBA::String_var n = relations[j]->getRelationName();
      seen[n.in()] = relations[j]->getRelationship();
    }
  }
  EXPECT_EQ(seen, (std::map<std::string, ods::Relationship>{{"project", ods::FATHER},
                                                           {"steps", ods::CHILD},
                                                           {"step", ods::FATHER},
                                                           {"meas", ods::INFO_TO},
                                                           {"x", ods::SUBTYPE}}));
  session->close();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// There are four rules. Step's getName fails twice with AO_NOT_FOUND. Every other element's
// getName answers nil. getEnumerationStructure stalls for 2000 ms. getEnumerationAttributes ends
// the server during the call.
TEST_F(ObjectView, FailuresOfTheFirstCallsOfOneObjectStallsAndAbruptExits) {
  odsserver::ServerProcess server(
      dir_.path(), {"--model", odsserver::FixtureDir() + "/loads.model", "--fail",
                    "ApplicationElement[Step]::getName=2*ao:AO_NOT_FOUND:not yet", "--fail",
                    "ApplicationElement::getName=nil", "--fail", "AoSession::getEnumerationStructure=stall:2000",
                    "--fail", "AoSession::getEnumerationAttributes=exit"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoSession_var session = Session(server);
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  ods::ApplicationElement_var step = structure->getElementByName("Step");
  ods::ApplicationElement_var project = structure->getElementByName("Project");
  // The object's counted rule runs out after two calls, so the third call returns the real name.
  for (int i = 0; i < 2; ++i) EXPECT_THROW(CORBA::String_var n = step->getName(), ods::AoException) << i;
  CORBA::String_var third = step->getName();
  EXPECT_STREQ(third.in(), "Step");
  // The interface's rule covers the other objects ("nil" of a string
  // operation does its work: a string has no nil).
  CORBA::String_var other = project->getName();
  EXPECT_STREQ(other.in(), "Project");
  // The time bound shows the client gave up at its own 1000 ms timeout rather than waiting out the
  // 2000 ms stall.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(ods::EnumerationStructureSequence_var s = session->getEnumerationStructure(), CORBA::TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  // The server ends during the call, so the client sees only a lost connection as some system
  // exception.
  EXPECT_THROW(ods::EnumerationAttributeStructureSequence_var s = session->getEnumerationAttributes(),
               CORBA::SystemException);
  // 3 is the status the server ends with under an exit rule.
  EXPECT_EQ(server.Stop(), 3);
  // The call is recorded before the exit note, so the last two lines show which call the server
  // died in.
  const std::vector<std::string> lines = server.RecordLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "AoSession[1]::getEnumerationAttributes()");
  EXPECT_EQ(lines.back(), "exit: inside AoSession[1]::getEnumerationAttributes");
}

// With a fourth count of 2, the generated model gets enumerations g0 and g1 with items v0 to v3.
// Attribute 3 of each element becomes datatype 30 and is tied to g0 or g1 by the parity of the
// element's index, with aids starting at 1000.
TEST(OdsServerModel, GeneratedEnumerations) {
  odsserver::Model model;
  odsserver::GenerateModel(model, 3, 4, 2, 2);
  ASSERT_EQ(model.enumerations.size(), 2u);
  EXPECT_EQ(model.enumerations[1].name, "g1");
  EXPECT_EQ(model.enumerations[1].items, (std::vector<std::string>{"v0", "v1", "v2", "v3"}));
  ASSERT_EQ(model.enumAttributes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model.elements[i].attributes[3].dataType, 30);
    EXPECT_EQ(model.enumAttributes[i].aid, 1000 + int64_t(i));
    EXPECT_EQ(model.enumAttributes[i].attribute, "a3");
    EXPECT_EQ(model.enumAttributes[i].enumeration, i % 2 ? "g1" : "g0");
  }
  // Without enumerations the rule is the one of three counts; one attribute
  // is never made an enumeration.
  odsserver::Model plain, single;
  odsserver::GenerateModel(plain, 3, 4, 2);
  EXPECT_TRUE(plain.enumerations.empty());
  EXPECT_EQ(plain.elements[0].attributes[3].dataType, 1);
  odsserver::GenerateModel(single, 2, 1, 0, 2);
  EXPECT_TRUE(single.enumAttributes.empty());
  suite_testing::TempDir dir;
  // A negative fourth count on the command line is refused with status 2.
  std::vector<std::string> args = {"odsserver", "--model", odsserver::FixtureDir() + "/basic.model", "--record",
                                   dir.file("g"), "--generate", "5,1,2,-1"};
  EXPECT_EQ(suite_testing::runProgram(suite_testing::builtProgram("odsserver"), args).exitCode, 2);
}

// Each spec is listed with whether Add accepts it, its kind and its remaining count. An "N*"
// prefix sets remaining to N, and no prefix gives -1. A count of zero or a non-number, an empty or
// negative stall and an unknown action are all refused.
TEST(OdsServerFailures, Grammar) {
  const struct {
    const char *spec;
    bool ok;
    odsserver::Failure::Kind kind;
    int remaining;
  } cases[] = {
      {"A::b=2*sys:TRANSIENT", true, odsserver::Failure::kSystem, 2},
      {"A::b=stall:1500", true, odsserver::Failure::kStall, -1},
      {"A::b=1*exit", true, odsserver::Failure::kExit, 1},
      {"A[x]::b=ao:AO_NOT_FOUND:a*b", true, odsserver::Failure::kAo, -1},
      {"A::b=0*nil", false, odsserver::Failure::kNil, 0},
      {"A::b=x*nil", false, odsserver::Failure::kNil, 0},
      {"A::b=stall:", false, odsserver::Failure::kStall, 0},
      {"A::b=stall:-5", false, odsserver::Failure::kStall, 0},
      {"A::b=quit", false, odsserver::Failure::kExit, 0},
  };
  for (const auto &c : cases) {
    odsserver::Failures failures;
    std::string error;
    EXPECT_EQ(failures.Add(c.spec, error), c.ok) << c.spec << " " << error;
    if (!c.ok) continue;
    // The lookup key is everything before '=', for example "A[x]::b" for the fourth case.
    const std::string op = std::string(c.spec).substr(0, std::string(c.spec).find('='));
    const odsserver::Failure *f = failures.Find(op);
    ASSERT_NE(f, nullptr) << c.spec;
    EXPECT_EQ(f->kind, c.kind) << c.spec;
    EXPECT_EQ(f->remaining, c.remaining) << c.spec;
  }
  // The reason keeps its star; the object's rule wins over the interface's;
  // counted rules run out.
  odsserver::Failures failures;
  std::string error;
  // Take tries the object's key before the interface's key. A[x] finds its own uncounted rule,
  // keeping the star inside its reason. A[y] falls back to the counted nil rule, which is used up
  // after two calls, while A[x] still matches.
  ASSERT_TRUE(failures.Add("A[x]::b=ao:AO_NOT_FOUND:a*b", error));
  ASSERT_TRUE(failures.Add("A::b=2*nil", error));
  odsserver::Failure f;
  ASSERT_TRUE(failures.Take("A[x]::b", "A::b", f));
  EXPECT_EQ(f.reason, "a*b");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(failures.Take("A[y]::b", "A::b", f));
    EXPECT_EQ(f.kind, odsserver::Failure::kNil);
  }
  EXPECT_FALSE(failures.Take("A[y]::b", "A::b", f));
  EXPECT_TRUE(failures.Take("A[x]::b", "A::b", f));
}

}  // namespace
