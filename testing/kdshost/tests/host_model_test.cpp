/*
 * Exercises the test host's in-memory model. It checks the base entities a fresh model knows, then
 * builds entities, attributes, relations and enumerations the way a model load does and compares
 * the result with the text of Dump(). It also checks that every refusal comes back as a thrown
 * DataCache::cErrCodeDa code, and that attribute lookups give the same answers whether or not an
 * entity has names beyond ASCII.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "testing/kdshost/HostModel.h"

namespace {

using qor::kelp::StringBase;
using suite_testing::kdshost::HostModel;

// Wraps a UTF-16 literal in the StringBase type that the model's calls take.
StringBase S(const char16_t *text) { return StringBase(text); }

TEST(HostModel, FreshModelAndBaseLookups) {
  HostModel model;
  // A fresh model has no base model name or version, shown as "- -". Of the base entities, only
  // environment appears in the dump.
  EXPECT_EQ("basemodel - -\nentity environment : aoenvironment kind 0\n", model.Dump());
  // Base entities are known in lower case only, and look-ups are exact.
  EXPECT_EQ(nullptr, model.FindEntity(S(u"AoTest")));
  DataCache::IEntityDa *aotest = model.FindEntity(S(u"aotest"));
  ASSERT_NE(nullptr, aotest);
  ASSERT_NE(nullptr, aotest->FindAttributeByBaseName(S(u"children")));
  EXPECT_EQ(nullptr, aotest->GetSupertype());
  ASSERT_NE(nullptr, model.FindEntity(S(u"double_sequence")));
  EXPECT_EQ(2, model.FindEntity(S(u"double_sequence"))->GetKind());
  EXPECT_EQ(7, model.FindEntity(S(u"host_annotation"))->GetKind());
  // The base relations the plug-in completes have no inverse; the others have.
  int32_t unused = -1;
  DataCache::IEntityDa *subtest = model.FindEntity(S(u"aosubtest"));
  EXPECT_EQ(nullptr, subtest->FindAttributeByBaseName(S(u"parent_test"))->GetInverse());
  EXPECT_EQ(aotest, subtest->FindAttributeByBaseName(S(u"parent_test"))->GetTargetEntity(unused));
  EXPECT_EQ(0, unused);
  // Unlike parent_test, local_columns comes with an inverse, named submatrix.
  DataCache::IAttributeDa *columns = model.FindEntity(S(u"aosubmatrix"))->FindAttributeByBaseName(S(u"local_columns"));
  ASSERT_NE(nullptr, columns->GetInverse());
  EXPECT_EQ(0, columns->GetInverse()->Name().Compare(u"submatrix"));

  // With the base model set and environment removed, the dump shrinks to its header line alone.
  model.SetBaseModel(S(u"ASAM"), S(u"29"));
  model.RemoveEntity(S(u"environment"));
  EXPECT_EQ("basemodel ASAM 29\n", model.Dump());
}

TEST(HostModel, BuildsWhatAModelLoadCreates) {
  HostModel model;
  model.MarkNoServerValues(u"Notes");
  // Removing environment keeps the expected dump below down to the entities this test creates.
  model.RemoveEntity(S(u"environment"));
  // Two ways to create an entity: by passing the base entity itself, or by naming it. Both are
  // checked to give the same kind and base.
  DataCache::IEntityDa *test = model.CreateEntity(S(u"Test"), model.FindEntity(S(u"aotest")), 0);
  DataCache::IEntityDa *step = model.CreateEntityByBaseName(S(u"Step"), S(u"aosubtest"), 0);
  DataCache::IEntityDa *meas = model.CreateEntityByBaseName(S(u"Meas"), S(u"aomeasurement"), 0);
  DataCache::IEntityDa *column = model.CreateEntityByBaseName(S(u"Column"), S(u"aolocalcolumn"), 0);
  DataCache::IEntityDa *notes = model.CreateEntityByBaseName(S(u"Notes"), S(u"aoany"), 0);
  // Each created entity takes its kind from its base entity, not from its own name.
  EXPECT_EQ(0, test->GetKind());
  EXPECT_EQ(6, meas->GetKind());
  EXPECT_EQ(3, column->GetKind());
  EXPECT_EQ(1, notes->GetKind());
  EXPECT_EQ(model.FindEntity(S(u"aotest")), test->GetBaseEntity());

  // A derived attribute takes its value type (8) from the base attribute it names.
  DataCache::IAttributeDa *name = test->CreateDerivedAttribute(S(u"Name"), S(u"name"));
  EXPECT_EQ(8, name->GetValueType());
  EXPECT_EQ(test, name->GetOwnerEntity());
  EXPECT_EQ(0, name->GetBaseName().Compare(u"name"));
  // Going by the dump below, a last argument of -1 makes a sequence attribute, and 1 (as in the
  // tint attribute) a scalar one.
  test->CreateAttribute(S(u"samples"), 6, 0, -1);
  DataCache::IEnumerationDa *colour = model.CreateEnumeration(S(u"colour"));
  colour->AddItem(S(u"red"), 0);
  colour->AddItem(S(u"green"), 5);
  EXPECT_EQ(0, colour->GetItemName(5).Compare(u"green"));
  EXPECT_EQ(5, colour->GetItemValue(S(u"green")));
  // Item look-up by name is exact, so "Green" does not match "green" and throws.
  EXPECT_THROW(colour->GetItemValue(S(u"Green")), DataCache::cErrCodeDa);
  test->CreateEnumAttribute(S(u"tint"), colour, 0, 1);
  DataCache::IAttributeDa *children = test->CreateDerivedRelation(S(u"steps"), S(u"children"), step);
  DataCache::IAttributeDa *parent = step->CreateDerivedRelation(S(u"test"), S(u"parent_test"), test);
  // Arguments 0 and 1 are the relation's bounds, shown as [0..1] in the dump. No inverse is set,
  // so it is shown as "-".
  notes->CreateRelation(S(u"about"), meas, 0, 1, 2);
  // The inverse is named by target entity and attribute, and it can only be set once both
  // relations exist.
  children->SetInverse(S(u"Step"), S(u"test"));
  parent->SetInverse(S(u"Test"), S(u"steps"));
  EXPECT_EQ(parent, children->GetInverse());
  EXPECT_EQ(0, children->GetRelationName().Compare(u"steps"));
  // Only relations carry a relation name; a plain attribute gives an empty one.
  EXPECT_TRUE(name->GetRelationName().IsEmpty());
  EXPECT_EQ(1, parent->IsScalar());
  // GetAttributeIndex and FindAttribute ignore case, but LookupAttribute matches exactly, so
  // "TEST" finds the relation "test" only through the first two.
  EXPECT_EQ(1, step->GetAttributeIndex(S(u"TEST")));
  EXPECT_EQ(nullptr, step->LookupAttribute(S(u"TEST")));
  EXPECT_EQ(parent, step->FindAttribute(S(u"TEST")));
  // Only Test derives from aotest, so the count is 1.
  EXPECT_EQ(1, model.FindEntity(S(u"aotest"))->GetSubtypeCount());

  // The dump lists enumerations first, then entities and their attributes sorted by name, not in
  // creation order. That is why tint, created before steps, comes after it. A "-" in brackets
  // means there is no base name; [0..-1] is the bound given by the derived children relation.
  EXPECT_EQ(
      "basemodel - -\n"
      "enum colour\n"
      "  0 red\n"
      "  5 green\n"
      "entity Column : aolocalcolumn kind 3\n"
      "entity Meas : aomeasurement kind 6\n"
      "entity Notes : aoany kind 1\n"
      "  rel about [-] -> Meas [0..1] inverse -\n"
      "entity Step : aosubtest kind 0\n"
      "  rel test [parent_test] -> Test [1..1] inverse steps\n"
      "entity Test : aotest kind 0\n"
      "  attr Name [name] type 8 scalar\n"
      "  attr samples [-] type 6 sequence\n"
      "  rel steps [children] -> Step [0..-1] inverse test\n"
      "  attr tint [-] type 3 scalar enum colour\n",
      model.Dump());
}

// Each case runs against the same model and must throw its expected code. Cases can leave state
// behind for later ones: the relation r and the enumeration "e" remain once created.
TEST(HostModel, RefusalsAreThrownCodes) {
  HostModel model;
  DataCache::IEntityDa *test = model.CreateEntityByBaseName(S(u"Test"), S(u"aotest"), 0);
  // This attribute exists so that the "attribute twice" case collides with it through a different
  // case, "NAME".
  test->CreateDerivedAttribute(S(u"name"), S(u"name"));
  struct Case {
    const char *what;
    std::function<void()> call;
    uint32_t code;
  };
  // Each entry pairs a label with a call that must throw, plus the code expected.
  const Case cases[] = {
      {"entity twice, other case", [&] { model.CreateEntityByBaseName(S(u"TEST"), S(u"aotest"), 0); }, 50},
      {"unknown base", [&] { model.CreateEntityByBaseName(S(u"X"), S(u"AoTest"), 0); }, 32},
      {"null base", [&] { model.CreateEntity(S(u"X"), nullptr, 0); }, 32},
      {"empty name", [&] { model.CreateEntityByBaseName(S(u""), S(u"aotest"), 0); }, 21},
      {"unknown base attribute", [&] { test->CreateDerivedAttribute(S(u"x"), S(u"no_such")); }, 35},
      {"attribute twice", [&] { test->CreateAttribute(S(u"NAME"), 8, 0, 1); }, 51},
      {"no host value type", [&] { test->CreateAttribute(S(u"x"), 0, 0, 1); }, 20},
      {"relation to nothing", [&] { test->CreateRelation(S(u"x"), nullptr, 0, 1, 2); }, 31},
      {"inverse that does not exist", [&] {
         test->CreateRelation(S(u"r"), test, 0, 1, 2)->SetInverse(S(u"Test"), S(u"missing"));
       }, 35},
      {"enumeration twice", [&] {
         model.CreateEnumeration(S(u"e"));
         model.CreateEnumeration(S(u"E"));
       }, 50},
      {"remove a base entity", [&] { model.RemoveEntity(S(u"aotest")); }, 41},
      {"remove what is not there", [&] { model.RemoveEntity(S(u"nothing")); }, 31},
      {"get what is not there", [&] { model.GetEntity(S(u"nothing")); }, 31},
  };
  for (const Case &c : cases) {
    try {
      c.call();
      // Reached only if the call returned normally.
      ADD_FAILURE() << c.what << ": no refusal";
    } catch (const DataCache::cErrCodeDa code) {
      // The thrown enumerator is compared as an unsigned number against the table's code.
      EXPECT_EQ(c.code, uint32_t(code)) << c.what;
    }
  }
}

// The attribute lookups answer alike whether an entity's names are all
// ASCII (looked up through its indexes) or not (compared one by one).
TEST(HostModel, AttributeLookupsWithAndWithoutNamesBeyondAscii) {
  // The same checks run twice. The second pass adds one non-ASCII attribute name, which switches
  // the entity to comparing names one by one.
  for (bool wide : {false, true}) {
    HostModel model;
    DataCache::IEntityDa *e = model.CreateEntityByBaseName(S(u"Meas"), S(u"aomeasurement"), 0);
    DataCache::IAttributeDa *begin = e->CreateDerivedAttribute(S(u"Begin"), S(u"measurement_begin"));
    DataCache::IAttributeDa *abc = e->CreateAttribute(S(u"abc"), 3, 0, 1);
    DataCache::IAttributeDa *zeta = e->CreateAttribute(S(u"Zeta"), 6, 0, 1);
    // Without the wide name, no attribute is created, so the "beyond ASCII" case expects nullptr.
    DataCache::IAttributeDa *umlaut = wide ? e->CreateAttribute(S(u"\u00c4rger"), 8, 0, 1) : nullptr;
    // The lookups run while this table is built, so all of them happen before the refused
    // CreateAttribute below.
    const struct {
      const char *what;
      DataCache::IAttributeDa *got;
      DataCache::IAttributeDa *want;
    } cases[] = {
        {"exact", e->LookupAttribute(S(u"abc")), abc},
        {"exact, other case", e->LookupAttribute(S(u"ABC")), nullptr},
        {"without case", e->FindAttribute(S(u"ZETA")), zeta},
        {"without case, a prefix", e->FindAttribute(S(u"Zet")), nullptr},
        {"without case, longer", e->FindAttribute(S(u"abcd")), nullptr},
        {"base name exact", e->LookupBaseAttribute(S(u"measurement_begin")), begin},
        {"base name exact, other case", e->LookupBaseAttribute(S(u"MEASUREMENT_BEGIN")), nullptr},
        {"base name without case", e->FindAttributeByBaseName(S(u"Measurement_Begin")), begin},
        {"no base name", e->FindAttributeByBaseName(S(u"")), nullptr},
        {"beyond ASCII", e->FindAttribute(S(u"\u00c4RGER")), umlaut},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what << (wide ? " (wide)" : "");
    // A name that differs only in case is refused either way.
    try {
      // "ZETA" differs from the existing "Zeta" only in case, which must be refused in both
      // passes.
      e->CreateAttribute(S(u"ZETA"), 6, 0, 1);
      ADD_FAILURE() << "no refusal";
    } catch (const DataCache::cErrCodeDa code) {
      EXPECT_EQ(DataCache::eAttributeExistsAlreadyDa, code);
    }
  }
}

}  // namespace
