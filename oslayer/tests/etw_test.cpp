/*
 * Tests the event tracing layer. Providers register an identity with an optional control callback.
 * A controller's enable or disable reaches every registration of that identity, and one issued
 * before registration, or given in OSLAYER_ETW, is applied when the provider registers.
 * writeString emits an event only while the session's level and keyword admit it, and writes each
 * event as one line to the file named by OSLAYER_ETW_OUTPUT. The control text format and the
 * printed identity form are checked on their own.
 */
#include "oslayer/etw.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

namespace {

namespace etw = oslayer::etw;

// Two distinct identities; controls sent to kProvider must never reach the kOther registration.
const etw::ProviderId kProvider{0x613A9A5F, 0xA60A, 0x4B46, {0xA1, 0x28, 0xD6, 0xB1, 0x45, 0x6A, 0x52, 0xDD}};
const etw::ProviderId kOther{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

struct Calls {
  struct Call {
    uint32_t code;
    uint8_t level;
    uint64_t keyword;
  };
  std::vector<Call> seen;
  // Static so it fits the plain callback type; the context is the Calls object that collects the
  // calls.
  static void record(uint32_t code, uint8_t level, uint64_t keyword, void *context) {
    static_cast<Calls *>(context)->seen.push_back({code, level, keyword});
  }
};

TEST(OsEtw, ControlTextIsLevelCommaKeyword) {
  struct Case {
    const char *text;
    bool ok;
    uint8_t level;
    uint64_t keyword;
  };
  // Level is decimal and must fit 0 to 255. Keyword is decimal or 0x hex and must fit 64 bits.
  // Both parts are required, and nothing may follow, not even a space.
  const Case cases[] = {
      {"5,0", true, 5, 0},
      {"0,0x80000000", true, 0, 0x80000000u},
      {"255,18446744073709551615", true, 255, UINT64_MAX},
      {"4,0xFFFFFFFFFFFFFFFF", true, 4, UINT64_MAX},
      {"256,0", false, 0, 0},
      {"4,18446744073709551616", false, 0, 0},
      {"4,0x1FFFFFFFFFFFFFFFF", false, 0, 0},
      {"4", false, 0, 0},
      {",1", false, 0, 0},
      {"4,", false, 0, 0},
      {"4,0x", false, 0, 0},
      {"-1,2", false, 0, 0},
      {"4,2 ", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case &c : cases) {
    // Preset to 99, so a successful parse must overwrite both values.
    uint8_t level = 99;
    uint64_t keyword = 99;
    ASSERT_EQ(c.ok, etw::parseControl(c.text, level, keyword)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.level, level) << c.text;
      EXPECT_EQ(c.keyword, keyword) << c.text;
    }
  }
  uint8_t level;
  uint64_t keyword;
  EXPECT_FALSE(etw::parseControl(nullptr, level, keyword));
}

TEST(OsEtw, ControllerReachesEveryRegistrationOfTheProvider) {
  Calls a, b, other;
  etw::Handle ha = etw::registerProvider(kProvider, &Calls::record, &a);
  etw::Handle hb = etw::registerProvider(kProvider, &Calls::record, &b);
  etw::Handle ho = etw::registerProvider(kOther, &Calls::record, &other);
  ASSERT_NE(0u, ha);
  ASSERT_NE(ha, hb);
  // a receives enable, disable and enable. b was unregistered before the second enable, so it has
  // two calls, and the other identity gets none.
  etw::enable(kProvider, 4, 0x6);
  etw::disable(kProvider);
  etw::unregisterProvider(hb);
  etw::enable(kProvider, 2, 0);
  ASSERT_EQ(3u, a.seen.size());
  EXPECT_EQ(etw::kControlEnable, a.seen[0].code);
  EXPECT_EQ(4, a.seen[0].level);
  EXPECT_EQ(0x6u, a.seen[0].keyword);
  EXPECT_EQ(etw::kControlDisable, a.seen[1].code);
  EXPECT_EQ(2, a.seen[2].level);
  EXPECT_EQ(2u, b.seen.size());
  EXPECT_TRUE(other.seen.empty());
  etw::unregisterProvider(ha);
  etw::unregisterProvider(ho);
}

TEST(OsEtw, ProviderRegisteringLateIsEnabledAtOnce) {
  // The enable is kept for the identity, so the provider that registers afterwards gets one call
  // right away with level 5 and keyword 0x10.
  etw::enable(kProvider, 5, 0x10);
  Calls calls;
  etw::Handle handle = etw::registerProvider(kProvider, &Calls::record, &calls);
  ASSERT_EQ(1u, calls.seen.size());
  EXPECT_EQ(5, calls.seen[0].level);
  EXPECT_EQ(0x10u, calls.seen[0].keyword);
  etw::unregisterProvider(handle);
}

TEST(OsEtw, EnvironmentControlAppliesAtRegistration) {
  ::setenv("OSLAYER_ETW", "3,0x30", 1);
  Calls calls;
  etw::Handle handle = etw::registerProvider(kProvider, &Calls::record, &calls);
  ::unsetenv("OSLAYER_ETW");
  ASSERT_EQ(1u, calls.seen.size());
  EXPECT_EQ(3, calls.seen[0].level);
  EXPECT_EQ(0x30u, calls.seen[0].keyword);
  // Level 3 and keyword 0x10 fall within the environment's 3 and 0x30.
  EXPECT_TRUE(etw::isEnabled(handle, 3, 0x10));
  etw::unregisterProvider(handle);
}

TEST(OsEtw, EventsPassTheLevelAndKeywordOfTheSession) {
  suite_testing::TempDir dir;
  const std::string events = dir.file("events.txt");
  ::setenv("OSLAYER_ETW_OUTPUT", events.c_str(), 1);
  etw::Handle handle = etw::registerProvider(kProvider, nullptr, nullptr);
  EXPECT_FALSE(etw::writeString(handle, 4, 0, u"not enabled"));
  etw::enable(kProvider, 3, 0x6);
  struct Case {
    uint8_t level;
    uint64_t keyword;
    bool written;
  };
  // Enabled at level 3 with keyword 0x6: {4,0x2} fails on its level and {1,0x8} shares no bit with
  // 0x6, while a zero keyword passes.
  const Case cases[] = {{3, 0x2, true}, {4, 0x2, false}, {1, 0x8, false}, {1, 0, true}, {2, 0xC, true}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.written, etw::writeString(handle, c.level, c.keyword, u"e\u00E9")) << int(c.level);
  }
  // Level 0 with keyword 0 admits every event, even level 200 with the top keyword bit set.
  etw::enable(kProvider, 0, 0);
  EXPECT_TRUE(etw::writeString(handle, 200, 0x8000000000000000ull, u"any"));
  etw::disable(kProvider);
  EXPECT_FALSE(etw::writeString(handle, 1, 0, u"disabled"));
  // Handle 0 is not a registration, so nothing is written.
  EXPECT_FALSE(etw::writeString(0, 1, 0, u"no handle"));
  etw::unregisterProvider(handle);
  ::unsetenv("OSLAYER_ETW_OUTPUT");
  // Each line holds the level, the keyword as 16 upper-case hex digits, and the text converted to
  // UTF-8.
  EXPECT_EQ(
      "level=3 keyword=0x0000000000000002 e\xC3\xA9\n"
      "level=1 keyword=0x0000000000000000 e\xC3\xA9\n"
      "level=2 keyword=0x000000000000000C e\xC3\xA9\n"
      "level=200 keyword=0x8000000000000000 any\n",
      suite_testing::readFile(events));
}

TEST(OsEtw, IdentityPrintsAsGuid) {
  // The identity prints in braced GUID form with upper-case hex.
  EXPECT_EQ("{613A9A5F-A60A-4B46-A128-D6B1456A52DD}", etw::formatId(kProvider));
}

}  // namespace
