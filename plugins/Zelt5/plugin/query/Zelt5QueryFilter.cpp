// plugins/Zelt5/plugin/query/Zelt5QueryFilter.cpp - the host's query structure as ODS query conditions.
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"

#include <string>
#include <utility>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace Zelt5 {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

namespace {

constexpr const char *kExtSource = "Zelt5QueryConditions";
constexpr const char *kClassicSource = "Zelt5QueryFilter";
// Each path logs under its own source tag: this one for conditions built into the extended
// structure (BuildQueryExtConditions), the next one for the classic structure
// (BuildQueryStructure).
constexpr int16_t kValidFlags = 15;

// An empty string comes back when CStr() is null; otherwise exactly Length() characters are
// copied.
std::u16string U(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// Splits the 64-bit value into two 32-bit halves, each reinterpreted as signed: 0x100000005 gives
// high 1, low 5, and 0xFFFFFFFF gives high 0, low -1.
ods::T_LONGLONG FilterToLongLong(uint64_t value) {
  ods::T_LONGLONG out;
  out.high = CORBA::Long(int32_t(uint32_t(value >> 32)));
  out.low = CORBA::Long(int32_t(uint32_t(value)));
  return out;
}

ILogOut &WithEntity(ILogOut &out, DataCache::IEntityDa *entity) { return TraceOrNull(out, entity); }

// Each caller logs its own message before calling this, so the host always receives the same
// filter-syntax error code whatever went wrong.
[[noreturn]] void FilterSyntaxError() { throw DataCache::eFilterSyntaxErrorDa; }

// The attribute named exactly as the host wrote it, or a different case of it.
DataCache::IAttributeDa *AttributeNamed(DataCache::IEntityDa *entity, const StringBase &name) {
  // A null entity yields null, which every caller reports as a missing attribute.
  return entity ? entity->FindAttribute(name) : nullptr;
}

DataCache::IEntityDa *TargetOf(DataCache::IAttributeDa *attribute) {
  int32_t unused = 0;
  // The out value from GetTargetEntity is not needed here and is discarded.
  return attribute->GetTargetEntity(unused);
}

bool IsReference(DataCache::IAttributeDa *attribute) { return attribute->GetValueType() == DataCache::eInstanceDa; }

// Opcode, wildcard translation and value of one condition.
void FillConditionValue(QueryFilterContext &context, DataCache::IQueryConditionDa &condition,
                        DataCache::IEnumerationDa *enumeration, DataCache::IAttributeDa *valueAttribute,
                        ods::SelOpcode &oper, ods::TS_Value &value, const char *source) {
  // The opcode is computed first because the wildcard rewrite below applies only to the four
  // pattern opcodes.
  oper = MapSelOpcode(condition);
  DataCache::ToValueContainerDa &buffer = condition.GetValue();
  const bool pattern = oper == ods::LIKE || oper == ods::CI_LIKE || oper == ods::NOTLIKE || oper == ods::CI_NOTLIKE;
  const char16_t single = condition.GetSingleWildcard();
  const char16_t any = condition.GetAnyWildcard();
  // Strings are rewritten only for a pattern opcode with non-default wildcards, no enumeration and
  // string values. The rewrite happens in place in the condition's own value buffer. For example,
  // single '_' and any '%' turn "ab%_" into "ab*?".
  if (pattern && !(single == u'?' && any == u'*') && !enumeration && buffer.Type() == DataCache::eStringDa &&
      buffer.Count() > 0) {
    for (int i = 0; i < buffer.Count(); ++i) {
      auto *text = static_cast<StringBase *>(buffer.At(i));
      *text = StringBase(TranslateWildcards(U(*text), single, any).c_str());
    }
  }
  // The converter is a callback in the context; without it no condition can be expressed, so the
  // whole build stops.
  if (!context.convert) {
    context.log.Error(source, __LINE__) << u"No value conversion is available for the condition '"
                                        << condition.GetText() << u"'!";
    throw DataCache::eNotImplementedDa;
  }
  // The server-side attribute description is passed to the converter only when a value attribute
  // is known.
  const ods::ApplAttr *description = valueAttribute ? context.cache.GetServerAttribute(valueAttribute) : nullptr;
  if (!context.convert(buffer, enumeration, description, value, context.log, context.cache.GetParameters())) {
    // An unconverted value would ask the server something else than the host did.
    context.log.Error(source, __LINE__) << u"Unable to convert the value of the condition '" << condition.GetText()
                                        << u"'!";
    throw DataCache::eWrongAttributeTypeDa;
  }
}

void FillSelValueExt(QueryFilterContext &context, DataCache::IEntityDa *entity, DataCache::IAttributeDa *nameAttribute,
                     DataCache::IAttributeDa *valueAttribute, DataCache::IQueryConditionDa &condition,
                     ods::SelItem &out) {
  // nameAttribute names the attribute on entity that the server filters on, while valueAttribute
  // decides the value's enumeration and type. The two differ only for the id shortcut in
  // AddPathConditionExt.
  ods::SelValueExt value;
  value.attr.attr.aid = FilterToLongLong(context.cache.GetAid(entity));
  value.attr.attr.aaName = CORBA::string_dup(ToUtf8(nameAttribute->GetName()).c_str());
  value.attr.unitId = FilterToLongLong(0);
  // A placeholder only; FillConditionValue overwrites oper through its reference parameter.
  value.oper = ods::EQ;
  FillConditionValue(context, condition, valueAttribute->GetEnumeration(), valueAttribute, value.oper, value.value,
                     kExtSource);
  out.value(value);
}

void AddSimpleConditionExt(QueryFilterContext &context, DataCache::IEntityDa *entity,
                           DataCache::IQueryConditionDa &condition, ods::SelItem &out) {
  // For a non-extended condition the whole text is the attribute name on entity.
  StringBase name = condition.GetText();
  DataCache::IAttributeDa *attribute = AttributeNamed(entity, name);
  if (!attribute) {
    ILogOut line = context.log.Error(kExtSource, __LINE__);
    WithEntity(line << u"Unable to generate query for entity ", entity)
        << u" which does not have the attribute " << name;
    FilterSyntaxError();
  }
  FillSelValueExt(context, entity, attribute, attribute, condition, out);
}

[[noreturn]] void UnanalyzedPath(QueryFilterContext &context, DataCache::IQueryConditionDa &condition) {
  context.log.Error(kExtSource, __LINE__) << u"Unable to analyze extended query '" << condition.GetText()
                                          << u"' correctly! It wasn't added successful!";
  FilterSyntaxError();
}

void AddPathConditionExt(QueryFilterContext &context, DataCache::IEntityDa *entity,
                         DataCache::IQueryConditionDa &condition, ods::SelItem &out, ods::JoinDefSequence &joins) {
  // Walks the path segment by segment. Each attribute before the last must be a reference. Its
  // target entity must hold the next segment's attribute, and a join from the current entity to
  // that target is added. For "test.name", "test" is resolved on entity and "name" on its target,
  // one join is added, and the condition goes on the target's "name".
  DataCache::IEntityDa *current = entity;
  StringBase firstName = condition.GetAttributeName();
  DataCache::IAttributeDa *attribute = AttributeNamed(current, firstName);
  if (!attribute) {
    ILogOut line = context.log.Error(kExtSource, __LINE__);
    WithEntity(line << u"Unable to generate query for entity ", current)
        << u" which does not have the attribute '" << firstName << u"'";
    FilterSyntaxError();
  }
  DataCache::IQueryConditionDa *segment = condition.GetNextSegment();
  // A path condition without a second segment cannot be resolved, so it is rejected.
  if (!segment) UnanalyzedPath(context, condition);
  for (;;) {
    if (!IsReference(attribute)) {
      context.log.Error(kExtSource, __LINE__) << u"Extended query '" << condition.GetText()
                                              << u"' contains attribute in path which is no relation!";
      FilterSyntaxError();
    }
    DataCache::IEntityDa *related = TargetOf(attribute);
    StringBase segmentName = segment->GetAttributeName();
    DataCache::IAttributeDa *next = AttributeNamed(related, segmentName);
    if (!next) {
      ILogOut line = context.log.Error(kExtSource, __LINE__);
      WithEntity(line << u"Error in extended path! Unable to generate query for ", related)
          << u" which does not have the attribute '" << segmentName << u"'";
      FilterSyntaxError();
    }
    // The primary key of a related instance is the reference's own value.
    if (attribute->IsScalar() && !IsReference(next) && U(next->GetBaseName()) == u"id") {
      if (segment->GetNextSegment()) {
        ILogOut line = context.log.Error(kExtSource, __LINE__);
        WithEntity(line << u"Primary key id query isn't the last one! Unable to generate query for ", related)
            << u" which does not have the attribute '" << condition.GetText() << u"'";
        FilterSyntaxError();
      }
      FillSelValueExt(context, current, attribute, next, *segment, out);
      return;
    }
    // A reference back to the same entity needs no join.
    if (related != current) {
      const uint64_t from = context.cache.GetAid(current);
      const uint64_t to = context.cache.GetAid(related);
      // The classicModeJoins parameter chooses between a join keyed by the attribute's own name
      // and one built from the relation and its inverse.
      if (context.cache.GetParameters().classicModeJoins) {
        AddJoin(joins, from, to, ToUtf8(attribute->GetName()).c_str(), ods::JTDEFAULT);
      } else {
        AddRelationJoin(joins, from, to, *attribute, ods::JTDEFAULT);
      }
    }
    if (!IsReference(next)) {
      if (!segment->GetNextSegment()) {
        // Resolves the attribute again on the related entity, this time by the segment's text.
        AddSimpleConditionExt(context, related, *segment, out);
        return;
      }
      ILogOut line = context.log.Error(kExtSource, __LINE__);
      WithEntity(line << u"First no relation attribute isn't the last one! Unable to generate query for ", related)
          << u" which does not have the attribute '" << condition.GetText() << u"'";
      FilterSyntaxError();
    }
    // next is a reference, so it becomes the attribute to follow. A path that ends on a reference
    // runs out of segments and is rejected below.
    attribute = next;
    current = related;
    segment = segment->GetNextSegment();
    if (!segment) UnanalyzedPath(context, condition);
  }
}

bool AddConditionExt(QueryFilterContext &context, DataCache::IEntityDa *entity, DataCache::IQueryConditionDa &condition,
                     ods::SelItem &out, ods::JoinDefSequence &joins) {
  // The return value tells the caller whether this condition needed a path, and possibly joins.
  const bool extended = condition.IsExtended();
  if (extended) {
    AddPathConditionExt(context, entity, condition, out, joins);
  } else {
    AddSimpleConditionExt(context, entity, condition, out);
  }
  return extended;
}

template <class Sequence>
auto &FilterAppendItem(Sequence &sequence) {
  const CORBA::ULong n = sequence.length();
  sequence.length(n + 1);
  return sequence[n];
}

// Fetches element index; false (after the Warning) when the host cannot.
bool FetchElement(ILog &log, const char *source, DataCache::IQueryStructureDa &query, int32_t index,
                  DataCache::IQueryConditionDa *&condition, int32_t &kind) {
  try {
    // kind is preset so that an element the host leaves unclassified falls into the callers'
    // default handling.
    kind = -1;
    condition = query.GetElement(index, kind);
    return true;
  } catch (const DataCache::cErrCodeDa &) {
  } catch (const DataCache::ToIntMsgDa &) {
  }
  // Both host error types are swallowed; callers skip the element after this warning.
  log.Warning(source, __LINE__) << u"Query contains invalid element!";
  return false;
}

// false when the condition is valid but the classic structure cannot hold it.
bool AddFilterCondition(QueryFilterContext &context, DataCache::IEntityDa *entity,
                        DataCache::IQueryConditionDa &condition, ods::SelValue &out) {
  const std::u16string text = U(condition.GetText());
  // Splits on '.' into at most three tokens. "test.id" gives two tokens; anything longer than
  // three segments is cut at three, which is enough to reject it below.
  std::u16string tokens[3];
  size_t count = 0;
  Tokenizer split(text);
  while (count < 3) {
    const std::u16string *token = split.NextToken(u".", u".");
    if (!token) break;
    tokens[count++] = *token;
  }
  if (count == 0) {
    context.log.Error(kClassicSource, __LINE__) << u"Unable to extract attribute name from '" << text << u"'!";
    FilterSyntaxError();
  }
  DataCache::IAttributeDa *attribute = AttributeNamed(entity, StringBase(tokens[0].c_str()));
  if (!attribute) {
    ILogOut line = context.log.Error(kClassicSource, __LINE__);
    WithEntity(line << u"Unable to generate query for ", entity)
        << u" which does not have the attribute '" << tokens[0] << u"'!";
    FilterSyntaxError();
  }
  DataCache::IEnumerationDa *enumeration = attribute->GetEnumeration();
  // A dotted condition fits the classic structure only as a scalar reference followed by exactly
  // the target's base "id" attribute. Any other valid path returns false so the caller can emulate
  // it on the client side.
  if (count > 1) {
    if (!IsReference(attribute)) {
      ILogOut line = context.log.Error(kClassicSource, __LINE__);
      TraceAttributeOrNull(line << u"Unable to generate extended query for attribute '" << text << u"'! ", attribute)
          << u" is no relation!";
      FilterSyntaxError();
    }
    if (!attribute->IsScalar()) return false;
    DataCache::IEntityDa *related = TargetOf(attribute);
    DataCache::IAttributeDa *target = AttributeNamed(related, StringBase(tokens[1].c_str()));
    if (!target) {
      ILogOut line = context.log.Error(kClassicSource, __LINE__);
      WithEntity(line << u"Unable to generate query for ", related)
          << u" which does not have the attribute '" << tokens[1] << u"'!";
      FilterSyntaxError();
    }
    // The target must be the very object returned for the base "id" attribute, not just an
    // attribute with that name.
    if (count > 2 || target != related->LookupBaseAttribute(StringBase(u"id"))) return false;
    // In the id case the value is an instance id, so the reference attribute's enumeration must
    // not be applied.
    enumeration = nullptr;
  }
  // In the id case attribute is still the reference itself, so the server compares the reference's
  // value directly.
  out.attr.attr.aid = FilterToLongLong(context.cache.GetAid(entity));
  out.attr.attr.aaName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
  out.attr.unitId = FilterToLongLong(0);
  // The attribute's value union is set to a short 0, marked with the fixed flag value above.
  out.attr.values.u.shortVal(0);
  out.attr.values.flag = kValidFlags;
  FillConditionValue(context, condition, enumeration, attribute, out.oper, out.value, kClassicSource);
  return true;
}

// Whether the structure holds OR or NOT: then a condition left to the
// client side would change the answer instead of widening it.
bool HoldsOrOrNot(DataCache::IQueryStructureDa &query) {
  const int32_t n = query.GetCount();
  // Elements are numbered from 1; elements that fail to load are ignored here as in the builders.
  for (int32_t i = 1; i <= n; ++i) {
    try {
      int32_t kind = -1;
      query.GetElement(i, kind);
      if (kind == DataCache::eQueryOrDa || kind == DataCache::eQueryNotDa) return true;
    } catch (const DataCache::cErrCodeDa &) {
    } catch (const DataCache::ToIntMsgDa &) {
    }
  }
  return false;
}

void BuildFilterConditions(QueryFilterContext &context, DataCache::IEntityDa *entity,
                           DataCache::IQueryStructureDa &query, ods::SelValueSequence &conditions,
                           ods::SelOperatorSequence &operators) {
  // Without OR or NOT, dropping a condition only widens the server's result, which client-side
  // filtering can then narrow again. With either present, dropping a condition would be wrong, so
  // it becomes an error.
  const bool widenOnly = !HoldsOrOrNot(query);
  // keep says whether AND/OR operators are still written; it turns false after a dropped condition
  // so the operator that joined it is not written either. appended counts the operators written
  // since the last condition or bracket.
  bool keep = true;
  CORBA::ULong appended = 0;  // operators since the last condition or bracket
  const int32_t n = query.GetCount();
  for (int32_t i = 1; i <= n; ++i) {
    DataCache::IQueryConditionDa *condition = nullptr;
    int32_t kind = -1;
    if (!FetchElement(context.log, kClassicSource, query, i, condition, kind)) continue;
    switch (kind) {
      case DataCache::eQueryConditionDa: {
        if (!condition) {
          context.log.Warning(kClassicSource, __LINE__) << u"Query contains invalid element!";
          break;
        }
        ods::SelValue &value = FilterAppendItem(conditions);
        if (AddFilterCondition(context, entity, *condition, value)) {
          keep = true;
        } else {
          if (!widenOnly) {
            context.log.Error(kClassicSource, __LINE__)
                << u"Because extended query is not activated for the session the condition '" << condition->GetText()
                << u"' can not be emulated on client side: the query contains OR or NOT!";
            FilterSyntaxError();
          }
          context.log.Warning(kClassicSource, __LINE__)
              << u"Because extended query is not activated for the session a part of the query '"
              << condition->GetText() << u"' is emulated on client side and will slow down the query!";
          // Removes this condition's slot and the operators written just before it. For "B AND A"
          // with B not expressible, nothing is written for B and the AND is skipped, leaving only
          // A and no operators.
          conditions.length(conditions.length() - 1);
          operators.length(operators.length() - appended);
          keep = false;
        }
        appended = 0;
        break;
      }
      case DataCache::eQueryAndDa:
      case DataCache::eQueryOrDa:
        if (keep) {
          // AND and OR are written only while keep is true.
          FilterAppendItem(operators) = kind == DataCache::eQueryAndDa ? ods::AND : ods::OR;
          ++appended;
        }
        break;
      case DataCache::eQueryNotDa:
        // NOT is always written and turns keep back on, because it belongs to the next condition.
        FilterAppendItem(operators) = ods::NOT;
        keep = true;
        ++appended;
        break;
      case DataCache::eQueryOpenDa:
      case DataCache::eQueryCloseDa:
        // Brackets are always kept. Resetting appended ensures that a later dropped condition
        // never removes a bracket.
        FilterAppendItem(operators) = kind == DataCache::eQueryOpenDa ? ods::OPEN : ods::CLOSE;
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

// The single wildcard is checked first, so if it equals the any wildcard it becomes '?'.
// Characters that are already '?' or '*' pass through unchanged.
std::u16string TranslateWildcards(const std::u16string &pattern, char16_t single, char16_t any) {
  std::u16string out;
  out.reserve(pattern.size());
  for (char16_t c : pattern) {
    if (c == single) {
      out += u'?';
    } else if (c == any) {
      out += u'*';
    } else {
      out += c;
    }
  }
  return out;
}

// Case-insensitive opcodes are chosen only for string values that are not case-sensitive. LIKE and
// NOT LIKE on non-string values fall back to EQ and NEQ, and ordering comparisons have no
// case-insensitive variant.
ods::SelOpcode MapSelOpcode(DataCache::IQueryConditionDa &condition) {
  const bool text = condition.GetValue().Type() == DataCache::eStringDa;
  const bool exact = condition.IsCaseSensitive();
  switch (condition.GetOperator()) {
    case DataCache::eQueryEqualDa:
      return text && !exact ? ods::CI_EQ : ods::EQ;
    case DataCache::eQueryNotEqualDa:
      return text && !exact ? ods::CI_NEQ : ods::NEQ;
    case DataCache::eQueryLessDa:
      return ods::LT;
    case DataCache::eQueryLessEqualDa:
      return ods::LTE;
    case DataCache::eQueryGreaterDa:
      return ods::GT;
    case DataCache::eQueryGreaterEqualDa:
      return ods::GTE;
    case DataCache::eQueryLikeDa:
      return !text ? ods::EQ : exact ? ods::LIKE : ods::CI_LIKE;
    case DataCache::eQueryNotLikeDa:
      return !text ? ods::NEQ : exact ? ods::NOTLIKE : ods::CI_NOTLIKE;
    default: {
      std::string reason = std::string("Unknown SelOpcode! Unable to create Query structure! (") + kExtSource + ", " +
                           std::to_string(__LINE__) + ")";
      // An unknown host operator surfaces as an ODS query-type error rather than a host error
      // code.
      throw ods::AoException(ods::AO_QUERY_TYPE_INVALID, ods::ERROR, 0, reason.c_str());
    }
  }
}

void AddJoin(ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid, const char *refName,
             ods::JoinType joiningType) {
  // An identical join (same from and to AIDs, and both names null or equal) is not added twice.
  // Direction counts: joins 3→7 and 7→3 are distinct.
  for (CORBA::ULong i = 0; i < joins.length(); ++i) {
    const ods::JoinDef &join = joins[i];
    if (LongLongValue(join.fromAID) != fromAid || LongLongValue(join.toAID) != toAid) continue;
    const char *name = join.refName.in();
    if ((!name && !refName) || (name && refName && std::string(name) == refName)) return;
  }
  ods::JoinDef &join = FilterAppendItem(joins);
  join.fromAID = FilterToLongLong(fromAid);
  join.toAID = FilterToLongLong(toAid);
  // A null reference name is stored as null rather than as an empty string.
  join.refName = refName ? CORBA::string_dup(refName) : static_cast<char *>(nullptr);
  join.joiningType = joiningType;
}

void AddRelationJoin(ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid, DataCache::IAttributeDa &reference,
                     ods::JoinType joiningType) {
  // Only reference attributes describe a relation; anything else is reported as a wrong attribute
  // type.
  if (!IsReference(&reference)) {
    DataCache::ToIntMsgDa status;
    status.Set(kExtSource, __LINE__, DataCache::eWrongAttributeTypeDa)
        << u"Attribute '" << reference.GetRelationName() << u"' is no relation!";
    throw status;
  }
  DataCache::IAttributeDa *inverse = reference.GetInverse();
  // For a non-scalar reference with a scalar inverse, the join is written from the inverse side
  // with the AIDs swapped. Joining from 3 to 7 over such a reference yields a JoinDef from 7 to 3
  // named after the inverse relation.
  if (!reference.IsScalar() && inverse && inverse->IsScalar()) {
    AddJoin(joins, toAid, fromAid, ToUtf8(inverse->GetRelationName()).c_str(), joiningType);
  } else {
    AddJoin(joins, fromAid, toAid, ToUtf8(reference.GetRelationName()).c_str(), joiningType);
  }
}

bool BuildQueryExtConditions(QueryFilterContext &context, DataCache::IEntityDa *entity,
                             DataCache::IQueryStructureDa &query, ods::QueryStructureExt &out) {
  // Becomes true as soon as any condition used a path.
  bool extended = false;
  const int32_t n = query.GetCount();
  for (int32_t i = 1; i <= n; ++i) {
    DataCache::IQueryConditionDa *condition = nullptr;
    int32_t kind = -1;
    if (!FetchElement(context.log, kExtSource, query, i, condition, kind)) continue;
    if (kind == DataCache::eQueryConditionDa) {
      if (!condition) {
        context.log.Warning(kExtSource, __LINE__) << u"Query contains invalid element!";
        continue;
      }
      ods::SelItem &item = FilterAppendItem(out.condSeq);
      extended |= AddConditionExt(context, entity, *condition, item, out.joinSeq);
    } else if (kind >= DataCache::eQueryAndDa && kind <= DataCache::eQueryCloseDa) {
      static const ods::SelOperator kOperators[] = {ods::AND, ods::OR, ods::NOT, ods::OPEN, ods::CLOSE};
      // Sets the operator branch of the new SelItem union.
      FilterAppendItem(out.condSeq)._cxx_operator(kOperators[kind - DataCache::eQueryAndDa]);
    }
  }
  return extended;
}

void BuildQueryStructure(QueryFilterContext &context, DataCache::IEntityDa *entity,
                         DataCache::IQueryStructureDa &query, ods::QueryStructure &out) {
  // The classic structure is built with no related instance: AID and IID are 0 and the relation
  // name is empty.
  out.relInst.aid = FilterToLongLong(0);
  out.relInst.iid = FilterToLongLong(0);
  out.relName = CORBA::string_dup("");
  try {
    BuildFilterConditions(context, entity, query, out.condSeq, out.operSeq);
  } catch (const DataCache::cErrCodeDa &) {
    context.log.Error(kClassicSource, __LINE__) << u"An error occured while creating Zelt5 query structure!";
    throw;
  }
}

}  // namespace Zelt5
