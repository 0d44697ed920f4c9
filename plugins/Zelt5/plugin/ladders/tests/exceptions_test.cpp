/*
 * Checks the catch ladders by running each one inside a `catch (...)` around a failing call, then
 * recording what leaves it. Guarded sorts that outcome into a bare code, a status object,
 * something foreign or nothing. Table-driven cases compare the outcome and the single captured log
 * line with what each ladder promises. The cases cover the error-code mapping, secret masking, the
 * server guards, the driver, context and creation ladders, the name-service ladder and the item
 * guard. CapturedLog is cleared before each case so that only that case's lines are counted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"

namespace {

using DataCache::cErrCodeDa;
using DataCache::ToIntMsgDa;

// A StringBase with no buffer compares as empty text.
std::u16string Text(const qor::kelp::StringBase &s) { return s.CStr() ? std::u16string(s.CStr()) : std::u16string(); }

// What left a ladder.
struct Outcome {
  // At most one threw flag is set; all three stay false when the ladder returned.
  bool threwCode = false;
  bool threwStatus = false;
  bool threwOther = false;
  uint32_t code = 0;
  std::u16string message;
};

// The ladder runs inside the inner catch, so its `throw;` finds the failing call's exception in
// flight. The outer clauses test for a bare code before a status object, and anything else only
// sets threwOther.
Outcome Guarded(const std::function<void()> &failing, const std::function<void()> &ladder) {
  Outcome out;
  try {
    try {
      failing();
    } catch (...) {
      ladder();
    }
  } catch (const cErrCodeDa code) {
    out.threwCode = true;
    out.code = code;
  } catch (const ToIntMsgDa &status) {
    out.threwStatus = true;
    out.code = status.GetCode();
    out.message = Text(status.GetMessage());
  } catch (...) {
    out.threwOther = true;
  }
  return out;
}

// Each failing call throws one kind. kCode throws 23 and kStatus throws 26 with the text "why".
// kNotFound throws the AO code 42 and kTimeout the AO code 57.
const auto kTransient = [] { throw CORBA::TRANSIENT(); };
const auto kMarshal = [] { throw CORBA::MARSHAL(); };
const auto kUser = [] { throw CosNaming::NamingContext::NotEmpty(); };
const auto kCode = [] { throw DataCache::eWrongAttributeTypeDa; };
const auto kStatus = [] { throw ToIntMsgDa(DataCache::eNoValueSetDa, qor::kelp::StringBase(u"why")); };
const auto kBadAlloc = [] { throw std::bad_alloc(); };
namespace ods = org::asam::ods;
const auto kNotFound = [] { throw ods::AoException(ods::AO_NOT_FOUND, ods::ERROR, 0, "no such element"); };
const auto kTimeout = [] { throw ods::AoException(ods::AO_QUERY_TIMEOUT_EXCEEDED, ods::ERROR, 0, "too slow"); };

// Each case gives the AO code, the default, the expected host code and the table name. Code 62
// lies past the name table, so it reads as "UNKNOWN" and keeps the default.
TEST(AoTranslation, MappedCodesAndDefaults) {
  struct Case {
    int32_t errorCode;
    uint32_t defaultCode;
    uint32_t expected;
    const char16_t *name;
  };
  const Case cases[] = {
      {1, 65, 181, u"AO_ACCESS_DENIED"},          {40, 65, 81, u"AO_NO_MEMORY"},
      {55, 65, 156, u"AO_QUERY_INVALID"},         {57, 65, 180, u"AO_QUERY_TIMEOUT_EXCEEDED"},
      {42, 65, 65, u"AO_NOT_FOUND"},              {0, 60, 60, u"AO_UNKNOWN_ERROR"},
      {36, 16, 16, u"AO_MISSING_APPLICATION_ELEMENT"},                      {62, 65, 65, u"UNKNOWN"},
  };
  zelt5_test::CapturedLog log;
  for (const Case &c : cases) {
    // ThrowTranslatedAo does not rethrow, so the int in flight is never looked at and only the
    // translated status leaves.
    Outcome out = Guarded([] { throw 1; }, [&] {
      Zelt5::ThrowTranslatedAo(log.log(), __FILE__, __LINE__, u"Exception: ", c.errorCode, "r\xC3\xA9son",
                               cErrCodeDa(c.defaultCode));
    });
    ASSERT_TRUE(out.threwStatus) << c.errorCode;
    EXPECT_EQ(c.expected, out.code) << c.errorCode;
    // The message is the name, ": " and the decoded reason, with no number in it.
    EXPECT_EQ(std::u16string(c.name) + u": r\u00E9son", out.message);
    std::string number = std::to_string(c.errorCode);
    // The log line, unlike the message, carries the number in parentheses.
    EXPECT_TRUE(log.LastEndsWith(u"Exception: " + std::u16string(c.name) + u" (" +
                                 std::u16string(number.begin(), number.end()) + u"): r\u00E9son"))
        << std::string(log.Last().begin(), log.Last().end());
  }
  // An absent reason is empty text.
  Outcome out = Guarded([] { throw 1; }, [&] {
    // A null reason leaves the message ending in ": ".
    Zelt5::ThrowTranslatedAo(log.log(), __FILE__, __LINE__, u"", 42, nullptr, DataCache::eInterfaceDataErrorDa);
  });
  // Both the prefix and the reason are empty here, so only the name and the separator remain.
  EXPECT_EQ(u"AO_NOT_FOUND: ", out.message);
}

TEST(ServerGuards, TranslatingAndSwallowing) {
  zelt5_test::CapturedLog log;
  // Code 16 with a fixed text, used to show that only its code serves the AO path.
  ToIntMsgDa fixed(DataCache::eIllegalInstanceDa, qor::kelp::StringBase(u"Unable to create instance on server!"));
  struct Case {
    const char *what;
    std::function<void()> failing;
    std::function<void()> ladder;
    Outcome expected;
    const char16_t *line;  // null: no line
  };
  auto translate65 = [&] { Zelt5::TranslateServerFailure(log.log(), __FILE__, __LINE__, DataCache::eInterfaceDataErrorDa); };
  auto translate60 = [&] { Zelt5::TranslateServerFailure(log.log(), __FILE__, __LINE__, DataCache::eInterfaceNoConnectionDa); };
  auto translateFixed = [&] { Zelt5::TranslateServerFailure(log.log(), __FILE__, __LINE__, fixed); };
  auto swallow = [&] { Zelt5::SwallowServerFailure(log.log(), __FILE__, __LINE__, false); };
  auto swallowCodes = [&] { Zelt5::SwallowServerFailure(log.log(), __FILE__, __LINE__, true); };
  Outcome none;
  // Aggregate order is threwCode, threwStatus, threwOther, code, message.
  Outcome code65{true, false, false, 65, u""};
  Outcome code60{true, false, false, 60, u""};
  Outcome fixed16{false, true, false, 16, u"Unable to create instance on server!"};
  Outcome code23{true, false, false, 23, u""};
  Outcome status26{false, true, false, 26, u"why"};
  Outcome other{false, false, true, 0, u""};
  const Case cases[] = {
      {"ao 65", kNotFound, translate65, Outcome{false, true, false, 65, u"AO_NOT_FOUND: no such element"},
       u"Exception: AO_NOT_FOUND (42): no such element"},
      {"ao mapped", kTimeout, translate60, Outcome{false, true, false, 180, u"AO_QUERY_TIMEOUT_EXCEEDED: too slow"},
       u"Exception: AO_QUERY_TIMEOUT_EXCEEDED (57): too slow"},
      // A fixed status lends only its code, never its text.
      {"ao fixed", kNotFound, translateFixed, Outcome{false, true, false, 16, u"AO_NOT_FOUND: no such element"},
       u"Exception: AO_NOT_FOUND (42): no such element"},
      {"swallow ao", kNotFound, swallow, none, u"Exception: AO_NOT_FOUND (42): no such element"},
      {"system 65", kTransient, translate65, code65, u"Exception: CORBA::SystemException (TRANSIENT)"},
      {"system 60", kMarshal, translate60, code60, u"Exception: CORBA::SystemException (MARSHAL)"},
      {"user 65", kUser, translate65, code65, u"Exception: CORBA::UserException (NotEmpty)"},
      {"fixed", kTransient, translateFixed, fixed16, u"Exception: CORBA::SystemException (TRANSIENT)"},
      // The plug-in's own kinds pass a translating guard unlogged.
      {"own code", kCode, translate65, code23, nullptr},
      {"own status", kStatus, translate65, status26, nullptr},
      {"other", kBadAlloc, translate65, other, nullptr},
      {"swallow system", kTransient, swallow, none, u"Exception: CORBA::SystemException (TRANSIENT)"},
      {"swallow passes code", kCode, swallow, code23, nullptr},
      {"swallow code", kCode, swallowCodes, none, u"Exception: Status(23=eWrongAttributeTypeDa)"},
      {"swallow status", kStatus, swallowCodes, none, u"Exception: Status(26=eNoValueSetDa, 'why')"},
      {"swallow other", kBadAlloc, swallowCodes, other, nullptr},
  };
  // Every case starts from an empty log and expects exactly one line, or none when its line field
  // is null.
  for (const Case &c : cases) {
    log.Clear();
    Outcome out = Guarded(c.failing, c.ladder);
    EXPECT_EQ(c.expected.threwCode, out.threwCode) << c.what;
    EXPECT_EQ(c.expected.threwStatus, out.threwStatus) << c.what;
    EXPECT_EQ(c.expected.threwOther, out.threwOther) << c.what;
    EXPECT_EQ(c.expected.code, out.code) << c.what;
    EXPECT_EQ(c.expected.message, out.message) << c.what;
    if (c.line) {
      ASSERT_EQ(1u, log.lines.size()) << c.what;
      EXPECT_TRUE(log.LastEndsWith(c.line)) << c.what << ": " << std::string(log.Last().begin(), log.Last().end());
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.what;
    }
  }
}

// Each failure kind is run through four ladders in turn, with the expected outcome of each in the
// row. Bare CORBA and AO exceptions count as foreign to the driver ladder, so they give 39 there;
// the context ladder gives them 65, or the AO-mapped code.
TEST(BoundaryLadders, DriverContextAndCreation) {
  zelt5_test::CapturedLog log;
  struct Case {
    const char *what;
    std::function<void()> failing;
    uint32_t driverCode;
    const char16_t *driverMessage;  // the status object's message afterwards
    const char16_t *driverLine;
    uint32_t contextCode;
    bool contextStatus;
    const char16_t *contextLine;
    uint32_t createCode;
  };
  const Case cases[] = {
      {"code", kCode, 23, u"old", u"Exception in Initialize: Status(23=eWrongAttributeTypeDa) catched!", 23, false,
       u"Exception in Context_Set: DataCache::cErrCodeDa (Status(23=eWrongAttributeTypeDa))", 23},
      {"status", kStatus, 26, u"why", u"Exception in Initialize: Status(26=eNoValueSetDa, 'why')", 26, true,
       u"Exception in Context_Set: DataCache::ToIntMsgDa (Status(26=eNoValueSetDa, 'why'))", 26},
      {"bad_alloc", kBadAlloc, 39, u"old", u"Exception in Initialize: Unexpected exception occured!", 25, false,
       u"Unhandled exception in Context_Set occured!", 65},
      {"system", kTransient, 39, u"old", u"Exception in Initialize: Unexpected exception occured!", 65, false,
       u"Exception in Context_Set: CORBA::SystemException (TRANSIENT)", 65},
      {"user", kUser, 39, u"old", u"Exception in Initialize: Unexpected exception occured!", 65, false,
       u"Exception in Context_Set: CORBA::UserException (NotEmpty)", 65},
      {"ao not found", kNotFound, 39, u"old", u"Exception in Initialize: Unexpected exception occured!", 65, true,
       u"Exception in Context_Set: AO_NOT_FOUND (42): no such element", 65},
      {"ao timeout", kTimeout, 39, u"old", u"Exception in Initialize: Unexpected exception occured!", 180, true,
       u"Exception in Context_Set: AO_QUERY_TIMEOUT_EXCEEDED (57): too slow", 65},
  };
  for (const Case &c : cases) {
    // Driver ladder: into the status object; a bare code keeps its message.
    log.Clear();
    // The status is preset with "old" so that the test can see whether a ladder replaced the
    // message or only the code.
    ToIntMsgDa status(DataCache::eOkDa, qor::kelp::StringBase(u"old"));
    Outcome out = Guarded(c.failing, [&] { Zelt5::DriverFailure(log.log(), __FILE__, __LINE__, u"Initialize", status); });
    // DriverFailure writes the status and returns, so nothing leaves the guard.
    EXPECT_FALSE(out.threwCode || out.threwStatus || out.threwOther) << c.what;
    EXPECT_EQ(c.driverCode, uint32_t(status.GetCode())) << c.what;
    EXPECT_EQ(std::u16string(c.driverMessage), Text(status.GetMessage())) << c.what;
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_TRUE(log.LastEndsWith(c.driverLine)) << c.what;

    // The thrown variant: the same line, then 25 for anything unknown.
    log.Clear();
    out = Guarded(c.failing, [&] { Zelt5::DriverFailureThrown(log.log(), __FILE__, __LINE__, u"GetAttributesByQuery"); });
    // The thrown driver variant answers foreign exceptions with 25 where DriverFailure writes 39.
    EXPECT_EQ(c.driverCode == 39 ? 25u : c.driverCode, out.code) << c.what;

    // Context ladder: thrown to the host.
    log.Clear();
    out = Guarded(c.failing, [&] { Zelt5::ContextFailure(log.log(), __FILE__, __LINE__, u"Context_Set"); });
    EXPECT_EQ(c.contextCode, out.code) << c.what;
    EXPECT_EQ(c.contextStatus, out.threwStatus) << c.what;
    EXPECT_EQ(!c.contextStatus, out.threwCode) << c.what;
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_TRUE(log.LastEndsWith(c.contextLine)) << c.what << ": " << std::string(log.Last().begin(), log.Last().end());

    // Creating the driver object: no line at all.
    log.Clear();
    ToIntMsgDa created;
    // CreateDriverFailure returns normally, so its outcome is not recorded; only the status it
    // wrote is checked.
    Guarded(c.failing, [&] { Zelt5::CreateDriverFailure(created); });
    EXPECT_EQ(c.createCode, uint32_t(created.GetCode())) << c.what;
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST(NameServiceLadder, LinesByKind) {
  zelt5_test::CapturedLog log;
  struct Case {
    std::function<void()> failing;
    const char16_t *line;
  };
  const Case cases[] = {
      {[] { throw CosNaming::NamingContext::NotFound(); },
       u"!!CorbaLib: Exception: CosNaming::NamingContext::NotFound (NotFound)!"},
      {[] { throw CosNaming::NamingContext::InvalidName(); },
       u"!!CorbaLib: Exception: CosNaming::NamingContext::InvalidName (InvalidName)!"},
      {[] { throw CORBA::COMM_FAILURE(); }, u"!!CorbaLib: Exception: CORBA::SystemException (COMM_FAILURE)!"},
  };
  for (const Case &c : cases) {
    log.Clear();
    // The name-service ladder only logs, so every case leaves nothing behind.
    Outcome out = Guarded(c.failing, [&] { Zelt5::NameServiceFailure(log.log(), __FILE__, __LINE__); });
    EXPECT_FALSE(out.threwCode || out.threwStatus || out.threwOther);
    EXPECT_TRUE(log.LastEndsWith(c.line)) << std::string(log.Last().begin(), log.Last().end());
  }
  // What the ladder has no clause for passes on.
  EXPECT_TRUE(Guarded(kCode, [&] { Zelt5::NameServiceFailure(log.log(), __FILE__, __LINE__); }).threwCode);
}

// Code 1 maps to 181. The password value is masked in both the thrown message and the log line.
TEST(AoTranslation, SecretsInAReasonStayMasked) {
  zelt5_test::CapturedLog log;
  Outcome out = Guarded([] { throw ods::AoException(ods::AO_ACCESS_DENIED, ods::ERROR, 0, "bad USER=anna,PASSWORD=geheim"); },
                        [&] { Zelt5::TranslateServerFailure(log.log(), __FILE__, __LINE__, DataCache::eInterfaceDataErrorDa); });
  EXPECT_EQ(181u, out.code);
  EXPECT_EQ(u"AO_ACCESS_DENIED: bad USER=anna,PASSWORD=******", out.message);
  EXPECT_TRUE(log.LastEndsWith(u"Exception: AO_ACCESS_DENIED (1): bad USER=anna,PASSWORD=******"));
}

TEST(ItemGuard, OpensTheLineWithTheStatus) {
  zelt5_test::CapturedLog log;
  try {
    throw DataCache::eEntityExistsAlreadyDa;
  } catch (...) {
    // The caller closes the bracket that ItemFailure opened and adds the item's text.
    Zelt5::ItemFailure(log.log(), __FILE__, __LINE__) << u"): Unable to create 'Test' entity derived from 'AoTest'!";
  }
  EXPECT_TRUE(log.LastEndsWith(u"(Status(50=eEntityExistsAlreadyDa)): Unable to create 'Test' entity derived from 'AoTest'!"));
  // A status object is not taken by the item guard and passes on.
  EXPECT_TRUE(Guarded(kStatus, [&] { Zelt5::ItemFailure(log.log(), __FILE__, __LINE__); }).threwStatus);
}

}  // namespace
