// The name-service browser against omniNames with the test server bound in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/log/LogImp.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

using qor::kelp::StringBase;

// Narrows each UTF-16 unit to a char, which is only faithful for ASCII text such as names and
// IORs.
std::string NameServiceTreeN(const StringBase &s) {
  std::string out;
  for (uint32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(*s[i]);
  return out;
}

TEST(NameServiceTree, ListsContextsResolvesNamesAndReportsFailures) {
  suite_testing::TempDir dir;
  ::setenv("OSLAYER_REGISTRY", dir.file("registry.db").c_str(), 1);
  odsserver::NamingService names(dir.file("names"));
  ASSERT_TRUE(names.Ok());
  // The server binds its factory as "ods/factory", which gives the single context "ods" and the
  // single object "factory" listed below.
  odsserver::ServerProcess server(dir.path(), {"--naming", names.Url(), "--bind", "ods/factory"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string logFile = dir.file("plugin.log");
  unsigned mask = 0x7;
  qor::util::file::log::ILogImp log(StringBase(logFile.c_str()).CStr(), u"odsplug", mask, nullptr);

  Zelt5::corba::INameServiceTree *tree = Zelt5::corba::CreateNameServiceTree(StringBase(names.Url().c_str()), log);
  ASSERT_NE(tree, nullptr);
  qor::kelp::Vector<StringBase> list;
  qor::kelp::Vector<uint32_t> kinds;
  // A stale entry is added first, so the size check proves that ListNames replaces the vectors
  // instead of appending to them.
  list.PushBack(StringBase(u"old"));
  tree->ListNames(StringBase(u""), list, kinds);
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(NameServiceTreeN(list[0]), "ods");
  // Kind 1 marks a naming context and kind 0 the bound object, as the two listings show.
  EXPECT_EQ(kinds[0], 1u);
  tree->ListNames(StringBase(u"ods"), list, kinds);
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(NameServiceTreeN(list[0]), "factory");
  EXPECT_EQ(kinds[0], 0u);
  EXPECT_EQ(NameServiceTreeN(tree->ResolveIor(StringBase(u"ods/factory"))), server.Ior());
  // An unbound name yields an empty IOR instead of throwing.
  EXPECT_EQ(NameServiceTreeN(tree->ResolveIor(StringBase(u"ods/none"))), "");
  // An unknown context empties both vectors without throwing; its NotFound exception is looked for
  // in the log at the end.
  tree->ListNames(StringBase(u"nope"), list, kinds);
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_EQ(kinds.Size(), 0u);
  try {
    // Listing an object as if it were a context throws a ToIntMsgDa status with the no-connection
    // code.
    tree->ListNames(StringBase(u"ods/factory"), list, kinds);
    ADD_FAILURE() << "no status";
  } catch (const DataCache::ToIntMsgDa &status) {
    EXPECT_EQ(status.GetCode(), DataCache::eInterfaceNoConnectionDa);
    EXPECT_NE(NameServiceTreeN(status.GetMessage()).find("): ERROR(60): Unable to connect to CosNaming::NamingContextExt"),
              std::string::npos);
  }
  tree->Destroy();

  try {
    // A reference that names nothing reachable throws from the factory function, and the message
    // quotes the reference text.
    Zelt5::corba::CreateNameServiceTree(StringBase(u"IOR:01000000010000000000000000000000"), log);
    ADD_FAILURE() << "no status";
  } catch (const DataCache::ToIntMsgDa &status) {
    EXPECT_NE(NameServiceTreeN(status.GetMessage()).find("Unable to connect 'IOR:01000000010000000000000000000000'"),
              std::string::npos);
  }
  // FreePort supplies a port with nothing listening, and in that case the factory returns nullptr
  // instead of throwing.
  const std::string closed = "corbaloc::127.0.0.1:" + std::to_string(odsserver::FreePort()) + "/NameService";
  EXPECT_EQ(Zelt5::corba::CreateNameServiceTree(StringBase(closed.c_str()), log), nullptr);
  // The file is flushed first so that readUtf16Log sees every line written above.
  log.Flush();
  std::string text = suite_testing::readUtf16Log(logFile);
  EXPECT_NE(text.find("!!CorbaLib: Exception: CosNaming::NamingContext::NotFound (NotFound)!"), std::string::npos)
      << text;
  EXPECT_NE(text.find("!!CorbaLib: Exception: CORBA::SystemException (TRANSIENT)!"), std::string::npos) << text;
  EXPECT_NE(text.find("!!CorbaLib: Error: Unable to connect to CORBA nameservice!"), std::string::npos);
  // A clean server exit code of 0 is part of the pass condition.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
