// Related instances through a host reference attribute's name, against the
// test ODS server over the wire.
#include <gtest/gtest.h>

#include <string>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/data/internal/Zelt5RelatedInstances.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Copies each code unit into a char by truncation, so only ASCII text comes through unchanged;
// that is enough to compare the plug-in's status messages as std::string.
std::string Narrow(const qor::kelp::StringBase &s) {
  std::string out;
  for (uint32_t i = 0; i < s.Length(); ++i) out += char(s.CStr()[i]);
  return out;
}

TEST(RelatedInstances, ByTheExactNameOfTheReference) {
  suite_testing::TempDir dir;
  // Starts the test ODS server on the loads fixture model, with its working files in the temporary
  // directory that outlives it.
  odsserver::ServerProcess server(dir.path(), {"--model", odsserver::FixtureDir() + "/loads.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  int argc = 1;
  char name[] = "client";
  char *argv[] = {name, nullptr};
  // The option list ends with a null pair; the client ORB is told its native character set is
  // UTF-8.
  const char *options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  {
    CORBA::Object_var obj = orb->string_to_object(server.Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    ods::AoSession_var session = factory->newSession("USER=anna,PASSWORD=geheim");
    ods::ApplicationStructure_var structure = session->getApplicationStructure();
    ods::ApplicationElement_var step = structure->getElementByName("Step");
    // Id 7 is the instance the server's recorded line names as "Step:7" in the check at the end.
    ods::T_LONGLONG id;
    id.high = 0;
    id.low = 7;
    ods::InstanceElement_var instance = step->getInstanceById(id);

    suite_testing::kdshost::HostModel model;
    DataCache::IEntityDa *entity = model.CreateEntityByBaseName(u"Step", u"aosubtest", 0);
    DataCache::IAttributeDa *project = entity->CreateAttribute(u"project", 3, 0, 1);
    // The host keeps names without case: the other spelling on another entity.
    DataCache::IEntityDa *other = model.CreateEntityByBaseName(u"Other", u"aosubtest", 0);
    DataCache::IAttributeDa *capital = other->CreateAttribute(u"Project", 3, 0, 1);
    // "nowhere" names no relation of Step at all, the second refused case next to the differently
    // cased "Project".
    DataCache::IAttributeDa *missing = entity->CreateAttribute(u"nowhere", 3, 0, 1);

    // Looked up by the exact name "project"; the fixture gives Step 7 no related instances, so the
    // iterator counts 0 and is destroyed on the server explicitly.
    ods::InstanceElementIterator_var it = Zelt5::GetRelatedInstancesIterator(instance, *project);
    ASSERT_FALSE(CORBA::is_nil(it));
    EXPECT_EQ(it->getCount(), 0);
    it->destroy();
    // Case matters: "Project" is no relation of Step.
    for (DataCache::IAttributeDa *attribute : {capital, missing}) {
      try {
        ods::InstanceElementIterator_var none = Zelt5::GetRelatedInstancesIterator(instance, *attribute);
        ADD_FAILURE() << "no exception";
      } catch (const DataCache::ToIntMsgDa &status) {
        EXPECT_EQ(status.GetCode(), DataCache::eModelContradictionDa);
        const std::string message = Narrow(status.GetMessage());
        EXPECT_EQ(message.rfind("Zelt5Util(", 0), 0u) << message;
        const std::string tail = "DataCache plugin: Attribute \"" + Narrow(attribute->GetName()) + "\" not found!";
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
      }
    }
    // The session closes inside the block, so every _var reference is released before
    // orb->destroy.
    session->close();
  }
  orb->destroy();
  // Stop returns the server's exit status; the record lines are read only after it has stopped.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  // The relation object the server received is the one named "project".
  bool asked = false;
  for (const std::string &line : server.RecordLines()) {
    // The server records the relation it received and the pattern "*"; one matching line is
    // enough.
    if (line == "InstanceElement[Step:7]::getRelatedInstances(ApplicationRelation[Step.project], \"*\")") asked = true;
  }
  EXPECT_TRUE(asked);
}

}  // namespace
