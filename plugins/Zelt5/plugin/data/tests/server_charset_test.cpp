// The server's character set switches the Unicode setting after a model
// load unless the parameters named it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

// Widens byte by byte, which holds for the ASCII text of an IOR.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

TEST(ServerCharset, Utf8TurnsUnicodeOnUnlessTheParametersSayOtherwise) {
  struct Case {
    const char *fixture;
    const char16_t *parameters;
    bool unicode;
  };
  // The contexts fixture reports its character set as "utf-8" and nocharset reports none; an
  // explicit serversupportsunicode parameter wins in either direction.
  const Case cases[] = {
      {"contexts.model", u"", true},  // "utf-8" in lower case
      {"contexts.model", u"<serversupportsunicode>no</serversupportsunicode>", false},
      {"nocharset.model", u"", false},
      {"nocharset.model", u"<serversupportsunicode>yes</serversupportsunicode>", true},
  };
  zelt5_test::BindTestAllocator();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    suite_testing::TempDir dir;
    ::setenv("OSLAYER_REGISTRY", dir.file("registry.db").c_str(), 1);
    odsserver::ServerProcess server(dir.path(), {"--model", odsserver::FixtureDir() + "/" + c.fixture});
    ASSERT_TRUE(server.Ok()) << server.Output();
    unsigned mask = 0;
    // A log with no output and a mask of 0.
    qor::util::file::log::ILogImp log(nullptr, u"odsplug", mask, nullptr);
    {
      suite_testing::kdshost::HostModel model;  // outlives the device's model cache
      Zelt5::ToDeviceObject device(log, Zelt5::PluginInstanceQueries());
      Zelt5::ParseParameters(device.GetParameters(), u"<corba>" + W(server.Ior()) +
                                                         u"</corba><user>anna</user><pwd>geheim</pwd>" + c.parameters);
      device.CreateConnection();
      // The server's character set is read during the model load, so the setting is checked only
      // after it.
      device.LoadModel(&model);
      EXPECT_EQ(c.unicode, device.GetParameters().serverSupportsUnicode);
    }
    // The server stops after the inner block, once the device and the host model are gone.
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

}  // namespace
