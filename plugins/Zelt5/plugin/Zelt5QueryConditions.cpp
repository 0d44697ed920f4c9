// plugins/Zelt5/plugin/Zelt5QueryConditions.cpp - host query structures into ODS conditions.
#include "plugins/Zelt5/plugin/Zelt5QueryConditions.h"

#include <cstring>
#include <string>
#include <vector>

#include "log/Log.h"
#include "plugins/Zelt5/plugin/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/Zelt5Text.h"
#include "plugins/Zelt5/plugin/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/Zelt5Values.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;
using qor::util::file::log::ILogOut;

// Used as the log source and inside the reason text of the thrown AoException.
constexpr const char *kSource = "Zelt5Query";

// Splits a 64-bit id into the two 32-bit halves ODS uses: 0x100000002 gives high 1 and low 2.
ods::T_LONGLONG LongLong(uint64_t v) {
  ods::T_LONGLONG ll;
  ll.high = CORBA::Long(uint32_t(v >> 32));
  ll.low = CORBA::Long(uint32_t(v));
  return ll;
}

// Every refusal throws the same eFilterSyntaxErrorDa code, and callers write their own Error line
// before calling this.
[[noreturn]] void Refuse() { throw DataCache::eFilterSyntaxErrorDa; }

// The entity is traced only when the output has an active line.
ILogOut &Entity(ILogOut &out, DataCache::IEntityDa *entity) {
  if (out.Line()) TraceOrNull(*out.Line(), entity);
  return out;
}

// Writes one Error line as head, entity, fixed middle, attribute name, tail. With quoted false the
// opening apostrophe is dropped, and the only such caller also passes an empty tail, so no quotes
// appear at all.
void MissingAttribute(QueryBuildContext &c, const char16_t *head, DataCache::IEntityDa *entity, const StringBase &name,
                      const char16_t *tail, bool quoted = true) {
  ILogOut out = c.log.Error(kSource, __LINE__) << head;
  Entity(out, entity) << (quoted ? u" which does not have the attribute '" : u" which does not have the attribute ")
                      << name << tail;
}

// Accepts null. An attribute counts as a reference when its value type is an instance.
bool IsReference(DataCache::IAttributeDa *a) { return a && a->GetValueType() == DataCache::eInstanceDa; }

// The out value of GetTargetEntity is not used.
DataCache::IEntityDa *Target(DataCache::IAttributeDa *a) {
  int32_t unused = 0;
  return a->GetTargetEntity(unused);
}

// The attribute name sent to the server comes from nameAttribute, while the enumeration and the
// server attribute that type the value come from valueAttribute. They differ only for the id
// shortcut, where the condition sits on the reference but its value is typed as the target's id.
void FillSelValueExt(QueryBuildContext &c, DataCache::IEntityDa *entity, DataCache::IAttributeDa *nameAttribute,
                     DataCache::IAttributeDa *valueAttribute, DataCache::IQueryConditionDa &condition, ods::SelItem &out) {
  ods::SelValueExt value;
  value.attr.attr.aid = LongLong(c.cache.GetAid(entity));
  value.attr.attr.aaName = CORBA::string_dup(ToUtf8(nameAttribute->GetName()).c_str());
  value.attr.unitId = LongLong(0);
  FillConditionValue(condition, valueAttribute->GetEnumeration(), c.cache.GetServerAttribute(valueAttribute),
                     value.oper, value.value, c);
  out.value(value);
}

// The whole condition text is looked up as the attribute name. If it is missing, an Error line is
// logged and the build is refused.
void AddSimpleConditionExt(QueryBuildContext &c, DataCache::IEntityDa *entity, DataCache::IQueryConditionDa &condition,
                           ods::SelItem &out) {
  const StringBase name = condition.GetText();
  DataCache::IAttributeDa *attribute = entity->FindAttribute(name);
  if (!attribute) {
    MissingAttribute(c, u"Unable to generate query for entity ", entity, name, u"", false);
    Refuse();
  }
  FillSelValueExt(c, entity, attribute, attribute, condition, out);
}

// A non-reference throws ToIntMsgDa with eWrongAttributeTypeDa instead of the filter syntax error.
// When the reference is multi-valued and its inverse is scalar, the join is written from the
// target back to the source under the inverse's relation name.
void AddRelationJoin(ods::JoinDefSequence &joins, uint64_t from, uint64_t to, DataCache::IAttributeDa *reference,
                     ods::JoinType type) {
  if (!IsReference(reference)) {
    DataCache::ToIntMsgDa status;
    status.Set(kSource, __LINE__, DataCache::eWrongAttributeTypeDa)
        << u"Attribute '" << reference->GetRelationName() << u"' is no relation!";
    throw status;
  }
  DataCache::IAttributeDa *inverse = reference->GetInverse();
  if (!reference->IsScalar() && inverse && inverse->IsScalar()) {
    AddJoin(joins, to, from, ToUtf8(inverse->GetRelationName()).c_str(), type);
    return;
  }
  AddJoin(joins, from, to, ToUtf8(reference->GetRelationName()).c_str(), type);
}

// Walks a reference path one segment at a time. At the top of each pass, a is an attribute of
// entity e and s names an attribute of a's target. Joins are collected as the walk goes, and the
// walk ends with exactly one condition written to out or with a refusal.
void AddPathConditionExt(QueryBuildContext &c, DataCache::IEntityDa *entity, DataCache::IQueryConditionDa &condition,
                         ods::SelItem &out, ods::JoinDefSequence &joins) {
  const StringBase text = condition.GetText();
  DataCache::IEntityDa *e = entity;
  DataCache::IAttributeDa *a = e->FindAttribute(condition.GetAttributeName());
  if (!a) {
    MissingAttribute(c, u"Unable to generate query for entity ", e, condition.GetAttributeName(), u"'");
    Refuse();
  }
  // Never returns, because Refuse throws.
  const auto unanalyzable = [&] {
    c.log.Error(kSource, __LINE__) << u"Unable to analyze extended query '" << text
                                   << u"' correctly! It wasn't added successful!";
    Refuse();
  };
  DataCache::IQueryConditionDa *s = condition.GetNextSegment();
  // A condition with only one segment is not a path and is refused.
  if (!s) unanalyzable();
  for (;;) {
    if (!IsReference(a)) {
      c.log.Error(kSource, __LINE__) << u"Extended query '" << text << u"' contains attribute in path which is no relation!";
      Refuse();
    }
    DataCache::IEntityDa *r = Target(a);
    DataCache::IAttributeDa *n = r ? r->FindAttribute(s->GetAttributeName()) : nullptr;
    if (!n) {
      MissingAttribute(c, u"Error in extended path! Unable to generate query for ", r, s->GetAttributeName(), u"'");
      Refuse();
    }
    // When a scalar reference is followed by the target's id, the condition is placed on the
    // reference itself and no join is needed. The id must be the last segment.
    if (a->IsScalar() && !IsReference(n) && n->BaseName().Compare(u"id") == 0) {
      if (s->GetNextSegment()) {
        MissingAttribute(c, u"Primary key id query isn't the last one! Unable to generate query for ", r, text, u"'");
        Refuse();
      }
      FillSelValueExt(c, e, a, n, *s, out);  // on the reference itself: no join
      return;
    }
    // A hop whose target is its own entity adds no join. Classic mode joins by the attribute name
    // in path direction; otherwise AddRelationJoin chooses the relation name and direction.
    if (r != e) {
      if (c.cache.GetParameters().classicModeJoins) {
        AddJoin(joins, c.cache.GetAid(e), c.cache.GetAid(r), ToUtf8(a->GetName()).c_str(), ods::JTDEFAULT);
      } else {
        AddRelationJoin(joins, c.cache.GetAid(e), c.cache.GetAid(r), a, ods::JTDEFAULT);
      }
    }
    // The first non-reference attribute ends the path. If it is the last segment, it is evaluated
    // on r by the segment's own text. If more segments follow, the build is refused.
    if (!IsReference(n)) {
      if (!s->GetNextSegment()) {
        AddSimpleConditionExt(c, r, *s, out);
        return;
      }
      MissingAttribute(c, u"First no relation attribute isn't the last one! Unable to generate query for ", r, text,
                       u"'");
      Refuse();
    }
    // Advance one hop, and keep the invariant by refusing when no segment is left.
    a = n;
    e = r;
    s = s->GetNextSegment();
    if (!s) unanalyzable();
  }
}

// The wildcards of the host in one pass: no character the translation
// wrote is read again.
std::u16string TranslateWildcards(const std::u16string &text, char16_t single, char16_t any) {
  std::u16string out = text;
  // With host wildcards '*' for one character and '?' for any run, "a*b?" becomes "a?b*". A chain
  // of replace calls would turn the new '?' back into '*'.
  for (char16_t &ch : out) {
    if (ch == single) {
      ch = u'?';
    } else if (ch == any) {
      ch = u'*';
    }
  }
  return out;
}

}  // namespace

// A linear scan removes duplicates by both aids and the name, where two null names count as equal.
// The join type is not compared, so a repeat with another type is dropped.
void AddJoin(ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid, const char *refName, ods::JoinType type) {
  for (CORBA::ULong i = 0; i < joins.length(); ++i) {
    const ods::JoinDef &j = joins[i];
    const bool sameName = (!j.refName.in() && !refName) ||
                          (j.refName.in() && refName && std::strcmp(j.refName.in(), refName) == 0);
    if (LongLongValue(j.fromAID) == fromAid && LongLongValue(j.toAID) == toAid && sameName) return;
  }
  const CORBA::ULong at = joins.length();
  joins.length(at + 1);
  joins[at].fromAID = LongLong(fromAid);
  joins[at].toAID = LongLong(toAid);
  // A null name stays null instead of being copied.
  joins[at].refName = refName ? CORBA::string_dup(refName) : static_cast<char *>(nullptr);
  joins[at].joiningType = type;
}

// The case-insensitive opcodes are chosen only for string values that are not case-sensitive, and
// ordering comparisons never use them. LIKE and NOT LIKE on non-string values become EQ and NEQ,
// since a pattern needs text.
ods::SelOpcode MapSelOpcode(DataCache::IQueryConditionDa &condition) {
  const bool text = condition.GetValue().Type() == DataCache::eStringDa;
  const bool cased = condition.IsCaseSensitive();
  switch (condition.GetOperator()) {
    case DataCache::eQueryEqualDa: return text && !cased ? ods::CI_EQ : ods::EQ;
    case DataCache::eQueryNotEqualDa: return text && !cased ? ods::CI_NEQ : ods::NEQ;
    case DataCache::eQueryLessDa: return ods::LT;
    case DataCache::eQueryLessEqualDa: return ods::LTE;
    case DataCache::eQueryGreaterDa: return ods::GT;
    case DataCache::eQueryGreaterEqualDa: return ods::GTE;
    case DataCache::eQueryLikeDa: return !text ? ods::EQ : cased ? ods::LIKE : ods::CI_LIKE;
    case DataCache::eQueryNotLikeDa: return !text ? ods::NEQ : cased ? ods::NOTLIKE : ods::CI_NOTLIKE;
    default: {
      const std::string reason = std::string("Unknown SelOpcode! Unable to create Query structure! (") + kSource + ":" +
                                 std::to_string(__LINE__) + ")";
      // Unlike the other refusals, this throws an ODS AoException whose reason carries kSource and
      // the line.
      throw ods::AoException(ods::AO_QUERY_TYPE_INVALID, ods::ERROR, 0, reason.c_str());
    }
  }
}

// Translates wildcards only for a pattern opcode on non-empty string values with no enumeration,
// and only when the host's pair differs from '?' and '*'. The translated strings are written back
// into the condition's own container before conversion, so the condition changes.
bool FillConditionValue(DataCache::IQueryConditionDa &condition, DataCache::IEnumerationDa *enumeration,
                        const ods::ApplAttr *attribute, ods::SelOpcode &oper, ods::TS_Value &value,
                        QueryBuildContext &context) {
  oper = MapSelOpcode(condition);
  DataCache::ToValueContainerDa &values = condition.GetValue();
  const bool pattern = oper == ods::LIKE || oper == ods::CI_LIKE || oper == ods::NOTLIKE || oper == ods::CI_NOTLIKE;
  const char16_t single = condition.GetSingleWildcard(), any = condition.GetAnyWildcard();
  if (pattern && !(single == u'?' && any == u'*') && !enumeration && values.Type() == DataCache::eStringDa &&
      values.Count() > 0) {
    std::vector<StringBase> translated;
    for (int i = 0; i < values.Count(); ++i) {
      const StringBase s = values.GetString(i);
      // A null string is treated as empty.
      const std::u16string t = TranslateWildcards(std::u16string(s.CStr() ? s.CStr() : u"", s.Length()), single, any);
      translated.emplace_back(t.c_str());
    }
    values.Assign(int(translated.size()), translated.data());
  }
  return ContainerToTsValue(values, enumeration, attribute, value, context.log, context.cache.GetParameters());
}

// Walks elements 1 to n. An element whose fetch throws, or a condition that is null, is logged as
// a Warning and skipped. Element kinds outside 0 to 5 are skipped silently.
bool BuildQueryExtConditions(QueryBuildContext &context, DataCache::IEntityDa *entity, DataCache::IQueryStructureDa &query,
                             ods::QueryStructureExt &out) {
  bool extended = false;
  const int32_t n = query.GetCount();
  for (int32_t i = 1; i <= n; ++i) {
    int32_t kind = -1;
    DataCache::IQueryConditionDa *condition = nullptr;
    try {
      condition = query.GetElement(i, kind);
    } catch (...) {
      context.log.Warning(kSource, __LINE__) << u"Query contains invalid element!";
      continue;
    }
    if (kind == DataCache::eQueryConditionDa) {
      if (!condition) {
        context.log.Warning(kSource, __LINE__) << u"Query contains invalid element!";
        continue;
      }
      // The slot is appended first and then filled in place, by whichever path builder applies.
      const CORBA::ULong at = out.condSeq.length();
      out.condSeq.length(at + 1);
      ods::SelItem &item = out.condSeq[at];
      if (condition->IsExtended()) {
        extended = true;
        AddPathConditionExt(context, entity, *condition, item, out.joinSeq);
      } else {
        AddSimpleConditionExt(context, entity, *condition, item);
      }
    } else if (kind >= DataCache::eQueryAndDa && kind <= DataCache::eQueryCloseDa) {
      // Indexed by kind - 1, following the host numbering 1 AND to 5 CLOSE.
      static const ods::SelOperator kOperators[] = {ods::AND, ods::OR, ods::NOT, ods::OPEN, ods::CLOSE};
      const CORBA::ULong at = out.condSeq.length();
      out.condSeq.length(at + 1);
      out.condSeq[at]._cxx_operator(kOperators[kind - 1]);
    }
  }
  return extended;
}

namespace {

// False when the classic structure cannot express the condition.
bool AddFilterCondition(QueryBuildContext &c, DataCache::IEntityDa *entity, DataCache::IQueryConditionDa &condition,
                        ods::SelValue &out) {
  // The text is split at ".". One token is a plain attribute. Two tokens, a scalar reference
  // followed by its target's id, are expressed on the reference, with the value typed by the id
  // and no enumeration. A multi-valued reference, a third token, or any other second attribute
  // returns false. A second token on a non-reference refuses instead.
  const StringBase text = condition.GetText();
  Tokenizer tokens(std::u16string(text.CStr() ? text.CStr() : u"", text.Length()));
  const std::u16string *first = tokens.NextToken(u".", u".");
  if (!first) {
    c.log.Error(kSource, __LINE__) << u"Unable to extract attribute name from '" << text << u"'!";
    Refuse();
  }
  const StringBase t1(first->c_str());
  DataCache::IAttributeDa *a = entity->FindAttribute(t1);
  if (!a) {
    MissingAttribute(c, u"Unable to generate query for ", entity, t1, u"'!");
    Refuse();
  }
  DataCache::IEnumerationDa *enumeration = a->GetEnumeration();
  DataCache::IAttributeDa *valueAttribute = a;
  if (const std::u16string *second = tokens.NextToken(u".", u".")) {
    const StringBase t2(second->c_str());
    if (!IsReference(a)) {
      ILogOut line = c.log.Error(kSource, __LINE__) << u"Unable to generate extended query for attribute '" << text << u"'! ";
      if (line.Line()) TraceAttributeOrNull(*line.Line(), a);
      line << u" is no relation!";
      Refuse();
    }
    if (!a->IsScalar()) return false;
    DataCache::IEntityDa *r = Target(a);
    DataCache::IAttributeDa *b = r ? r->FindAttribute(t2) : nullptr;
    if (!b) {
      MissingAttribute(c, u"Unable to generate query for ", r, t2, u"'!");
      Refuse();
    }
    // The comparison is by pointer against the target's base-name lookup of "id".
    if (tokens.NextToken(u".", u".") || b != r->FindAttributeByBaseName(StringBase(u"id"))) return false;
    enumeration = nullptr;
  }
  out.attr.attr.aid = LongLong(c.cache.GetAid(entity));
  out.attr.attr.aaName = CORBA::string_dup(ToUtf8(a->GetName()).c_str());
  out.attr.unitId = LongLong(0);
  out.attr.values.u.shortVal(0);
  out.attr.values.flag = 15;
  // The conversion result is ignored, so once the attribute checks pass this path always returns
  // true.
  FillConditionValue(condition, enumeration, c.cache.GetServerAttribute(valueAttribute), out.oper, out.value, c);
  return true;
}

// The first pass only records whether any OR or NOT is present. In the second pass, appended
// counts the operators written since the last condition or parenthesis, so a dropped condition
// takes them with it, and keep=false suppresses the AND or OR that would follow. For "A AND B AND
// C" with B dropped, the result is conditions A and C and no operators.
void BuildFilterConditions(QueryBuildContext &c, DataCache::IEntityDa *entity, DataCache::IQueryStructureDa &query,
                           ods::SelValueSequence &conditions, ods::SelOperatorSequence &operators) {
  const int32_t n = query.GetCount();
  // Leaving a condition out keeps a superset only in a pure conjunction.
  bool orOrNot = false;
  for (int32_t i = 1; i <= n; ++i) {
    int32_t kind = -1;
    try {
      query.GetElement(i, kind);
    } catch (...) {
      continue;
    }
    // Elements whose fetch throws are ignored here and warned about in the second pass.
    orOrNot = orOrNot || kind == DataCache::eQueryOrDa || kind == DataCache::eQueryNotDa;
  }
  bool keep = true;
  CORBA::ULong appended = 0;
  const auto appendOperator = [&](ods::SelOperator op) {
    const CORBA::ULong at = operators.length();
    operators.length(at + 1);
    operators[at] = op;
  };
  for (int32_t i = 1; i <= n; ++i) {
    int32_t kind = -1;
    DataCache::IQueryConditionDa *condition = nullptr;
    try {
      condition = query.GetElement(i, kind);
    } catch (...) {
      c.log.Warning(kSource, __LINE__) << u"Query contains invalid element!";
      continue;
    }
    switch (kind) {
      case DataCache::eQueryConditionDa: {
        if (!condition) {
          c.log.Warning(kSource, __LINE__) << u"Query contains invalid element!";
          break;
        }
        const CORBA::ULong at = conditions.length();
        conditions.length(at + 1);
        if (AddFilterCondition(c, entity, *condition, conditions[at])) {
          keep = true;
        } else {
          if (orOrNot) {
            c.log.Error(kSource, __LINE__)
                << u"The condition '" << condition->GetText()
                << u"' cannot be sent without extended query, and leaving it out of a query with OR or NOT would "
                   u"change the query's result!";
            Refuse();
          }
          c.log.Warning(kSource, __LINE__)
              << u"Because extended query is not activated for the session a part of the query '"
              << condition->GetText() << u"' is emulated on client side and will slow down the query!";
          // Removes the slot reserved for this condition, along with the operators that led to it.
          conditions.length(at);
          operators.length(operators.length() - appended);
          keep = false;
        }
        // Reset after every condition, whether it was kept or dropped.
        appended = 0;
        break;
      }
      case DataCache::eQueryAndDa:
      case DataCache::eQueryOrDa:
        if (keep) {
          appendOperator(kind == DataCache::eQueryAndDa ? ods::AND : ods::OR);
          ++appended;
        }
        break;
      case DataCache::eQueryNotDa:
        appendOperator(ods::NOT);
        keep = true;
        ++appended;
        break;
      case DataCache::eQueryOpenDa:
      case DataCache::eQueryCloseDa:
        appendOperator(kind == DataCache::eQueryOpenDa ? ods::OPEN : ods::CLOSE);
        keep = true;
        appended = 0;
        break;
      default:
        keep = true;
        appended = 0;
        break;
    }
  }
}

}  // namespace

// The relation instance is zeroed and the name emptied. Only cErrCodeDa exceptions get this extra
// Error line before being rethrown; others, such as the AoException from MapSelOpcode, pass
// through unlogged.
void BuildQueryStructure(QueryBuildContext &context, DataCache::IEntityDa *entity, DataCache::IQueryStructureDa &query,
                         ods::QueryStructure &out) {
  out.relInst.aid = LongLong(0);
  out.relInst.iid = LongLong(0);
  out.relName = CORBA::string_dup("");
  try {
    BuildFilterConditions(context, entity, query, out.condSeq, out.operSeq);
  } catch (const DataCache::cErrCodeDa &) {
    context.log.Error(kSource, __LINE__) << u"An error occured while creating Zelt5 query structure!";
    throw;
  }
}

}  // namespace Zelt5
