// An instance object fetches its server object once, over the model cache's
// application element, against the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

// Builds the chain in order: the registry path, the server with the loads model, parameters from
// the server's IOR, the connection and then the host model load. Only after that does an instance
// ask for its element.
TEST(InstanceElement, FetchedOnceAndKeptByTheInstanceObject) {
  zelt5_test::BindTestAllocator();
  suite_testing::TempDir dir;
  ::setenv("OSLAYER_REGISTRY", dir.file("registry.db").c_str(), 1);
  odsserver::ServerProcess server(dir.path(), {"--model", odsserver::FixtureDir() + "/loads.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  unsigned mask = 0;
  // A log with no file and an empty mask.
  qor::util::file::log::ILogImp log(nullptr, u"odsplug", mask, nullptr);
  {
    // The inner block destroys the device and the instance before the server's record is read and
    // the server stops.
    suite_testing::kdshost::HostModel model;
    Zelt5::ToDeviceObject device(log, Zelt5::PluginInstanceQueries());
    const std::string ior = server.Ior();
    Zelt5::ParseParameters(device.GetParameters(), u"<corba>" + std::u16string(ior.begin(), ior.end()) +
                                                       u"</corba><user>anna</user><pwd>geheim</pwd>");
    device.CreateConnection();
    device.LoadModel(&model);
    DataCache::IEntityDa *meas = model.GetEntity(qor::kelp::StringBase(u"Meas"));
    // Instance id {1, 5} reaches the server as one 64-bit id, 1·2^32 + 5 = 4294967301, which the
    // record check below looks for.
    Zelt5::PluginInstanceImp instance(meas, Zelt5::InstanceId{1, 5});
    org::asam::ods::_objref_InstanceElement *element = instance.GetInstanceElement(device.GetModelCache());
    ASSERT_FALSE(CORBA::is_nil(element));
    const org::asam::ods::T_LONGLONG id = element->getId();
    EXPECT_EQ(1, id.high);
    EXPECT_EQ(5, id.low);
    // The second call returns the kept pointer, and the record count of exactly one
    // getInstanceById shows it asked the server nothing more.
    EXPECT_EQ(element, instance.GetInstanceElement(device.GetModelCache()));
  }
  const auto record = server.RecordLines();
  EXPECT_EQ(1, std::count_if(record.begin(), record.end(), [](const std::string &line) {
              return line.find("::getInstanceById(4294967301)") != std::string::npos;
            }));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
