/*
 * Tests ParseParameters and the masking helpers: exact word comparisons and defaults, integer and
 * mode readings, CORBA connection targets, password reading, and secret masking in logged strings.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"

namespace {

using Zelt5::PluginParameters;

std::string ParametersN(const std::u16string &s) { return std::string(s.begin(), s.end()); }

PluginParameters Parse(const std::u16string &text) {
  PluginParameters p;
  Zelt5::ParseParameters(p, text);
  return p;
}

TEST(Parameters, DefaultsAndExactComparisons) {
  // "No" and "YES" are not the exact words, so browseMode falls to 2, benchmarkCalls stays false
  // and closesessiononclose stays on. An empty globalcommit is not "no", and modelaccess matches
  // without case.
  PluginParameters p = Parse(u"<usequerytobrowse>No</usequerytobrowse><globalcommit></globalcommit>"
                             u"<benchmarkcalls>YES</benchmarkcalls><createcosession>yes</createcosession>"
                             u"<closesessiononclose>No</closesessiononclose><modelaccess>applicationstructure</modelaccess>");
  EXPECT_EQ(p.browseMode, 2);
  EXPECT_TRUE(p.globalCommit);
  EXPECT_FALSE(p.benchmarkCalls);
  EXPECT_TRUE(p.createCoSession);
  EXPECT_TRUE(p.closeSessionOnClose);
  EXPECT_EQ(p.modelAccess, 2);
  EXPECT_EQ(ParametersN(p.baseModelVersion), "29");
  EXPECT_EQ(p.maxTransportBytes, 251658240);
}

TEST(Parameters, CfgUsevaluematrixAndCacheMeasurement) {
  // loglevel 7 clamps to 3 and "0x12" reads as hex. " 12x" reads 12 after the blank, an unknown
  // cache mode falls back to 1, and bulk='no' overrides the switch.
  PluginParameters p = Parse(u"<cfg loglevel='7' outbitmask='0x12'>/tmp/x.log</cfg>"
                             u"<usevaluematrix maxtransportbytes='1000000' maxstringsize=' 12x'>500</usevaluematrix>"
                             u"<cachemeasurement>bogus</cachemeasurement>"
                             u"<writemetausingapplelemaccess bulk='no'>yes</writemetausingapplelemaccess>");
  EXPECT_EQ(ParametersN(p.logFile), "/tmp/x.log");
  EXPECT_EQ(p.logLevel, 3);
  EXPECT_EQ(p.outBitMask, 0x12);
  EXPECT_EQ(p.maxTransportBytes, 1000000);
  EXPECT_EQ(p.maxStringSize, 12);
  EXPECT_EQ(p.valueMatrixMode, 500);
  EXPECT_EQ(p.cacheMeasurement, 1);
  EXPECT_TRUE(p.writeMetaUsingApplElemAccess);
  EXPECT_FALSE(p.bulk);
  // A second string changes only what it names: cfg sets the log file to its empty content and
  // clamps -2 to 0, while maxTransportBytes keeps the earlier value.
  Zelt5::ParseParameters(p, u"<cfg loglevel='-2'></cfg><user>only</user>");
  EXPECT_EQ(p.logLevel, 0);
  EXPECT_EQ(ParametersN(p.logFile), "");
  EXPECT_EQ(ParametersN(p.user), "only");
  EXPECT_EQ(p.maxTransportBytes, 1000000);
  EXPECT_EQ(Zelt5::DebugLevelToInfoMask(2), 0x3u);
  EXPECT_EQ(Zelt5::DebugLevelToInfoMask(4), 0u);
}

TEST(Parameters, CorbaMethodsAndConnectTarget) {
  const struct {
    const char16_t *text;
    int32_t method;
    const char *target;
  } cases[] = {
      {u"<corba typ='nameserver'><server port='2809'>host</server><path>x</path></corba>", 1, "host(2809):x"},
      {u"<corba typ=\"nameserverurl\"><server>corbaloc::h/NameService</server><path>a/b</path></corba>", 2,
       "corbaloc::h/NameService():a/b"},
      {u"<corba typ='locator'><server port='900'>h</server></corba>", 3, "h(900):"},
      {u"<corba typ='file'><path>/tmp/f.ior</path></corba>", 4, "/tmp/f.ior"},
      {u"<corba>IOR:00</corba>", 5, "IOR/URL"},
      {u"<corba typ='sessionior'>IOR:00</corba>", 5, "IOR/URL"},
      {u"<corba typ='NameServer'><server>h</server></corba>", 0, ""},
  };
  // typ is matched exactly, so "NameServer" gives 0 and an empty target; a missing port or path
  // leaves empty parts in the target.
  for (const auto &c : cases) {
    PluginParameters p = Parse(c.text);
    EXPECT_EQ(p.corbaMethod, c.method) << ParametersN(c.text);
    EXPECT_EQ(ParametersN(p.connectTarget), c.target) << ParametersN(c.text);
  }
}

TEST(Parameters, PasswordsPlainScrambledAndTheLastOneWins) {
  std::u16string scrambled = Zelt5::ScrambleToHex(u"s3cr\u00e9t");
  EXPECT_EQ(Parse(u"<pwd>plain</pwd>").password, u"plain");
  EXPECT_EQ(Parse(u"<pwd c='1'>" + scrambled + u"</pwd>").password, u"s3cr\u00e9t");
  // A scrambled text shorter than two units descrambles to nothing.
  EXPECT_EQ(Parse(u"<pwd c='1'>A</pwd>").password, u"");
  // The last pwd element wins over an earlier plain one.
  EXPECT_EQ(Parse(u"<pwd>first</pwd><user>u</user><pwd c=\"1\">" + scrambled + u"</pwd>").password, u"s3cr\u00e9t");
  // Content is unescaped once, so "&amp;lt;" comes out as "&lt;".
  EXPECT_EQ(Parse(u"<additionalauth>A=&amp;lt;</additionalauth><openmode>r&amp;w</openmode>").additionalAuth,
            u"A=&lt;");
}

TEST(Parameters, SecretsAreMaskedInLoggedParameterStrings) {
  // Element names match without case and only the content is masked. An element without its end
  // tag is masked to the end, and a longer name such as pwdx is left alone.
  const struct {
    const char16_t *text;
    const char16_t *masked;
  } cases[] = {
      {u"<user>u</user><pwd>geheim</pwd>", u"<user>u</user><pwd>******</pwd>"},
      {u"<PWD c='1'>0A1B</PWD><authtoken>/realm x</authtoken>", u"<PWD c='1'>****</PWD><authtoken>********</authtoken>"},
      {u"<additionalauth>PASSWORD=abc,X=1</additionalauth>", u"<additionalauth>PASSWORD=***,X=1</additionalauth>"},
      {u"<pwd>unterminated", u"<pwd>************"},
      {u"<pwdx>visible</pwdx>", u"<pwdx>visible</pwdx>"},
  };
  for (const auto &c : cases) EXPECT_EQ(ParametersN(Zelt5::MaskParameterSecrets(c.text)), ParametersN(c.masked));
  std::u16string longSecret(40, u'x');
  // A mask is capped at 30 stars.
  EXPECT_EQ(Zelt5::MaskedSecret(longSecret), std::u16string(30, u'*'));
}

}  // namespace
