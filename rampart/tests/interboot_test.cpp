// The InterbootContext store and the resume registration over the settings store.
#include <gtest/gtest.h>

#include <string>

#include "oslayer/registry.h"
#include "rampart/InterbootContext.h"
#include "rampart/Prerequisites.h"
#include "testing/support/RegistryFixture.h"

namespace rampart {
namespace {

namespace reg = oslayer::reg;

// The helpers read and write the current user's hive directly, so the tests can check the stored
// bytes apart from InterbootContextStore.
class Interboot : public suite_testing::RegistryFixture {
 protected:
  // Stores raw bytes as the design writes them: no terminator.
  void putRaw(const char *key, const char *name, const std::string &bytes) {
    reg::Key k = nullptr;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), key, 0, reg::Access::kAllAccess, &k, nullptr));
    ASSERT_EQ(0u, reg::setValue(k, name, reg::Type::kSz, reinterpret_cast<const uint8_t *>(bytes.data()),
                                static_cast<uint32_t>(bytes.size())));
    (void)reg::closeKey(k);
  }
  std::string readRaw(const char *key, const char *name) {
    reg::Key k = nullptr;
    if (reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), key, reg::Access::kQueryValue, &k) != 0) return "<none>";
    char buf[1024] = {};
    uint32_t len = sizeof buf;
    uint32_t rc = reg::queryValue(k, name, nullptr, reinterpret_cast<uint8_t *>(buf), &len);
    (void)reg::closeKey(k);
    return rc == 0 ? std::string(buf, len) : "<none>";
  }
};

// InterbootContextStore keeps named values under one key as decimal text. WriteInt will not
// overwrite: the second write returns 3, and the stored text stays that of the first, minus sign
// included.
TEST_F(Interboot, ValuesAreWrittenOnceAsTextWithoutTerminator) {
  InterbootContextStore store("InterbootContext");
  EXPECT_EQ(0, store.WriteInt("SETUP_RC", -1073741819));
  EXPECT_EQ(3, store.WriteInt("SETUP_RC", 0));  // the first exit code stays
  EXPECT_EQ("-1073741819", readRaw("InterbootContext", "SETUP_RC"));
  int32_t v = 0;
  EXPECT_EQ(0, store.ReadInt("SETUP_RC", v));
  EXPECT_EQ(-1073741819, v);
  EXPECT_EQ(0, store.WriteString("TEXT", "12x"));
  // ReadInt results: 0 when read, 1 when the value is missing, 2 when the text is not wholly a
  // number, as with "12x".
  EXPECT_EQ(2, store.ReadInt("TEXT", v));
  EXPECT_EQ(1, store.ReadInt("MISSING", v));
  EXPECT_EQ(0, store.DeleteValue("TEXT"));
  // Deleting a value that is already gone fails.
  EXPECT_NE(0, store.DeleteValue("TEXT"));
  auto values = store.Values();
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ("SETUP_RC", values[0].first);
  // DeleteKey removes the whole key, so a new store on the same name finds nothing and ReadInt
  // returns 1.
  store.DeleteKey();
  EXPECT_EQ(1, InterbootContextStore("InterbootContext").ReadInt("SETUP_RC", v));
}

TEST_F(Interboot, ReadsStopAtTheStoredLength) {
  // Short and long values without a terminator: nothing past them is read.
  putRaw("InterbootContext", "SHORT", "42");
  // A 300-byte value checks that reads take the stored length, not a fixed size.
  const std::string longText(300, '7');
  putRaw("InterbootContext", "LONG", longText);
  InterbootContextStore store("InterbootContext");
  std::string text;
  ASSERT_EQ(0, store.ReadString("SHORT", text));
  EXPECT_EQ("42", text);
  ASSERT_EQ(0, store.ReadString("LONG", text));
  EXPECT_EQ(longText, text);
  auto values = store.Values();
  ASSERT_EQ(2u, values.size());
  // The second entry is LONG, written after SHORT, and it comes back with its full text.
  EXPECT_EQ(longText, values[1].second);
}

// ParseDecimal reads an optional minus and then digits, reporting in consumed how many characters
// it took. It stops at the first non-digit, and a lone minus consumes 1 and gives 0. Ten digits
// beyond the int32 range wrap: 3221225477 - 4294967296 = -1073741819.
TEST_F(Interboot, ParseDecimalTakesASignAndDigits) {
  struct Case {
    const char *text;
    int32_t value;
    size_t consumed;
  } cases[] = {{"3010", 3010, 4}, {"-5", -5, 2}, {"", 0, 0}, {"-", 0, 1}, {"12ab", 12, 2},
               {"3221225477", -1073741819, 10}};
  for (const Case &c : cases) {
    // Starts at 99, so a case that consumes nothing shows the call really wrote 0.
    size_t consumed = 99;
    EXPECT_EQ(c.value, ParseDecimal(c.text, &consumed)) << c.text;
    EXPECT_EQ(c.consumed, consumed) << c.text;
  }
}

// RegisterResumeAfterReboot writes a value under the current user's Run key, named after the
// command and holding the command line.
TEST_F(Interboot, ResumeRegistration) {
  const char *run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Nothing to run: nothing registered, not even the key.
  EXPECT_FALSE(RegisterResumeAfterReboot(u"", u""));
  reg::Key k = nullptr;
  EXPECT_NE(0u, reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), run, reg::Access::kRead, &k));

  // 90 characters with a blank: named by its last 79, quoted before its arguments.
  const Text longCommand = u"/opt/some folder/" + Text(73, u'x');
  ASSERT_EQ(90u, longCommand.size());
  ASSERT_TRUE(RegisterResumeAfterReboot(longCommand, u"/resume"));
  const std::string name = narrow(longCommand.substr(longCommand.size() - 79));
  EXPECT_EQ("\"" + narrow(longCommand) + "\" /resume", readRaw(run, name.c_str()));
  // An existing value of at most 200 bytes stays; a longer one is replaced.
  putRaw(run, "/opt/x.sh", "keep me");
  ASSERT_TRUE(RegisterResumeAfterReboot(u"/opt/x.sh", u"-a"));
  EXPECT_EQ("keep me", readRaw(run, "/opt/x.sh"));
  // 201 bytes is one past the 200-byte limit, so the value is rewritten as the command followed by
  // its arguments, unquoted because the command has no blank.
  putRaw(run, "/opt/x.sh", std::string(201, 'z'));
  ASSERT_TRUE(RegisterResumeAfterReboot(u"/opt/x.sh", u"-a"));
  EXPECT_EQ("/opt/x.sh -a", readRaw(run, "/opt/x.sh"));
}

// RestoreReturnValues looks up each item's retValPropName in the store and, when found, sets
// restored and restoredReturnValue. B_RC is absent, so the second item stays unrestored.
TEST_F(Interboot, RestoredValuesReachTheirPrerequisites) {
  InterbootContextStore store("InterbootContext");
  ASSERT_EQ(0, store.WriteInt("A_RC", 3010));
  PrerequisiteList list;
  list.items.resize(2);
  list.items[0].retValPropName = u"A_RC";
  list.items[1].retValPropName = u"B_RC";
  RestoreReturnValues(store, list);
  EXPECT_TRUE(list.items[0].restored);
  EXPECT_EQ(3010, list.items[0].restoredReturnValue);
  EXPECT_FALSE(list.items[1].restored);
}

}  // namespace
}  // namespace rampart
