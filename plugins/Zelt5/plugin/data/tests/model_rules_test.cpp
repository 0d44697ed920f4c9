/*
 * Checks the plug-in's model rules without a server: ASCII-only lowering of names, which base
 * relations may be used more than once, and the text and appending of inverse-relation SQL. It
 * also covers the order-by table parsed from the parameter text and a model cache built on a null
 * connection. Each test builds its entities on a host test model and reads its log expectations
 * from a captured log's lines and types. The cache test registers aids first, because aid lookups,
 * the aid text and the application element all depend on that map.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelFast.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "testing/kdshost/HostModel.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::kelp::StringBase;

std::u16string U(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(ModelRules, LowerAsciiOnly) {
  EXPECT_EQ(u"aosubtest", Zelt5::LowerAscii(u"AoSubTest"));
  // Letters beyond ASCII, and units above 255, stay as they are.
  EXPECT_EQ(u"\u00C4\u0130\u0391x_1", Zelt5::LowerAscii(u"\u00C4\u0130\u0391X_1"));
  // A lone high surrogate stays as it is and does not stop the following Q from being lowered.
  const char16_t lone[] = {0xD800, u'Q', 0};
  EXPECT_EQ(std::u16string({char16_t(0xD800), u'q'}), Zelt5::LowerAscii(lone));
}

TEST(ModelRules, MultiUseBaseRelations) {
  suite_testing::kdshost::HostModel model;
  auto entity = [&](const char16_t *name) {
    return model.CreateEntityByBaseName(StringBase(name), StringBase(u"aoany"), 0);
  };
  struct Case {
    const char16_t *entity;
    const char16_t *relation;
    bool allowed;
  };
  const Case cases[] = {
      // The host's base entities have lower-case names: names compare without case.
      {u"AoTestSequence", u"CHILDREN", true}, {u"aoany", u"children", true},   {u"aotest", u"children", false},
      {u"aoenvironment", u"uuts", true},      {u"aoenvironment", u"children", false},
      {u"aomeasurement", u"Sequences", true}, {u"aomeasurementquantity", u"channel", true},
      {u"aounit", u"parameters", true},       {u"aounit", u"channel", false},
      {u"Measurement", u"sequences", false},
  };
  // An entity missing from the host model is made with base aoany. The failure text carries the
  // relation's first four units, which every relation name here has.
  for (const Case &c : cases) {
    DataCache::IEntityDa *e = model.FindEntity(StringBase(c.entity));
    if (!e) e = entity(c.entity);
    EXPECT_EQ(c.allowed, Zelt5::IsMultiUseBaseRelation(StringBase(c.relation), e))
        << std::string(c.relation, c.relation + 4);
  }
  // A null entity gives false rather than throwing.
  EXPECT_FALSE(Zelt5::IsMultiUseBaseRelation(StringBase(u"children"), nullptr));
}

TEST(ModelRules, InverseSqlStatements) {
  // Fields in order: entity, relation, base relation, other entity, inverse name, aid 12, other
  // aid 13. The insert carries the aids in that order, and the update swaps them.
  Zelt5::InverseSql plain{u"Test", u"children", u"children", u"Step", u"parent", 12, 13};
  EXPECT_EQ(
      "/* Generate \"Test.children\" -> \"Step.parent\" */\n"
      "insert into svcattr (AID,  ATTRNR, AANAME, BANAME, FAID,  ADTYPE, DBCNAME, INVNAME)\n"
      "             values (12, ??,     'children' , 'children',   13,  20,     'NULL',  'parent');\n"
      "update svcattr set INVNAME='children' where aid = 13 and faid = 12;\n",
      Zelt5::InverseSqlText(plain));

  // Quotes doubled, aids at and above 2^31 in full, no base relation, a
  // name that would close the comment.
  Zelt5::InverseSql odd{u"O'Brien", u"it's", u"", u"a*/b", u"x'); drop table svcattr; --", 0x80000000ull,
                        0x100000005ull};
  EXPECT_EQ(
      "/* Generate \"O'Brien.it's\" -> \"a* /b.x'); drop table svcattr; --\" */\n"
      "insert into svcattr (AID,  ATTRNR, AANAME, BANAME, FAID,  ADTYPE, DBCNAME, INVNAME)\n"
      "             values (2147483648, ??,     'it''s' , NULL,   4294967301,  20,     'NULL',  "
      "'x''); drop table svcattr; --');\n"
      "update svcattr set INVNAME='it''s' where aid = 4294967301 and faid = 2147483648;\n",
      Zelt5::InverseSqlText(odd));
  // Non-ASCII names are written as UTF-8: é becomes the two bytes C3 A9.
  std::string utf8 = Zelt5::InverseSqlText({u"T", u"\u00E9t\u00E9", u"", u"S", u"r", 1, 2});
  EXPECT_NE(std::string::npos, utf8.find("values (1, ??,     '\xC3\xA9t\xC3\xA9' , NULL,"));
}

TEST(ModelRules, InverseSqlIsAppended) {
  suite_testing::TempDir dir;
  const std::string path = dir.file("inverse.sql");
  Zelt5::InverseSql first{u"Test", u"children", u"children", u"Step", u"parent", 1, 2};
  Zelt5::InverseSql second{u"Step", u"children", u"children", u"Meas", u"test", 2, 3};
  // Text already in the file stays ahead of both appended statements.
  suite_testing::writeFile(path, "-- kept\n");
  Zelt5::AppendInverseSql(U(path), first);
  Zelt5::AppendInverseSql(U(path), second);
  EXPECT_EQ("-- kept\n" + Zelt5::InverseSqlText(first) + Zelt5::InverseSqlText(second), suite_testing::readFile(path));
  // A folder that does not exist: nothing written, nothing thrown.
  Zelt5::AppendInverseSql(U(dir.file("missing/inverse.sql")), first);
  EXPECT_EQ("", suite_testing::readFile(dir.file("missing/inverse.sql")));
  // An empty path is also ignored without an exception.
  Zelt5::AppendInverseSql(u"", first);
}

}  // namespace

namespace {

// The parameter text splits on ';' into ENTITY=ATTRIBUTE entries. Blanks, tabs and line ends are
// trimmed, empty entries and entries without '=' add nothing, and a later entry for the same
// entity wins.
TEST(OrderBy, TableFromTheParameterText) {
  suite_testing::kdshost::HostModel model;
  DataCache::IEntityDa *a = model.CreateEntityByBaseName(StringBase(u"A"), StringBase(u"aotest"), 0);
  DataCache::IEntityDa *b = model.CreateEntityByBaseName(StringBase(u"B"), StringBase(u"aotest"), 0);
  a->CreateAttribute(StringBase(u"x"), 8, 0, 1);
  a->CreateAttribute(StringBase(u"y"), 8, 0, 1);
  // Title derives from the attribute name, so an entry naming either one finds Title.
  b->CreateDerivedAttribute(StringBase(u"Title"), StringBase(u"name"));
  zelt5_test::CapturedLog log;
  struct Case {
    const char16_t *text;
    const char16_t *forA;  // null: no entry
    const char16_t *forB;
    size_t errors;
  };
  // Each case gives the expected entries for A and B and the count of error lines. C=x and
  // A=nothing add one error each, while the valid B=Title still goes in.
  const Case cases[] = {
      {u"", nullptr, nullptr, 0},
      {u"A=x;A=y", u"y", nullptr, 0},
      {u"A;B=name", nullptr, u"Title", 0},  // the base name finds the attribute
      {u" A \t= x\r\n;;", u"x", nullptr, 0},
      {u"C=x;A=nothing;B=Title", nullptr, u"Title", 2},
  };
  for (const Case &c : cases) {
    log.Clear();
    Zelt5::OrderByTable table = Zelt5::BuildOrderByTable(&model, log.log(), c.text);
    auto entry = [&](DataCache::IEntityDa *e) -> std::u16string {
      auto it = table.find(e);
      return it == table.end() ? u"<none>" : std::u16string(it->second.CStr());
    };
    EXPECT_EQ(c.forA ? c.forA : u"<none>", entry(a));
    EXPECT_EQ(c.forB ? c.forB : u"<none>", entry(b));
    size_t errors = 0;
    // Only lines logged with the error type count.
    for (unsigned type : log.types) errors += type == qor::util::file::log::kTypeError ? 1 : 0;
    EXPECT_EQ(c.errors, errors);
  }
  log.Clear();
  Zelt5::BuildOrderByTable(&model, log.log(), u"C=x;A=nothing");
  ASSERT_EQ(2u, log.lines.size());
  EXPECT_NE(std::u16string::npos, log.lines[0].find(u"Model does not contain entity 'C' to be used for orderby!"));
  EXPECT_NE(std::u16string::npos,
            log.lines[1].find(u"Model does not contain attribute 'A.nothing' to be used for orderby!"));
  // Without a model, an entry that needs a lookup throws. Text with no ENTITY=ATTRIBUTE entry
  // never needs the model and gives an empty table.
  EXPECT_THROW(Zelt5::BuildOrderByTable(nullptr, log.log(), u"A=x"), DataCache::cErrCodeDa);
  EXPECT_TRUE(Zelt5::BuildOrderByTable(nullptr, log.log(), u"A;;").empty());
}

}  // namespace

namespace {

// A cache with a null connection answers from the aid map, the host model and the parameters. Each
// refusal below logs a message before it throws.
TEST(ModelCacheWithoutServer, AidsTextsAndRefusals) {
  suite_testing::kdshost::HostModel model;
  DataCache::IEntityDa *a = model.CreateEntityByBaseName(StringBase(u"A"), StringBase(u"aotest"), 0);
  DataCache::IEntityDa *b = model.CreateEntityByBaseName(StringBase(u"B"), StringBase(u"aotest"), 0);
  DataCache::IEntityDa *c = model.CreateEntityByBaseName(StringBase(u"C"), StringBase(u"aotest"), 0);
  a->CreateAttribute(StringBase(u"x"), 8, 0, 1);
  Zelt5::PluginParameters parameters;
  parameters.orderByAttributes = u"A = x";
  zelt5_test::CapturedLog log;
  Zelt5::ModelCache cache(nullptr, &model, &parameters, log.log());

  cache.RegisterEntityAid(0x80000000ull, a);
  cache.RegisterEntityAid(7, b);
  // 0xFFFFFFFFFFFFFFFE is the largest aid unsigned, so it sorts last, yet it prints as -2 in
  // signed form.
  cache.RegisterEntityAid(0xFFFFFFFFFFFFFFFEull, c);
  // The aid text in ascending aid order, each aid as the signed 64-bit number.
  EXPECT_EQ(0, cache.FormatEntityIds().Compare(u"B=7;A=2147483648;C=-2"));
  EXPECT_EQ(0x80000000ull, cache.GetAid(a));
  EXPECT_EQ(b, cache.GetEntityForAid(7));

  log.Clear();
  try {
    // The same entity under a second aid is refused with eWrongEntityTypeDa.
    cache.RegisterEntityAid(9, a);
    ADD_FAILURE() << "registered twice";
  } catch (const DataCache::cErrCodeDa code) {
    EXPECT_EQ(DataCache::eWrongEntityTypeDa, code);
  }
  EXPECT_TRUE(log.LastEndsWith(u"Unable to add aid 9 to Ent('A',B: 'aotest') to aid map because it has already been "
                               u"registered to aid 2147483648"));
  EXPECT_EQ(0x80000000ull, cache.GetAid(a));  // the old entry stays
  // An aid that was never registered throws and logs.
  EXPECT_THROW(cache.GetEntityForAid(8), DataCache::cErrCodeDa);
  EXPECT_TRUE(log.LastEndsWith(u"Unable to determine plugin instance for aid: 8"));
  // The base entity itself never got an aid.
  DataCache::IEntityDa *unknown = model.FindEntity(StringBase(u"aotest"));
  EXPECT_THROW(cache.GetAid(unknown), DataCache::cErrCodeDa);
  EXPECT_TRUE(log.LastEndsWith(u"Unable to determine aid of Ent('aotest',B: '')"));
  try {
    // The element lookup reports the missing aid as a status carrying both a code and a message,
    // not as a bare code.
    cache.GetApplicationElement(unknown);
    ADD_FAILURE() << "an element for an entity without aid";
  } catch (const DataCache::ToIntMsgDa &status) {
    EXPECT_EQ(DataCache::eWrongEntityTypeDa, status.GetCode());
    EXPECT_EQ(0, status.GetMessage().Compare(u"No server entity available for this entity type!"));
  }
  // No connection: the session is 60; a transaction at depth 0 asks nothing.
  EXPECT_THROW(cache.GetSession(), DataCache::cErrCodeDa);
  cache.CommitTransaction();
  cache.AbortTransaction();
  EXPECT_EQ(0, cache.GetTransactionDepth());
  // The order-by table from the parameters, built once.
  EXPECT_EQ(0, cache.GetOrderByAttribute(a).Compare(u"x"));
  EXPECT_TRUE(cache.GetOrderByAttribute(b).IsEmpty());

  // Without a host model, GetHostModel throws, while the aid text is simply empty.
  Zelt5::ModelCache noModel(nullptr, nullptr, &parameters, log.log());
  EXPECT_THROW(noModel.GetHostModel(), DataCache::cErrCodeDa);
  EXPECT_TRUE(noModel.FormatEntityIds().IsEmpty());
}

}  // namespace
