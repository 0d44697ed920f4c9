/*
 * Tests how store types and option texts are chosen and how ODS column values are written through
 * the kds binding into a store file. StoreTypeFor picks the type from an option or from the path's
 * extension. StoreOptionText and StoreOpenText build the option XML. ColumnWriter opens a
 * StoreTarget on a temporary file, adds a channel group, appends columns with AppendColumnValues
 * and commits. The test library writes each store call as a text line, so the tests compare the
 * committed file text, while log_ keeps what the writer logs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/KdsStore.h"
#include "plugins/Zelt5/tools/tests/KdsFixture.h"
#include "qor/kelp/NarrowString.h"

namespace {

namespace ods = org::asam::ods;
namespace kds = qor::kds;
using odsplugtools_test::KdsFixture;

std::string storeUtf8(const qor::kelp::StringBase &s) { return qor::kelp::Utf8String(s).CStr(); }

// A given option wins even when it is empty, and then the type is empty too. Without an option, an
// .atfx extension in any letter case gives ATFX and everything else gives Kelm. Only the last path
// component's extension counts, so "/data.atfx/run" is Kelm.
TEST(KdsStoreType, OptionWinsThenTheExtensionDecides) {
  struct Row {
    const char16_t *path;
    const char16_t *option;  // null: not given
    const char *type;
  };
  const Row rows[] = {
      {u"/data/run.atfx", nullptr, "ATFX"},  {u"/data/run.ATFX", nullptr, "ATFX"},
      {u"/data/run.AtFx", nullptr, "ATFX"},  {u"/data/run.xml", nullptr, "Kelm"},
      {u"/data/run", nullptr, "Kelm"},       {u"/data.atfx/run", nullptr, "Kelm"},
      {u"/data/run.atfx", u"MyType", "MyType"}, {u"/data/run.xml", u"", ""},
  };
  for (const Row &row : rows) {
    // The option lives in a local so that the pointer passed on stays valid. A null row option
    // becomes nullptr, which means no option was given.
    qor::kelp::StringBase option(row.option ? row.option : u"");
    EXPECT_EQ(storeUtf8(Zelt5utils::StoreTypeFor(row.path, row.option ? &option : nullptr)), row.type)
        << storeUtf8(row.path);
  }
}

// The filename is escaped (a&b becomes a&amp;b), but the extra options are appended exactly as
// given. StoreOpenText adds the model element after the whole option text.
TEST(KdsStoreOptions, AdditionalOptionsFollowUnescapedAndTheModelOnlyGoesToTheStore) {
  const qor::kelp::StringBase extra(u"<mode>a&b</mode>");
  const qor::kelp::StringBase text = Zelt5utils::StoreOptionText(u"/x/a&b.atfx", &extra);
  EXPECT_EQ(storeUtf8(text), "<filename>/x/a&amp;b.atfx</filename><mode>a&b</mode>");
  EXPECT_EQ(storeUtf8(Zelt5utils::StoreOpenText(text)),
            storeUtf8(text) + "<model>http://www.tarnwell.com/DataModels/KDS/Kelm/1_0</model>");
}

// Columns of every data type, written into a fresh channel group of the
// stand-in, and the store file it commits.
class ColumnWriter : public KdsFixture {
 protected:
  // Each test starts with one use of the library. The ASSERT stops the test if Startup fails.
  void SetUp() override {
    KdsFixture::SetUp();
    InstallAndPoint();
    ASSERT_TRUE(kds::Startup());
  }
  // Releases the target while the library is still in use, then gives back the use taken in SetUp
  // before the fixture cleans up.
  void TearDown() override {
    target_.Release();
    kds::Shutdown();
    KdsFixture::TearDown();
  }
  // The .xml path makes StoreTypeFor choose Kelm. The function returns the file text as it stands
  // after Commit.
  std::string Write(const ods::NameValueSeqUnitSequence &columns) {
    const std::string path = files_.file("store.xml");
    target_.Open(Zelt5utils::StoreTypeFor(path.c_str(), nullptr), Zelt5utils::StoreOptionText(path.c_str(), nullptr));
    target_.AddChannelGroup(u"group");
    Zelt5utils::AppendColumnValues(log_.log(), columns, target_.ChannelList());
    target_.Store()->Commit();
    return suite_testing::readFile(path);
  }

  zelt5_test::CapturedLog log_;
  Zelt5utils::StoreTarget target_;
};

// Appends one column with unit "s". With the default empty flags no flags field appears in the
// output; only the short column, which passes flags, shows flags=15,0.
void add(ods::NameValueSeqUnitSequence &seq, const char *name, const ods::TS_UnionSeq &u, ods::S_SHORT flags = {}) {
  const CORBA::ULong i = seq.length();
  seq.length(i + 1);
  seq[i].valName = name;
  seq[i].value.u = u;
  seq[i].value.flag = flags;
  seq[i].unit = "s";
}

// Seven columns go in. The enumeration column makes no channel, and the empty column makes a
// channel without a values line.
TEST_F(ColumnWriter, EveryDataTypeLandsInItsChannelOrIsLeftOut) {
  ods::NameValueSeqUnitSequence columns;
  ods::TS_UnionSeq u;
  ods::S_STRING strings(2);
  strings.length(2);
  // The empty second string shows up as nothing after the "|" separator in the data field.
  strings[0] = CORBA::string_dup("a\xC3\xA4");
  strings[1] = CORBA::string_dup("");
  u.stringVal(strings);
  add(columns, "str", u);
  ods::S_SHORT shorts(2);
  shorts.length(2);
  shorts[0] = -3;
  shorts[1] = 4;
  u.shortVal(shorts);
  ods::S_SHORT flags(2);
  flags.length(2);
  flags[0] = 15;
  flags[1] = 0;
  add(columns, "short", u, flags);
  ods::S_BOOLEAN booleans(2);
  booleans.length(2);
  booleans[0] = 1;
  booleans[1] = 0;
  u.booleanVal(booleans);
  add(columns, "bool", u);
  ods::S_LONGLONG longlongs(2);
  longlongs.length(2);
  // Each value is built from high and low words. Here high -1 with low 0xFFFFFFFE gives
  // -4294967296 + 4294967294 = -2.
  longlongs[0].high = -1;
  longlongs[0].low = -2;  // -2 as a whole: low word read unsigned
  // High 1 with low 0 gives 1 * 4294967296 = 4294967296.
  longlongs[1].high = 1;
  longlongs[1].low = 0;
  u.longlongVal(longlongs);
  add(columns, "ll", u);
  // One complex element gives count=2, with the real and imaginary parts written as two values,
  // 1.5 and -2.5.
  ods::S_DCOMPLEX dcomplex(1);
  dcomplex.length(1);
  dcomplex[0].r = 1.5;
  dcomplex[0].i = -2.5;
  u.dcomplexVal(dcomplex);
  add(columns, "dc", u);
  ods::S_LONG enums(1);
  enums.length(1);
  enums[0] = 3;
  u.enumVal(enums);
  add(columns, "enum", u);
  // A zero-length column, which gives its channel line only.
  ods::S_DOUBLE none;
  u.doubleVal(none);
  add(columns, "empty", u);

  const std::string store = Write(columns);
  EXPECT_EQ(store,
            "store type=Kelm options=<filename>" + files_.file("store.xml") +
                "</filename><model>http://www.tarnwell.com/DataModels/KDS/Kelm/1_0</model>\n"
                "instance root relation=kelm_root\n"
                "instance root/channelgroups[0] relation=channelgroups\n"
                "property root/channelgroups[0] name string=group\n"
                "channel root/channelgroups[0]#2/str type=23\n"
                "values root/channelgroups[0]#2/str at=0 type=23 count=2 data=a\xC3\xA4|\n"
                "channel root/channelgroups[0]#2/short type=6\n"
                "values root/channelgroups[0]#2/short at=0 type=6 count=2 flags=15,0 data=-3,4\n"
                "channel root/channelgroups[0]#2/bool type=5\n"
                "values root/channelgroups[0]#2/bool at=0 type=5 count=2 data=1,0\n"
                "channel root/channelgroups[0]#2/ll type=10\n"
                "values root/channelgroups[0]#2/ll at=0 type=10 count=2 data=-2,4294967296\n"
                "channel root/channelgroups[0]#2/dc type=10\n"
                "values root/channelgroups[0]#2/dc at=0 type=10 count=2 data=1.5,-2.5\n"
                // the enumeration column makes no channel; an empty column makes its channel only
                "channel root/channelgroups[0]#2/empty type=10\n");
  ASSERT_FALSE(log_.lines.empty());
  // The log counts all seven columns, including the enumeration column that made no channel.
  EXPECT_TRUE(log_.LastEndsWith(u"    Retrieved 7 columns"));
}

// Dates land as the time code reads their ODS text: full, short and
// malformed texts as the time code itself makes of them.
TEST_F(ColumnWriter, DateColumnsLandAsTimesOfTheirText) {
  // The expected bytes come from the time code itself. Each text goes through
  // Timestamp::SetOdsString, and the test compares the store data with that object's raw bytes,
  // not with fixed values.
  const char *texts[] = {"20240229123456789", "1904", "2024x"};
  ods::S_DATE dates(3);
  dates.length(3);
  std::string hex;
  for (CORBA::ULong i = 0; i < 3; ++i) {
    dates[i] = CORBA::string_dup(texts[i]);
    Zelt5::Timestamp t;
    t.SetOdsString(texts[i]);
    // Each timestamp's bytes are written as two hex digits per byte, with commas between
    // timestamps, to match the data field.
    unsigned char raw[sizeof(Zelt5::Timestamp)];
    std::memcpy(raw, static_cast<const void *>(&t), sizeof raw);
    hex += i ? "," : "";
    char two[3];
    for (unsigned char b : raw) {
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
  }
  ods::TS_UnionSeq u;
  u.dateVal(dates);
  ods::NameValueSeqUnitSequence columns;
  add(columns, "when", u);
  // A zero-length date column, which must give a channel but no values line, as the "/never at="
  // search checks.
  ods::S_DATE none;
  u.dateVal(none);
  add(columns, "never", u);
  const std::string store = Write(columns);
  EXPECT_NE(store.find("channel root/channelgroups[0]#2/when type=30\n"
                       "values root/channelgroups[0]#2/when at=0 type=30 count=3 data=" + hex + "\n"),
            std::string::npos)
      << store;
  EXPECT_NE(store.find("channel root/channelgroups[0]#2/never type=30\n"), std::string::npos) << store;
  EXPECT_EQ(store.find("/never at="), std::string::npos) << store;
}

// The same two-value block is appended twice. The second values line starts at at=2, right after
// the two values the channel already holds.
TEST_F(ColumnWriter, ASecondBlockOfAColumnLandsAfterWhatItsChannelHolds) {
  ods::NameValueSeqUnitSequence columns;
  ods::TS_UnionSeq u;
  ods::S_FLOAT floats(2);
  floats.length(2);
  floats[0] = 1.25f;
  floats[1] = 2.5f;
  u.floatVal(floats);
  add(columns, "f", u);
  const std::string path = files_.file("store.xml");
  target_.Open(u"Kelm", Zelt5utils::StoreOptionText(path.c_str(), nullptr));
  target_.AddChannelGroup(u"group");
  Zelt5utils::AppendColumnValues(log_.log(), columns, target_.ChannelList());
  Zelt5utils::AppendColumnValues(log_.log(), columns, target_.ChannelList());
  target_.Store()->Commit();
  const std::string store = suite_testing::readFile(path);
  EXPECT_NE(store.find("values root/channelgroups[0]#2/f at=0 type=9 count=2 data=1.25,2.5\n"
                       "values root/channelgroups[0]#2/f at=2 type=9 count=2 data=1.25,2.5\n"),
            std::string::npos)
      << store;
}

// KDSEX_FAIL makes container creation report code 12. AppendColumnValues then throws
// kds::Exception, Commit never runs, and the store file holds nothing.
TEST_F(ColumnWriter, AFailingContainerEndsTheWriterAndNothingIsCommitted) {
  ods::NameValueSeqUnitSequence columns;
  ods::TS_UnionSeq u;
  ods::S_LONG longs(1);
  longs.length(1);
  longs[0] = 9;
  u.longVal(longs);
  add(columns, "l", u);
  const std::string path = files_.file("store.xml");
  target_.Open(u"Kelm", Zelt5utils::StoreOptionText(path.c_str(), nullptr));
  target_.AddChannelGroup(u"group");
  ::setenv("KDSEX_FAIL", "kdsCreateContainer=12", 1);
  EXPECT_THROW(Zelt5utils::AppendColumnValues(log_.log(), columns, target_.ChannelList()), kds::Exception);
  EXPECT_EQ(suite_testing::readFile(path), "");
}

}  // namespace
