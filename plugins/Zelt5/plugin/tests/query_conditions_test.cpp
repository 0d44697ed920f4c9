// Host query structures into the extended and the classic ODS structures.
#include "plugins/Zelt5/plugin/Zelt5QueryConditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;
using zelt5_test::FakeAttribute;
using zelt5_test::FakeEntity;

class Entity : public FakeEntity {
 public:
  using FakeEntity::FakeEntity;
  // Scans the inherited attributes list in order and returns the first attribute whose name
  // compares equal, so with duplicate names the earlier one wins; nullptr when nothing matches.
  DataCache::IAttributeDa *FindAttribute(const StringBase &name) override {
    for (auto *a : attributes) {
      if (a->GetName().Compare(name) == 0) return a;
    }
    return nullptr;
  }
  // Same scan by base name; attributes built with an empty base name, such as size or channels,
  // never match a non-empty name here.
  DataCache::IAttributeDa *FindAttributeByBaseName(const StringBase &name) override {
    for (auto *a : attributes) {
      if (a->GetBaseName().Compare(name) == 0) return a;
    }
    return nullptr;
  }
};

// Adds a scalar flag and a relation name to FakeAttribute; by default an attribute is scalar and
// has an empty relation name.
class Attribute : public FakeAttribute {
 public:
  Attribute(Entity *owner, const char16_t *name, const char16_t *baseName, int32_t type, bool scalar = true,
            const char16_t *relation = u"")
      : FakeAttribute(owner, name, baseName, type), scalar_(scalar), relation_(relation) {}
  // Reported as 1 or 0 rather than bool, as the interface expects an int32_t.
  int32_t IsScalar() override { return scalar_ ? 1 : 0; }
  StringBase GetRelationName() override { return relation_; }

 private:
  bool scalar_;
  StringBase relation_;
};

// One condition or one segment of a path.
class Condition : public DataCache::IQueryConditionDa {
 public:
  // For text without a dot the whole text is the name. For "parent.name.x": the first dot (6) sets
  // this name to "parent" and hangs a "name" segment on it; the dot at 11 hangs "x" on that
  // segment. Each appended segment gets this operator and case flag, but an empty value and the
  // default wildcards.
  Condition(std::u16string text, int32_t op, ToValueContainerDa value, bool cased = false, char16_t single = u'?',
            char16_t any = u'*')
      : text_(std::move(text)), op_(op), value_(std::move(value)), cased_(cased), single_(single), any_(any) {
    // A dotted text is a path: one segment per name.
    size_t start = 0;
    // Tail of the segment chain; each new segment is appended here, so segments keep the order of
    // the text.
    Condition *last = this;
    for (size_t dot = text_.find(u'.'); dot != std::u16string::npos; dot = text_.find(u'.', start)) {
      // Only the first dot names the head; later dots name the appended segments.
      if (last == this) name_ = text_.substr(0, dot);
      start = dot + 1;
      const size_t end = text_.find(u'.', start);
      // When no further dot exists, end is npos and substr clamps the count, so the last segment
      // takes the rest of the text.
      last->next_ = std::make_unique<Condition>(text_.substr(start, end - start), op_, ToValueContainerDa(), cased_);
      // Every segment points at the head, not at the segment before it, so value and wildcard
      // lookups go through one hop.
      last->next_->parent_ = this;
      last = last->next_.get();
    }
    // Empty text leaves an empty name, which the last classic test relies on to make the builder
    // throw.
    if (last == this) name_ = text_;
  }
  virtual ~Condition() = default;
  StringBase GetText() override { return StringBase(text_.c_str()); }
  int32_t GetOperator() override { return op_; }
  // Segments return the head's value, so whatever the builder writes through any segment lands in
  // the head; the wildcard test reads it back there, e.g. "a%b_c" becomes "a*b?c".
  ToValueContainerDa &GetValue() override { return parent_ ? parent_->GetValue() : value_; }
  bool IsCaseSensitive() override { return cased_; }
  char16_t GetSingleWildcard() override { return parent_ ? parent_->single_ : single_; }
  char16_t GetAnyWildcard() override { return parent_ ? parent_->any_ : any_; }
  // True for every segment that has a following one, not only for the head.
  bool IsExtended() override { return next_ != nullptr; }
  StringBase GetAttributeName() override { return StringBase(name_.c_str()); }
  DataCache::IQueryConditionDa *GetNextSegment() override { return next_.get(); }

 private:
  std::u16string text_, name_;
  int32_t op_;
  ToValueContainerDa value_;
  bool cased_;
  char16_t single_, any_;
  std::unique_ptr<Condition> next_;
  // Null only on the head of a chain.
  Condition *parent_ = nullptr;
};

// Kind 0 carries a condition; the others are operators with no condition. The expected output of
// the path test maps 1 to AND, 2 to OR, 3 to NOT, 4 to OPEN and 5 to CLOSE.
class Query : public DataCache::IQueryStructureDa {
 public:
  struct Element {
    int32_t kind;  // -1: fetching it fails
    Condition *condition;
  };
  explicit Query(std::vector<Element> elements) : elements_(std::move(elements)) {}
  virtual ~Query() = default;
  int32_t GetCount() override { return int32_t(elements_.size()); }
  DataCache::IQueryConditionDa *GetElement(int32_t index, int32_t &kind) override {
    // The index is 1-based; at() throws std::out_of_range for 0 or anything past the count.
    const Element &e = elements_.at(size_t(index - 1));
    // A negative kind makes fetching fail; the path test expects the builder to log it and keep
    // the other elements.
    if (e.kind < 0) throw DataCache::eWrongInputDa;
    kind = e.kind;
    return e.condition;
  }

 private:
  std::vector<Element> elements_;
};

ToValueContainerDa Text(const char16_t *s) {
  ToValueContainerDa v;
  v = StringBase(s);
  return v;
}
ToValueContainerDa Number(int32_t n) {
  ToValueContainerDa v;
  v = n;
  return v;
}

// Builds a std::string from CStr() up to CStr()+Length(), one char per element; the tests compare
// it only with ASCII names.
std::string ToUtf8Name(Condition &c) {
  const StringBase n = c.GetAttributeName();
  return std::string(n.CStr(), n.CStr() + n.Length());
}

class Queries : public ::testing::Test {
 protected:
  // The allocator is bound before the cache is created; aids 10, 20 and 30 registered here are
  // what the expectations compare aid.low with.
  void SetUp() override {
    zelt5_test::BindTestAllocator();
    cache_ = std::make_unique<Zelt5::ModelCache>(nullptr, nullptr, &parameters_, log_.log());
    cache_->RegisterEntityAid(10, &meas_);
    cache_->RegisterEntityAid(20, &test_);
    cache_->RegisterEntityAid(30, &channel_);
  }
  // Each call makes a context over the fixture's shared log and cache.
  Zelt5::QueryBuildContext Context() { return Zelt5::QueryBuildContext{log_.log(), *cache_}; }

  // The entities are declared before the attributes that take their addresses, so those members
  // are constructed first.
  Entity meas_{u"Meas"}, test_{u"Test"}, channel_{u"Channel"};
  Attribute measId_{&meas_, u"id", u"id", 4}, measName_{&meas_, u"name", u"name", 8},
      size_{&meas_, u"size", u"", 3}, parent_{&meas_, u"parent", u"test", 9, true, u"test_rel"},
      channels_{&meas_, u"channels", u"", 9, false, u"channel_rel"};
  Attribute testId_{&test_, u"id", u"id", 4}, testName_{&test_, u"name", u"name", 8};
  Attribute channelId_{&channel_, u"id", u"id", 4}, channelName_{&channel_, u"name", u"name", 8},
      channelMeas_{&channel_, u"meas", u"", 9, true, u"meas_rel"};
  zelt5_test::CapturedLog log_;
  Zelt5::PluginParameters parameters_;
  std::unique_ptr<Zelt5::ModelCache> cache_;
};

// Operator codes 0, 1, 3, 4, 10 and 11 map to EQ, NEQ, LTE, GT, LIKE and NOT LIKE; a string with
// case off takes the CI_ variant, and LIKE or NOT LIKE on a number becomes EQ or NEQ.
TEST_F(Queries, OperatorsValuesAndWildcards) {
  parent_.target = &test_;
  struct Case {
    const char *what;
    Condition condition;
    ods::SelOpcode oper;
    std::string text;  // the value as sent, for strings
    std::u16string hostAfter;
  };
  Case cases[] = {
      {"string equality, case off", Condition(u"name", 0, Text(u"Ab")), ods::CI_EQ, "Ab", u"Ab"},
      {"string equality, case on", Condition(u"name", 0, Text(u"Ab"), true), ods::EQ, "Ab", u"Ab"},
      {"number equality", Condition(u"size", 0, Number(3)), ods::EQ, "", u""},
      {"not equal, case off", Condition(u"name", 1, Text(u"x")), ods::CI_NEQ, "x", u"x"},
      {"less or equal", Condition(u"size", 3, Number(3)), ods::LTE, "", u""},
      {"greater", Condition(u"size", 4, Number(3)), ods::GT, "", u""},
      {"like on a number", Condition(u"size", 10, Number(3)), ods::EQ, "", u""},
      {"not like on a number", Condition(u"size", 11, Number(3)), ods::NEQ, "", u""},
      {"like with % and _", Condition(u"name", 10, Text(u"a%b_c"), true, u'_', u'%'), ods::LIKE, "a*b?c", u"a*b?c"},
      {"not like, case off", Condition(u"name", 11, Text(u"a%"), false, u'_', u'%'), ods::CI_NOTLIKE, "a*", u"a*"},
      // Wildcards the other way round translate in one pass.
      {"reversed wildcards", Condition(u"name", 10, Text(u"a*b?c"), true, u'*', u'?'), ods::LIKE, "a?b*c", u"a?b*c"},
      {"ODS wildcards already", Condition(u"name", 10, Text(u"a*b?c"), true), ods::LIKE, "a*b?c", u"a*b?c"},
  };
  // Each case builds both the extended and the classic structure from the same query.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    Query query({{0, &c.condition}});
    ods::QueryStructureExt ext;
    auto context = Context();
    // False is expected for a single plain condition; the path test, which builds joins, expects
    // true.
    EXPECT_FALSE(Zelt5::BuildQueryExtConditions(context, &meas_, query, ext));
    ASSERT_EQ(1u, ext.condSeq.length());
    const ods::SelValueExt &v = ext.condSeq[0].value();
    EXPECT_EQ(c.oper, v.oper);
    EXPECT_STREQ(ToUtf8Name(c.condition).c_str(), v.attr.attr.aaName.in());
    EXPECT_EQ(10, v.attr.attr.aid.low);
    // Number cases have no text and skip the string checks.
    if (!c.text.empty()) {
      EXPECT_STREQ(c.text.c_str(), v.value.u.stringVal());
    }
    if (!c.hostAfter.empty()) {
      EXPECT_EQ(0, c.condition.GetValue().GetString().Compare(c.hostAfter.c_str()));
    }
    // The classic structure expresses the same plain conditions.
    ods::QueryStructure classic;
    Zelt5::BuildQueryStructure(context, &meas_, query, classic);
    ASSERT_EQ(1u, classic.condSeq.length());
    EXPECT_EQ(c.oper, classic.condSeq[0].oper);
    EXPECT_EQ(ods::DT_SHORT, classic.condSeq[0].attr.values.u._d());
  }
  // Operator 7 is not in the table, so the extended builder throws AoException.
  Condition unknown(u"size", 7, Number(1));
  Query query({{0, &unknown}});
  ods::QueryStructureExt ext;
  auto context = Context();
  EXPECT_THROW(Zelt5::BuildQueryExtConditions(context, &meas_, query, ext), ods::AoException);
}

TEST_F(Queries, PathsBecomeJoinsOrConditionsOnTheReference) {
  parent_.target = &test_;
  channels_.target = &channel_;
  channelMeas_.target = &meas_;
  // Path conditions for the reference, the referenced name twice, and a name over the multi-valued
  // reference.
  Condition byId(u"parent.id", 0, Number(4));
  Condition byName(u"parent.name", 0, Text(u"t"));
  Condition byNameAgain(u"parent.name", 1, Text(u"u"));
  Condition overMany(u"channels.name", 0, Text(u"c"), true);
  // The elements read cond AND OPEN cond OR NOT cond CLOSE AND cond, then a failing element. The
  // builder keeps the first ten as condSeq entries 0 to 9 and drops the failing one after logging
  // it.
  Query query({{0, &byId}, {1, nullptr}, {4, nullptr}, {0, &byName}, {2, nullptr}, {3, nullptr}, {0, &byNameAgain},
               {5, nullptr}, {1, nullptr}, {0, &overMany}, {-1, nullptr}});
  ods::QueryStructureExt ext;
  auto context = Context();
  EXPECT_TRUE(Zelt5::BuildQueryExtConditions(context, &meas_, query, ext));
  ASSERT_EQ(10u, ext.condSeq.length());
  // parent.id: a condition on the reference itself, no join for it.
  EXPECT_STREQ("parent", ext.condSeq[0].value().attr.attr.aaName.in());
  EXPECT_EQ(10, ext.condSeq[0].value().attr.attr.aid.low);
  EXPECT_EQ(ods::AND, ext.condSeq[1]._cxx_operator());
  EXPECT_EQ(ods::OPEN, ext.condSeq[2]._cxx_operator());
  EXPECT_STREQ("name", ext.condSeq[3].value().attr.attr.aaName.in());
  EXPECT_EQ(20, ext.condSeq[3].value().attr.attr.aid.low);
  EXPECT_EQ(ods::OR, ext.condSeq[4]._cxx_operator());
  EXPECT_EQ(ods::NOT, ext.condSeq[5]._cxx_operator());
  EXPECT_EQ(ods::CLOSE, ext.condSeq[7]._cxx_operator());
  EXPECT_EQ(30, ext.condSeq[9].value().attr.attr.aid.low);
  // One join per reference, however many conditions use it; the
  // multi-valued reference runs the other way over its single-valued inverse.
  channels_.inverse = &channelMeas_;
  ASSERT_EQ(2u, ext.joinSeq.length());
  EXPECT_EQ(10, ext.joinSeq[0].fromAID.low);
  EXPECT_EQ(20, ext.joinSeq[0].toAID.low);
  EXPECT_STREQ("test_rel", ext.joinSeq[0].refName.in());
  EXPECT_EQ(10, ext.joinSeq[1].fromAID.low);
  EXPECT_EQ(30, ext.joinSeq[1].toAID.low);
  EXPECT_STREQ("channel_rel", ext.joinSeq[1].refName.in());
  EXPECT_TRUE(log_.LastEndsWith(u"Query contains invalid element!"));
  // With the inverse known, the join runs from the channel to the measurement.
  ods::QueryStructureExt inverse;
  Query overManyOnly({{0, &overMany}});
  // The inverse is now known, so the join starts at the channel (30), ends at the measurement (10)
  // and uses the inverse's meas_rel.
  Zelt5::BuildQueryExtConditions(context, &meas_, overManyOnly, inverse);
  ASSERT_EQ(1u, inverse.joinSeq.length());
  EXPECT_EQ(30, inverse.joinSeq[0].fromAID.low);
  EXPECT_EQ(10, inverse.joinSeq[0].toAID.low);
  EXPECT_STREQ("meas_rel", inverse.joinSeq[0].refName.in());
  // classicmodejoins: the reference's own name, always from the queried entity.
  parameters_.classicModeJoins = true;
  ods::QueryStructureExt classicJoins;
  Zelt5::BuildQueryExtConditions(context, &meas_, overManyOnly, classicJoins);
  ASSERT_EQ(1u, classicJoins.joinSeq.length());
  EXPECT_STREQ("channels", classicJoins.joinSeq[0].refName.in());
  EXPECT_EQ(10, classicJoins.joinSeq[0].fromAID.low);
}

// Each path fails with eFilterSyntaxErrorDa. The cases are: an unknown attribute, a segment after
// a non-relation inside a path, an unknown attribute on the target, a non-relation used as a path
// step, and a primary key id that is not last.
TEST_F(Queries, PathsThatCannotBeExpressedFailWith156) {
  parent_.target = &test_;
  struct Case {
    const char16_t *text;
    const char16_t *line;
  };
  const Case cases[] = {
      {u"nosuch", u"which does not have the attribute nosuch"},
      {u"parent.name.x", u"First no relation attribute isn't the last one!"},
      {u"parent.nosuch", u"Error in extended path! Unable to generate query for "},
      {u"size.x", u"contains attribute in path which is no relation!"},
      {u"parent.id.x", u"Primary key id query isn't the last one!"},
  };
  for (const Case &c : cases) {
    Condition condition(c.text, 0, Number(1));
    Query query({{0, &condition}});
    ods::QueryStructureExt ext;
    auto context = Context();
    // Cleared so that back() is the line this case logged.
    log_.Clear();
    try {
      Zelt5::BuildQueryExtConditions(context, &meas_, query, ext);
      // Reached only if building did not throw.
      ADD_FAILURE() << "built";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
    }
    ASSERT_FALSE(log_.lines.empty());
    // On failure the first five characters of the expected line identify the case.
    EXPECT_NE(std::u16string::npos, log_.lines.back().find(c.line)) << std::string(c.line, c.line + 5);
  }
}

// Elements: c1 AND parent.name AND c3 AND OPEN channels.id CLOSE AND parent.id. The classic
// structure keeps name, size and parent; parent.name and channels.id go, with the Warning about
// client-side emulation.
TEST_F(Queries, ClassicFilterLeavesOutOnlyWhatAConjunctionAllows) {
  parent_.target = &test_;
  channels_.target = &channel_;
  Condition c1(u"name", 0, Text(u"a"));
  Condition inexpressible(u"parent.name", 0, Text(u"t"));
  Condition c3(u"size", 4, Number(2));
  Condition onReference(u"parent.id", 0, Number(4));
  Condition overMany(u"channels.id", 0, Number(4));
  auto context = Context();
  {
    // A pure conjunction: the condition and its operator go, with a Warning.
    Query query({{0, &c1}, {1, nullptr}, {0, &inexpressible}, {1, nullptr}, {0, &c3}, {1, nullptr},
                 {4, nullptr}, {0, &overMany}, {5, nullptr}, {1, nullptr}, {0, &onReference}});
    ods::QueryStructure out;
    Zelt5::BuildQueryStructure(context, &meas_, query, out);
    ASSERT_EQ(3u, out.condSeq.length());
    EXPECT_STREQ("name", out.condSeq[0].attr.attr.aaName.in());
    EXPECT_STREQ("size", out.condSeq[1].attr.attr.aaName.in());
    EXPECT_STREQ("parent", out.condSeq[2].attr.attr.aaName.in());  // parent.id on the reference
    // AND after c1 went with the dropped condition, the AND after it is
    // skipped; brackets reset the count and stay.
    ASSERT_EQ(4u, out.operSeq.length());
    EXPECT_EQ(ods::AND, out.operSeq[0]);
    EXPECT_EQ(ods::OPEN, out.operSeq[1]);
    EXPECT_EQ(ods::CLOSE, out.operSeq[2]);
    EXPECT_EQ(ods::AND, out.operSeq[3]);
    EXPECT_NE(std::u16string::npos,
              log_.lines.back().find(u"a part of the query 'channels.id' is emulated on client side"));
  }
  // With OR or NOT a condition left out would change the result: 156.
  const std::vector<std::vector<Query::Element>> refused = {
      {{0, &c1}, {2, nullptr}, {0, &inexpressible}},
      {{3, nullptr}, {0, &inexpressible}, {1, nullptr}, {0, &c3}},
  };
  for (const auto &elements : refused) {
    Query query(elements);
    ods::QueryStructure out;
    log_.Clear();
    EXPECT_THROW(Zelt5::BuildQueryStructure(context, &meas_, query, out), DataCache::cErrCodeDa);
    ASSERT_GE(log_.lines.size(), 2u);
    EXPECT_NE(std::u16string::npos, log_.lines[log_.lines.size() - 2].find(u"The condition 'parent.name' cannot be sent"));
    EXPECT_TRUE(log_.LastEndsWith(u"An error occured while creating Zelt5 query structure!"));
  }
  // OR over conditions the structure can express is sent as it is.
  Query orQuery({{0, &c1}, {2, nullptr}, {0, &c3}});
  ods::QueryStructure out;
  Zelt5::BuildQueryStructure(context, &meas_, orQuery, out);
  EXPECT_EQ(2u, out.condSeq.length());
  ASSERT_EQ(1u, out.operSeq.length());
  EXPECT_EQ(ods::OR, out.operSeq[0]);
  // No attribute name at all.
  Condition empty(u"", 0, Number(1));
  Query emptyQuery({{0, &empty}});
  EXPECT_THROW(Zelt5::BuildQueryStructure(context, &meas_, emptyQuery, out), DataCache::cErrCodeDa);
}

}  // namespace
