// The test server as its clients see it: over the wire from another process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Record.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Each test gets its own ORB. Setting the UTF-8 native char code set lets non-ASCII session text
// arrive unchanged. There is no call timeout here.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 1;
    char name[] = "client";
    char *argv[] = {name, nullptr};
    const char *options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4", options);
  }
  void TearDown() override { orb_->destroy(); }

  // Accepts IOR, corbaloc or corbaname text. _narrow answers nil for an object that is not a
  // factory, and the caller owns the result.
  ods::AoFactory_ptr Factory(const std::string &text) {
    CORBA::Object_var obj = orb_->string_to_object(text.c_str());
    return ods::AoFactory::_narrow(obj);
  }

  CORBA::ORB_var orb_;
  suite_testing::TempDir dir_;
};

// The server runs with no arguments. Every call is recorded in order as one line naming the object
// and its number, including the failed lookup, the created co-session and the reason for stopping.
TEST_F(Client, SessionsAreRecordedExactlyWithContextAndCoSession) {
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoFactory_var factory = Factory(server.Ior());
  // The session string holds spaces, an '=' inside the password value and a non-ASCII character.
  // The record must show it exactly as sent.
  ods::AoSession_var session = factory->newSession("USER=bob,PASSWORD=p w=x,OPENMODE=read \u00e4");
  ods::NameValue_var name = session->getContextByName("SESSIONNAME");
  EXPECT_STREQ(name->value.u.stringVal(), "test server");
  ods::NameValue nv;
  nv.valName = "Z";
  nv.value.u.longVal(7);
  nv.value.flag = 15;
  session->setContext(nv);
  // The pattern "*A*" matches the two fixture names but not the new Z, so getCount says 2 before
  // nextN is called.
  ods::NameIterator_var it = session->listContext("*A*");
  EXPECT_EQ(it->getCount(), 2);
  ods::NameSequence_var names = it->nextN(10);
  ASSERT_EQ(names->length(), 2u);
  EXPECT_STREQ(names[0u], "SESSIONNAME");  // in the fixture's order
  EXPECT_STREQ(names[1u], "MAX_ROWS");
  try {
    ods::NameValue_var missing = session->getContextByName("NOPE");
    FAIL() << "no exception";
  } catch (const ods::AoException &e) {
    EXPECT_EQ(e.errCode, ods::AO_NOT_FOUND);
  }
  // The co-session gets its own number 2, recorded as an arrow line from session 1.
  ods::AoSession_var co = session->createCoSession();
  ods::ApplicationStructureValue_var asv = co->getApplicationStructureValue();
  ASSERT_EQ(asv->applElems.length(), 2u);
  EXPECT_STREQ(asv->applElems[0u].attributes[1u].aaName, "name");
  EXPECT_EQ(asv->applRels[0u].invRelationRange.max, -1);
  co->close();
  session->close();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  auto lines = server.RecordLines();
  const std::vector<std::string> expected = {
      "AoFactory::newSession(\"USER=bob,PASSWORD=p w=x,OPENMODE=read \u00e4\")",
      "AoFactory -> AoSession[1]",
      "AoSession[1]::getContextByName(\"SESSIONNAME\")",
      "AoSession[1]::setContext(\"Z\", DT_LONG 7 flag 15)",
      "AoSession[1]::listContext(\"*A*\")",
      "AoSession[1]NameIterator::getCount()",
      "AoSession[1]NameIterator::nextN(10)",
      "AoSession[1]::getContextByName(\"NOPE\")",
      "AoSession[1]::createCoSession()",
      "AoSession[1] -> AoSession[2]",
      "AoSession[2]::getApplicationStructureValue()",
      "AoSession[2]::close()",
      "AoSession[1]::close()",
      "stop: signal",
  };
  // The record ends with "stop: signal", the way Stop ends the server.
  EXPECT_EQ(lines, expected);
}

// A wrong password answers AO_ACCESS_DENIED. The three rules make createCoSession return nil, make
// close raise COMM_FAILURE, and make startTransaction raise AO_FILE_LOCKED with its reason text.
TEST_F(Client, WrongPasswordAndProgrammedFailuresReachTheClient) {
  odsserver::ServerProcess server(
      dir_.path(), {"--fail", "AoSession::createCoSession=nil", "--fail", "AoSession::close=sys:COMM_FAILURE",
                    "--fail", "AoSession::startTransaction=ao:AO_FILE_LOCKED:locked by x"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  ods::AoFactory_var factory = Factory(server.Ior());
  try {
    ods::AoSession_var s = factory->newSession("USER=anna,PASSWORD=wrong");
    FAIL() << "no exception";
  } catch (const ods::AoException &e) {
    EXPECT_EQ(e.errCode, ods::AO_ACCESS_DENIED);
  }
  ods::AoSession_var session = factory->newSession("USER=anna,PASSWORD=geheim");
  ods::AoSession_var co = session->createCoSession();
  EXPECT_TRUE(CORBA::is_nil(co));
  EXPECT_THROW(session->close(), CORBA::COMM_FAILURE);
  try {
    session->startTransaction();
    FAIL() << "no exception";
  } catch (const ods::AoException &e) {
    EXPECT_EQ(e.errCode, ods::AO_FILE_LOCKED);
    EXPECT_STREQ(e.reason, "locked by x");
  }
  // None of these rules ends the server, so it still stops with status 0.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// The factory is bound in the naming service under ods/factory and also listens on a fixed port
// under the key AoFactory. The session's IOR is written to a file.
TEST_F(Client, ReachableThroughNamingServiceCorbalocAndSessionIor) {
  odsserver::NamingService names(dir_.file("names"));
  ASSERT_TRUE(names.Ok());
  int port = odsserver::FreePort();
  odsserver::ServerProcess server(dir_.path(), {"--naming", names.Url(), "--bind", "ods/factory", "--port",
                                                std::to_string(port), "--session-ior", dir_.file("session.ior")});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string viaNames = "corbaname::127.0.0.1:" + std::to_string(names.Port()) + "#ods/factory";
  const std::string viaPort = "corbaloc::127.0.0.1:" + std::to_string(port) + "/AoFactory";
  // Exceptions are caught and reported, so the second address is still tried after the first one
  // fails.
  for (const auto &text : {viaNames, viaPort}) {
    try {
      ods::AoFactory_var factory = Factory(text);
      ASSERT_FALSE(CORBA::is_nil(factory)) << text;
      ods::AoSession_var s = factory->newSession("USER=anna,PASSWORD=geheim");
      s->close();
    } catch (const CORBA::Exception &e) {
      ADD_FAILURE() << text << ": " << e._name();
    }
  }
  CORBA::Object_var obj = orb_->string_to_object(suite_testing::readFile(dir_.file("session.ior")).c_str());
  ods::AoSession_var session = ods::AoSession::_narrow(obj);
  ASSERT_FALSE(CORBA::is_nil(session));
  // A session is no factory: narrowing asks the object and answers nil.
  ods::AoFactory_var notFactory = ods::AoFactory::_narrow(obj);
  EXPECT_TRUE(CORBA::is_nil(notFactory));
  session->close();
  // A closed session no longer exists on the server, so a second close raises OBJECT_NOT_EXIST.
  EXPECT_THROW(session->close(), CORBA::OBJECT_NOT_EXIST);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  // The naming service ends by signal, and 128 + 15 is the shell-style status for SIGTERM.
  EXPECT_EQ(names.Stop(), 128 + 15);
}

// A run that dies without stopping its server (a crashed benchmark) must not
// leave the server holding memory and files for its whole lifetime.
TEST(OdsServer, StopsByItselfWhenItsParentIsGone) {
  // The shell starts the server in the background with its output discarded, waits until the IOR
  // file is non-empty, prints the server's pid and exits. The running server is left without its
  // parent.
  suite_testing::TempDir dir;
  const std::string ior = dir.file("factory.ior");
  const std::string record = dir.file("calls.txt");
  // The shell waits until the server is ready, so the server knew the shell
  // as its parent, then ends and leaves it behind.
  const std::string script = "'" + suite_testing::builtProgram("odsserver") + "' --model '" +
                             odsserver::FixtureDir() + "/basic.model' --record '" + record + "' --ior '" + ior +
                             "' --lifetime 120 >/dev/null 2>&1 & "
                             "while [ ! -s '" + ior + "' ]; do sleep 0.05; done; echo $!";
  const suite_testing::ChildResult shell = suite_testing::runProgram("/bin/sh", {"sh", "-c", script});
  ASSERT_EQ(shell.exitCode, 0) << shell.err;
  const pid_t pid = std::stoi(shell.out);
  // Gone, or a zombie its new parent has not reaped yet.
  auto ended = [pid] {
    const std::string stat = suite_testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return ::kill(pid, 0) != 0 || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
  };
  bool gone = false;
  // Polls at most 250 times with 20 ms between checks, about 5 s. That is far below the 120 s
  // lifetime, so an end seen here comes from the parent check.
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!gone) (void)::kill(pid, SIGTERM);  // not ours to wait for: it is the init's child now
  EXPECT_TRUE(gone);
  // rfind picks the last "stop:" entry, which must name the gone parent.
  EXPECT_EQ(suite_testing::readFile(record).substr(suite_testing::readFile(record).rfind("stop:")),
            "stop: parent gone\n");
}

// With a 1 s lifetime and a 2.5 s wait, the server has already ended itself. Stop still answers 0,
// and the last record line names the lifetime.
TEST(OdsServer, StopsByItselfAfterItsLifetimeAndRefusesBadArguments) {
  suite_testing::TempDir dir;
  odsserver::ServerProcess server(dir.path(), {"--lifetime", "1"});
  ASSERT_TRUE(server.Ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_EQ(server.RecordLines().back(), "stop: lifetime over");

  const std::string program = suite_testing::builtProgram("odsserver");
  // Each of these arguments must give status 2: a model option without a path, a missing model
  // file, a fail rule without an interface, and an unknown ao code.
  for (std::vector<std::string> args : {std::vector<std::string>{"odsserver", "--model"},
                                        {"odsserver", "--model", "/nonexistent", "--record", dir.file("r")},
                                        {"odsserver", "--fail", "newSession=nil"},
                                        {"odsserver", "--fail", "AoFactory::newSession=ao:NO_SUCH_CODE"}}) {
    EXPECT_EQ(suite_testing::runProgram(program, args).exitCode, 2) << args.back();
  }
  // Each of these generate specs is refused: a non-number, a zero first count, only two counts, a
  // negative count and an oversized third count.
  for (const char *generate : {"x", "0,1,1", "5,1", "5,-1,2", "5,1,2000000"}) {
    std::vector<std::string> args = {"odsserver", "--model", odsserver::FixtureDir() + "/basic.model", "--record",
                                     dir.file("g"), "--generate", generate};
    EXPECT_EQ(suite_testing::runProgram(program, args).exitCode, 2) << generate;
  }
}

// Records are tab-separated. An enum record has a name followed by zero or more items. An enumattr
// record has a numeric aid, an attribute name and an enumeration name. Each of the bad lines below
// lacks a name, has a non-numeric aid or is missing a field.
TEST(OdsServerModel, EnumerationRecords) {
  odsserver::Model model;
  std::string error;
  ASSERT_TRUE(odsserver::ParseModel("enum\tcolour\tred\tgreen\nenum\tnone\nenumattr\t7\tTint\tcolour\n", model, error))
      << error;
  ASSERT_EQ(model.enumerations.size(), 2u);
  EXPECT_EQ(model.enumerations[0].items, (std::vector<std::string>{"red", "green"}));
  EXPECT_TRUE(model.enumerations[1].items.empty());
  ASSERT_EQ(model.enumAttributes.size(), 1u);
  EXPECT_EQ(model.enumAttributes[0].aid, 7);
  EXPECT_EQ(model.enumAttributes[0].enumeration, "colour");
  for (const char *bad : {"enum\n", "enum\t\tx\n", "enumattr\tx\tTint\tcolour\n", "enumattr\t7\tTint\n"}) {
    odsserver::Model other;
    EXPECT_FALSE(odsserver::ParseModel(bad, other, error)) << bad;
  }
}

// Aids start at 1000. Each requested relation appears as a pair: rN from one side, then invN from
// the other with the ends swapped. Two relations therefore give four entries.
TEST(OdsServerModel, GeneratedModelFollowsItsRule) {
  odsserver::Model model;
  odsserver::GenerateModel(model, 3, 4, 2);
  ASSERT_EQ(model.elements.size(), 3u);
  EXPECT_EQ(model.elements[0].baseName, "AoTest");
  EXPECT_EQ(model.elements[2].baseName, "AoAny");
  EXPECT_EQ(model.elements[2].aid, 1002);
  ASSERT_EQ(model.elements[1].attributes.size(), 4u);
  EXPECT_EQ(model.elements[1].attributes[0].baseName, "name");
  EXPECT_EQ(model.elements[1].attributes[1].dataType, 6);
  EXPECT_EQ(model.elements[1].attributes[2].dataType, 7);
  EXPECT_EQ(model.elements[1].attributes[3].dataType, 1);
  // Each relation in both directions, each side naming the other.
  ASSERT_EQ(model.relations.size(), 4u);
  EXPECT_EQ(model.relations[0].name, "r0");
  EXPECT_EQ(model.relations[0].inverseName, "inv0");
  EXPECT_EQ(model.relations[1].name, "inv0");
  EXPECT_EQ(model.relations[1].elem1, model.relations[0].elem2);
  EXPECT_EQ(model.relations[1].max, -1);
  EXPECT_EQ(model.relations[2].elem2, 1002);
  EXPECT_EQ(model.relations[3].elem1, 1002);
}

TEST(OdsServerModel, FixtureRecordsAndTheirErrors) {
  odsserver::Model model;
  std::string error;
  ASSERT_TRUE(odsserver::ParseModel(suite_testing::readFile(odsserver::FixtureDir() + "/basic.model"), model, error))
      << error;
  EXPECT_EQ(model.users.at("bob"), "p w=x");
  EXPECT_EQ(model.elements.at(0).attributes.size(), 2u);
  const struct {
    const char *text;
    const char *error;
  } bad[] = {
      {"context\tX\tlong\tabc\n", "line 1: bad context type or value"},
      {"# c\nattribute\t9\ta\tb\t1\t0\t0\t0\t0\n", "line 2: attribute of an unknown element"},
      {"instance\t1\n", "line 1: unknown record 'instance'"},
      {"user\tx\n", "line 1: user needs a name and a password"},
  };
  for (const auto &c : bad) {
    odsserver::Model m;
    EXPECT_FALSE(odsserver::ParseModel(c.text, m, error));
    EXPECT_EQ(error, c.error);
  }
  // Quote wraps the text in double quotes and escapes quotes, backslashes and newlines, the form
  // that the record lines use.
  EXPECT_EQ(odsserver::Quote("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

}  // namespace
