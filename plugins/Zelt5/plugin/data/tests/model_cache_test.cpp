// The model cache's server transaction and the scoped transaction against
// the test ODS server, over the wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Widens each byte to one UTF-16 unit, so it only suits ASCII text such as an IOR or a temp path.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The log file's UTF-16LE bytes as text we can search.
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The next search starts one past the last hit, so overlapping hits count: "aa" in "aaa" counts
  // 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The transaction calls of the server's record, in order.
std::vector<std::string> TransactionCalls(const odsserver::ServerProcess &server) {
  std::vector<std::string> calls;
  for (const std::string &line : server.RecordLines()) {
    // A line holding more than one operation name adds each of them, in this list's order.
    for (const char *op : {"startTransaction", "commitTransaction", "abortTransaction"}) {
      if (line.find(op) != std::string::npos) calls.push_back(op);
    }
  }
  return calls;
}

// Each test gets its own temp folder with the registry path inside it. Open connects and builds
// the cache, and TearDown frees whatever a test left.
class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
  }
  void TearDown() override {
    // The cache goes before the connection it was built on. Tests that clean up themselves set
    // both to null, which makes this a no-op.
    delete cache_;
    if (connection_) connection_->Release();
  }
  // A cache on a live connection to a server started with extra arguments.
  void Open(odsserver::ServerProcess &server, bool globalCommit) {
    // Callers wrap Open in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here only returns from
    // Open.
    ASSERT_TRUE(server.Ok()) << server.Output();
    Zelt5::ParseParameters(parameters_, u"<corba>" + W(server.Ior()) + u"</corba><user>anna</user><pwd>geheim</pwd><globalcommit>" +
                                            (globalCommit ? u"yes" : u"no") + u"</globalcommit>");
    // Either failure type ends the test with the plug-in log attached, and FAIL returns before the
    // cache is built on a null connection.
    try {
      connection_ = Zelt5::CreateConnection(parameters_, log_);
    } catch (const DataCache::cErrCodeDa code) {
      FAIL() << "no connection: " << code << "\n" << suite_testing::readUtf16Log(dir_.file("plugin.log"));
    } catch (const DataCache::ToIntMsgDa &status) {
      FAIL() << "no connection: " << status.GetCode() << "\n" << suite_testing::readUtf16Log(dir_.file("plugin.log"));
    }
    cache_ = new Zelt5::ModelCache(connection_, &model_, &parameters_, log_);
  }

  suite_testing::TempDir dir_;
  unsigned mask_ = 0x7;
  // Declared after dir_ and mask_ because members initialize in declaration order and this
  // initializer reads both.
  qor::util::file::log::ILogImp log_{W(dir_.file("plugin.log")).c_str(), u"odsplug", mask_, nullptr};
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  Zelt5::IConnect *connection_ = nullptr;
  Zelt5::ModelCache *cache_ = nullptr;
};

TEST_F(Transactions, ServerCallsWithAndWithoutGlobalCommit) {
  using Calls = std::vector<std::string>;
  // Each pass uses its own server and folder, so the record holds only that pass's calls. The
  // plug-in log in dir_ spans both passes.
  for (bool global : {false, true}) {
    suite_testing::TempDir folder;
    odsserver::ServerProcess server(folder.path(), {});
    ASSERT_NO_FATAL_FAILURE(Open(server, global));
    {
      Zelt5::AutoTransactionObj scope(*cache_);
      Zelt5::AutoTransactionObj inner(*cache_);  // nested: no server call of its own
      inner.Commit();
      scope.Commit();
    }
    // With global commit, the scope's commit leaves one level open for the data object's commit
    // below. Without it the depth is already 0, and a commit at depth 0 asks nothing.
    EXPECT_EQ(global ? 1 : 0, cache_->GetTransactionDepth());
    cache_->CommitTransaction();  // the data object's commit
    EXPECT_EQ(0, cache_->GetTransactionDepth());
    {
      Zelt5::AutoTransactionObj scope(*cache_);
      cache_->StartTransaction();
      cache_->AbortTransaction();  // at depth 2 (3) only the depth goes down
      // The scope is left uncommitted, so its destructor aborts and logs the partial-transaction
      // message once per pass, which gives the count of 2 checked at the end.
      EXPECT_EQ(global ? 2 : 1, cache_->GetTransactionDepth());
    }
    cache_->AbortTransaction();
    EXPECT_EQ(0, cache_->GetTransactionDepth());
    // Cache and connection are freed here, before this pass's server stops, because the next pass
    // starts a new server.
    delete cache_;
    cache_ = nullptr;
    connection_->Release();
    connection_ = nullptr;
    // The same calls either way; only when they happen differs (the depths above).
    EXPECT_EQ(Calls({"startTransaction", "commitTransaction", "startTransaction", "abortTransaction"}),
              TransactionCalls(server))
        << "global " << global;
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
  EXPECT_EQ(2u, Count(suite_testing::readUtf16Log(dir_.file("plugin.log")), "Partial transaction was aborted!"));
}

// The server refuses abortTransaction. The scope's destructor runs that abort while the
// runtime_error unwinds, and a second exception escaping there would end the process through
// std::terminate.
TEST_F(Transactions, FailingAbortDuringUnwindingLeavesTheProcessAlive) {
  odsserver::ServerProcess server(dir_.path(), {"--fail", "AoSession::abortTransaction=ao:12:abort refused"});
  ASSERT_NO_FATAL_FAILURE(Open(server, false));
  try {
    Zelt5::AutoTransactionObj scope(*cache_);
    throw std::runtime_error("the operation failed");
  } catch (const std::runtime_error &) {
    // The scope's abort failed on the server while this exception unwound it.
  }
  EXPECT_EQ(0, cache_->GetTransactionDepth());
  const std::string log = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  EXPECT_EQ(1u, Count(log, "Partial transaction was aborted!"));
  // The failure spec's code and text reach the log in this form.
  EXPECT_EQ(1u, Count(log, "AO_IMPLEMENTATION_PROBLEM (12): abort refused"));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(Transactions, ServerGoneBeforeTheAbort) {
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_NO_FATAL_FAILURE(Open(server, false));
  try {
    Zelt5::AutoTransactionObj scope(*cache_);
    // Stopping the server inside the scope makes the unwinding abort fail with a CORBA system
    // exception. The log must record it while the depth still drops to 0.
    server.Stop();
    throw std::runtime_error("the operation failed");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(0, cache_->GetTransactionDepth());
  const std::string log = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  EXPECT_EQ(1u, Count(log, "Partial transaction was aborted!"));
  EXPECT_NE(std::string::npos, log.find("Exception: CORBA::SystemException ("));
}

// The session reference the information context hands out ("SESSIONIOR")
// names the plug-in's own session: a plain client narrows it and its call
// arrives on that session.
TEST_F(Transactions, SessionReferenceNamesTheSameSession) {
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_NO_FATAL_FAILURE(Open(server, false));
  const qor::kelp::StringBase ior = connection_->GetSessionIOR();
  std::string text;
  // An IOR string is ASCII, so keeping the low byte of each UTF-16 unit rebuilds it.
  for (const char16_t *p = ior.CStr(); p && *p; ++p) text += char(*p);
  ASSERT_EQ(text.rfind("IOR:", 0), 0u) << text;
  int argc = 0;
  // A separate client ORB with no arguments narrows the reference as any plain client would.
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var object = orb->string_to_object(text.c_str());
  org::asam::ods::AoSession_var session = org::asam::ods::AoSession::_narrow(object);
  ASSERT_FALSE(CORBA::is_nil(session));
  session->startTransaction();
  session->abortTransaction();
  std::vector<std::string> onFirst;
  // Only the record lines of session 1 count. Exactly these two calls, in this order, show that
  // the client's calls arrived on that session.
  for (const std::string &line : server.RecordLines()) {
    if (line.rfind("AoSession[1]::", 0) == 0) onFirst.push_back(line);
  }
  EXPECT_EQ(onFirst, (std::vector<std::string>{"AoSession[1]::startTransaction()", "AoSession[1]::abortTransaction()"}));
  // Freed before Stop, because TearDown would only run after the server is gone.
  delete cache_;
  cache_ = nullptr;
  connection_->Release();
  connection_ = nullptr;
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
