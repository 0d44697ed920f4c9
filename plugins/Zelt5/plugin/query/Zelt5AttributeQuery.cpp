// plugins/Zelt5/plugin/query/Zelt5AttributeQuery.cpp - column texts, column reducers and the attribute query.
#include "plugins/Zelt5/plugin/query/Zelt5AttributeQuery.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"
#include "plugins/Zelt5/plugin/query/internal/QueryCommon.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"

namespace Zelt5 {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;
using namespace query_internal;

namespace {

// The source name written with every log line and status of this file.
constexpr const char *kAttributeQuerySource = "Zelt5QueryExt";
// The prefix that marks result columns to skip. The literal in MergeMinMax must match it, or the
// merged MAX column would be read as data.
constexpr const char16_t *kNotUsed = u"__qor_not_used__";

// The index of each name is its aggregate number: 0 NONE, 3 MIN, 4 MAX, 5 AVG, 9 POINT. Select
// casts that number straight to ods::AggrFunc, so the order must follow that enum. AggregateText
// accepts only 1 to 9.
const char16_t *const kAggregateNames[] = {u"NONE", u"COUNT", u"DCOUNT", u"MIN", u"MAX",
                                           u"AVG",  u"STDDEV", u"SUM",   u"DISTINCT", u"POINT"};
// A keyword's number is its index plus one, which leaves 0 for a plain column.
const char16_t *const kKeywords[] = {u"GROUPBY", u"ORDERBY", u"ORDERBYDESCENDING", u"OUTERJOIN"};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }

// The text between the first "(" and the final code unit, blanks trimmed.
std::u16string Inner(const std::u16string &text, size_t open) {
  // The final code unit is taken to be the ")" that BracketForm checked. For "AVG( x )" with open
  // 3, first moves from 4 to 5 and last from 7 to 6, which gives "x".
  size_t first = open + 1, last = text.size() - 1;
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The position of the first "(" of a bracket form, or npos.
size_t BracketForm(const std::u16string &text) {
  // The text must be at least two units long and end in ")". For example "MAX(x)" gives 3, while
  // "x" and "f(x) y" give npos.
  if (text.size() < 2 || text.back() != u')') return std::u16string::npos;
  return text.find(u'(');
}

// --- reducers ---

bool RowValid(const qor::kelp::Vector<uint16_t> &flags, int row) {
  // Rows beyond the flag vector count as valid, so an empty flag vector marks every row valid; a
  // flag of 0 marks a row invalid.
  return uint32_t(row) >= flags.Size() || flags[uint32_t(row)] != 0;
}

// Strict ordering of the value type: strings without regard to case, NaN
// after every number (a set of floats stays well ordered), instances by address.
template <class T>
struct Before {
  // NaN is never before anything, and every number is before NaN. Two NaNs therefore compare
  // equivalent, and a set keeps only one of them.
  bool operator()(const T &a, const T &b) const {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(a)) return false;
      if (std::isnan(b)) return true;
      return a < b;
    } else if constexpr (std::is_pointer_v<T>) {
      return std::less<T>()(a, b);
    } else {
      return a < b;
    }
  }
};

// Reducers reorder or shrink the rows, which would misalign the old flags. Empty flags read as all
// valid through RowValid.
void EmptyFlags(DataCache::ToQueryResultColumnDa &column) { column.Flags().Resize(0); }

// Collects distinct valid values in Before order until maximum are held. It writes them over the
// start of the buffer and truncates the rest. Values 3,1,3,NaN,2 with maximum 10 give 1,2,3,NaN.
// With maximum 2, scanning stops after 3 and 1, which gives 1,3.
template <class T>
void Distinct(int32_t maximum, DataCache::ToQueryResultColumnDa &column) {
  DataCache::ToValueContainerDa &values = column.Values();
  std::set<T, Before<T>> seen;
  const int n = values.Count();
  T *data = static_cast<T *>(values.Data());
  for (int row = 0; row < n && int64_t(seen.size()) < int64_t(maximum); ++row) {
    if (RowValid(column.Flags(), row)) seen.insert(data[row]);
  }
  int written = 0;
  for (const T &value : seen) data[written++] = value;
  EmptyFlags(column);
  values.Truncate(written);
}

template <class T>
void MinMax(DataCache::ToQueryResultColumnDa &column) {
  DataCache::ToValueContainerDa &values = column.Values();
  const int n = values.Count();
  const T *data = static_cast<const T *>(values.Data());
  bool taken = false;
  T range[2] = {};
  for (int row = 0; row < n; ++row) {
    if (!RowValid(column.Flags(), row)) continue;
    const T &value = data[row];
    if (!(value == value)) continue;
    if (!taken) {
      range[0] = range[1] = value;
      taken = true;
    } else if (value < range[0]) {
      range[0] = value;
    } else if (range[1] < value) {
      range[1] = value;
    }
  }
  EmptyFlags(column);
  if (taken) values.Assign(2, range);
  else values.Truncate(0);
}

// Calls work<T> with the C++ type of a host value type; false for types without one.
template <class Work>
bool ByValueType(DataCache::cValTypDa type, bool withInstances, Work &&work) {
  // The default-constructed sample only carries the type into the generic lambda. Instances are
  // offered only when withInstances is set: DistinctValues orders them by address, while
  // MinMaxValues leaves them out.
  switch (type) {
    case DataCache::eU8Da: work(uint8_t()); return true;
    case DataCache::eI16Da: work(int16_t()); return true;
    case DataCache::eI32Da: work(int32_t()); return true;
    case DataCache::eI64Da: work(int64_t()); return true;
    case DataCache::eF32Da: work(float()); return true;
    case DataCache::eF64Da: work(double()); return true;
    case DataCache::eTimeDa: work(Zelt5::Timestamp()); return true;
    case DataCache::eStringDa: work(StringBase()); return true;
    case DataCache::eInstanceDa:
      if (!withInstances) return false;
      work(static_cast<DataCache::IPluginInstanceDa *>(nullptr));
      return true;
    case DataCache::eU64Da: work(uint64_t()); return true;
    case DataCache::eU32Da: work(uint32_t()); return true;
    case DataCache::eU16Da: work(uint16_t()); return true;
    case DataCache::eI8Da: work(int8_t()); return true;
    default: return false;
  }
}

template <class Sequence>
void AppendItems(Sequence &target, const Sequence &source) {
  // The target is grown once to n + m, then the source items are copied behind its old items.
  const CORBA::ULong n = target.length(), m = source.length();
  target.length(n + m);
  for (CORBA::ULong i = 0; i < m; ++i) target[n + i] = source[i];
}

// Booleans are joined through their octets into a new sequence: the server's
// may hold any octet, which neither a copy nor a resize may read as a bool.
ods::S_BOOLEAN JoinedBooleans(const ods::S_BOOLEAN &first, const ods::S_BOOLEAN &second) {
  const CORBA::ULong n = first.length(), m = second.length();
  ods::S_BOOLEAN joined(n + m);
  joined.length(n + m);
  for (CORBA::ULong i = 0; i < n; ++i) joined[i] = BooleanOctet(first[i]);
  for (CORBA::ULong i = 0; i < m; ++i) joined[n + i] = BooleanOctet(second[i]);
  return joined;
}

void AppendBooleans(ods::S_BOOLEAN &target, const ods::S_BOOLEAN &source) {
  target = JoinedBooleans(target, source);
}

// Each inner sequence is rebuilt through JoinedBooleans with an empty second part, so every octet
// passes through BooleanOctet.
void AppendBooleans(ods::SS_BOOLEAN &target, const ods::SS_BOOLEAN &source) {
  const CORBA::ULong n = target.length(), m = source.length();
  const ods::S_BOOLEAN none;
  ods::SS_BOOLEAN joined(n + m);
  joined.length(n + m);
  for (CORBA::ULong i = 0; i < n; ++i) joined[i] = JoinedBooleans(target[i], none);
  for (CORBA::ULong i = 0; i < m; ++i) joined[n + i] = JoinedBooleans(source[i], none);
  target = joined;
}

// --- the attribute query ---

std::u16string Text16(const StringBase &s) { return Text(s); }

// The whole text, NUL code units included.
StringBase Whole(const std::u16string &text) { return StringBase(text.data(), uint32_t(text.size())); }

// Runs one host query: it builds a QueryStructureExt from the host columns and sends it as a
// single getInstancesExt request. It then routes each result column back to the host columns
// through targets_ and finally reduces the distinct and min/max columns and turns ids into
// instances or keys. query_, added_, targets_ and minMaxNames_ build up during Run, so each object
// serves exactly one Run.
class AttributeQuery {
 public:
  AttributeQuery(ILog &log, PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                 DataCache::IQueryStructureDa *host, const QueryConversions &conversions)
      : log_(log), parameters_(parameters), cache_(cache), entity_(entity), host_(host), conversions_(conversions) {}

  // The steps run in order: selection, host filter and default order, the empty check, the
  // automatic groupBy, the request, distribution and post-processing. Post-processing waits until
  // every element has been read, because any element may fill a target.
  void Run(QueryInstances &factory, uint32_t skip, uint32_t count, uint32_t columnCount,
           DataCache::ToQueryResultColumnDa *columns[]) {
    // An entity the model does not know (or none) ends here with 22, before any column is read.
    cache_.GetAid(entity_);
    for (uint32_t i = 0; i < columnCount; ++i) {
      if (columns[i]) AddColumn(*columns[i]);
    }
    ApplyHostFilter();
    // All columns being null, not served or otherwise unselected ends here with eWrongInputDa.
    if (query_.anuSeq.length() == 0) {
      log_.Error(kAttributeQuerySource, __LINE__) << u"No attributes to be retrieved. AnuSeq is empty!";
      throw DataCache::eWrongInputDa;
    }
    // Grouping by every selected attribute lets the server fold the rows that a join repeats for
    // one id.
    if (parameters_.autoGroupByForSpecialAttributes && idColumn_ && query_.groupBy.length() == 0 &&
        query_.joinSeq.length() != 0) {
      log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"     Add all attributes of anuSeq to groupBy to avoid duplicates of ids.";
      query_.groupBy.length(query_.anuSeq.length());
      for (CORBA::ULong i = 0; i < query_.anuSeq.length(); ++i) query_.groupBy[i] = query_.anuSeq[i].attr;
    }
    // The server is asked for skip + count rows; CopyToColumn drops the first skip rows locally.
    const int32_t howMany = HowManyRows(skip, count);
    TraceRequest(howMany);
    ods::ResultSetExtSequence_var result = cache_.GetApplElemAccess()->getInstancesExt(query_, howMany);
    if (result->length() == 0) {
      log_.Error(kAttributeQuerySource, __LINE__) << u"Received no result at getInstancesExt call!";
      throw DataCache::eInterfaceDataErrorDa;
    }
    // Only the first result set's elements are read.
    ods::ElemResultSetExtSequence &elements = result[0].firstElems;
    if (elements.length() == 0) {
      log_.Warning(kAttributeQuerySource, __LINE__) << u"firstElems does not contain elements!";
      // Returning here skips post-processing, so the host columns stay as they were.
      return;
    }
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u" Process " << unsigned(elements.length()) << u" result tables";
    for (CORBA::ULong e = 0; e < elements.length(); ++e) ReadElement(elements[e], skip);
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"  Do necessary post processing on Result columns";
    for (uint32_t i = 0; i < columnCount; ++i) {
      if (columns[i]) PostProcess(factory, count, *columns[i]);
    }
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"  Leaving GetAttributeValues";
  }

 private:
  // For entity "Test" and attribute "x" the key is "Test===>x". It is shared by every aggregate of
  // x, and ReadElement rebuilds it from a result name once the aggregate has been stripped.
  static StringBase Key(DataCache::IAttributeDa *attribute) {
    DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
    return Whole(Text16(owner->Name()) + u"===>" + Text16(attribute->Name()));
  }
  // For AVG the key is "Test===>AVG(x)". added_ uses it so that each attribute and aggregate pair
  // is selected only once.
  static StringBase ResultKey(DataCache::IAttributeDa *attribute, uint32_t aggregate) {
    DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
    return Whole(Text16(owner->Name()) + u"===>" + Text16(AggregateText(attribute->Name(), aggregate)));
  }

  // The aid is the owner entity's, so an attribute reached through a join is selected on its own
  // element. The unit id is always 0.
  void Select(DataCache::IAttributeDa *attribute, ods::AggrFunc aggregate) {
    ods::SelAIDNameUnitId &item = AppendItem(query_.anuSeq);
    item.attr.aid = ToLongLong(cache_.GetAid(attribute->GetOwnerEntity()));
    item.attr.aaName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
    item.unitId = ToLongLong(0);
    item.aggregate = aggregate;
  }

  void AddGroupBy(DataCache::IAttributeDa *attribute) {
    const uint64_t aid = cache_.GetAid(attribute->GetOwnerEntity());
    const std::string name = ToUtf8(attribute->GetName());
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"  Add '" << static_cast<long long>(aid) << u"." << FromUtf8(name.c_str())
                                     << u"' to groupBy.";
    ods::AIDName &item = AppendItem(query_.groupBy);
    item.aid = ToLongLong(aid);
    item.aaName = CORBA::string_dup(name.c_str());
  }

  void AddOrderBy(DataCache::IAttributeDa *attribute, bool ascending) {
    const uint64_t aid = cache_.GetAid(attribute->GetOwnerEntity());
    const std::string name = ToUtf8(attribute->GetName());
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"  Add '" << static_cast<long long>(aid) << u"." << FromUtf8(name.c_str())
                                     << u"' to orderby.";
    ods::SelOrder &item = AppendItem(query_.orderBy);
    item.attr.aid = ToLongLong(aid);
    item.attr.aaName = CORBA::string_dup(name.c_str());
    item.ascending = ascending;
  }

  // A step that is not a reference ends the query with status 23, naming the attribute. Outer-join
  // columns ask for JTOUTER.
  void AddJoin(DataCache::IAttributeDa *attribute, bool outer) {
    if (attribute->GetValueType() != DataCache::eInstanceDa) {
      DataCache::ToIntMsgDa status;
      status.Set(kAttributeQuerySource, __LINE__, DataCache::eWrongAttributeTypeDa)
          << u"Path contains non relation attribute " << attribute->Name();
      throw status;
    }
    int32_t unused = 0;
    AddRelationJoin(query_.joinSeq, cache_.GetAid(attribute->GetOwnerEntity()),
                    cache_.GetAid(attribute->GetTargetEntity(unused)), *attribute, outer ? ods::JTOUTER : ods::JTDEFAULT);
  }

  // The refusal is logged with its status trace and then thrown as status eNotImplementedDa.
  [[noreturn]] void Refuse(unsigned line, const std::u16string &message) {
    DataCache::ToIntMsgDa status;
    status.Set(kAttributeQuerySource, int(line), DataCache::eNotImplementedDa) << message.c_str();
    ILogOut out = log_.Error(kAttributeQuerySource, line);
    TraceStatus(out, status);
    throw status;
  }

  // The attribute a column's name selects, joins added on the way; null
  // when the name does not resolve.
  DataCache::IAttributeDa *Resolve(const StringBase &name, bool outer) {
    // A name without a dot is looked up on the queried entity itself, and a relation attribute
    // there is refused.
    const std::u16string text = Text16(name);
    if (text.find(u'.') == std::u16string::npos) {
      DataCache::IAttributeDa *attribute = entity_->ResolveAttribute(name);
      if (attribute && attribute->GetValueType() == DataCache::eInstanceDa) {
        Refuse(__LINE__, u"GetAttributeByQuery is not implemented for relation attributes!");
      }
      return attribute;
    }
    DcPluginLib::ToAttributePath path(entity_, name);
    // An invalid path is first checked for a non-reference step, which throws; otherwise null
    // leads the caller to refuse the path as unresolved.
    if (!path.IsValid()) {
      RefuseNonReferenceStep(text, outer);
      return nullptr;
    }
    const uint32_t length = path.Length();
    // step counts from 1, so `step + 1 == length` holds when the current attribute is the
    // next-to-last one.
    for (uint32_t step = 1; path.Next(); ++step) {
      DataCache::IAttributeDa *attribute = path.CurrentAttribute();
      if (!attribute) return nullptr;
      if (attribute->GetValueType() != DataCache::eInstanceDa) return attribute;
      if (step + 1 == length) {
        DcPluginLib::ToAttributePath last(path);
        last.Next();
        DataCache::IAttributeDa *next = last.CurrentAttribute();
        // For "unit.id" the scalar relation unit already holds the target's id, so the relation
        // itself is returned and no join is added.
        if (next && Text16(next->BaseName()) == u"id" && attribute->IsScalar()) {
          log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"   Attribute " << name
                                           << u" relates to primary key and also stored in the joined table";
          return attribute;
        }
      }
      // Every other reference step adds a join. A path whose steps are all references ends with
      // null and is refused.
      AddJoin(attribute, outer);
    }
    return nullptr;
  }

  // A path that does not resolve because a step before the last is no
  // reference: the join refuses that step, as for any path through it.
  void RefuseNonReferenceStep(const std::u16string &text, bool outer) {
    // Walks each dotted segment before the last one. A segment that does not resolve, or a null
    // target, ends the walk quietly, and the caller then refuses the path as unresolved.
    DataCache::IEntityDa *entity = entity_;
    size_t start = 0;
    for (size_t dot = text.find(u'.'); entity && dot != std::u16string::npos; dot = text.find(u'.', start)) {
      DataCache::IAttributeDa *step = entity->ResolveAttribute(Whole(text.substr(start, dot - start)));
      if (!step) return;
      // AddJoin throws for a non-reference step, so this is where the refusal happens.
      if (step->GetValueType() != DataCache::eInstanceDa) AddJoin(step, outer);
      int32_t unused = 0;
      entity = step->GetTargetEntity(unused);
      start = dot + 1;
    }
  }

  void AddColumn(DataCache::ToQueryResultColumnDa &column) {
    const uint32_t kind = column.Aggregate();
    // Instance and key columns both read the id attribute. The id is selected only once, but every
    // such column gets its own target.
    if (kind == kColumnInstances || kind == kColumnKeys) {
      idColumn_ = true;
      DataCache::IAttributeDa *id = entity_ ? entity_->FindAttributeByBaseName(StringBase(u"id")) : nullptr;
      if (!id) {
        ILogOut out = log_.Error(kAttributeQuerySource, __LINE__);
        TraceOrNull(out, entity_) << u" has no id attribute";
        throw DataCache::eModelContradictionDa;
      }
      if (added_.insert(ResultKey(id, ods::NONE)).second) {
        TraceAttributeOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u" Add id ", id) << u" to query";
        Select(id, ods::NONE);
      }
      targets_.emplace(Key(id), Target{&column, ods::NONE});
      return;
    }
    // A column that is not served gets no target, so its contents stay untouched.
    if (kind == kColumnNotServed) return;
    StringBase name;
    uint32_t keyword = kColumnPlain, aggregate = ods::NONE;
    ParseColumnPath(column.AttributePath(), name, keyword, aggregate);
    DataCache::IAttributeDa *attribute = Resolve(name, keyword == kColumnOuterJoin);
    if (!attribute) Refuse(__LINE__, u"Attribute path '" + Text16(name) + u"' can not be resolved!");
    // MIN and MAX are selected each time without going through added_. The name is stored so that
    // MergeMinMax can join the two result columns.
    if (kind == kColumnMinMax) {
      TraceAttributeOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u" Add ", attribute)
          << u" as min and max aggregate type.";
      Select(attribute, ods::MIN);
      Select(attribute, ods::MAX);
      minMaxNames_.push_back(ToUtf8(attribute->GetName()));
    } else if (added_.insert(ResultKey(attribute, aggregate)).second) {
      TraceAttributeOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u" Add ", attribute)
          << u" as with aggregate type " << aggregate << u".";
      Select(attribute, ods::AggrFunc(aggregate));
      if (keyword == kColumnGroupBy) AddGroupBy(attribute);
      else if (keyword == kColumnOrderBy) AddOrderBy(attribute, true);
      else if (keyword == kColumnOrderByDescending) AddOrderBy(attribute, false);
    }
    // A min/max target carries NONE because the merged result column comes back under the plain
    // attribute name.
    targets_.emplace(Key(attribute), Target{&column, kind == kColumnMinMax ? uint32_t(ods::NONE) : aggregate});
    // Grouping makes the server return each value once; DistinctValues later caps the result at
    // count.
    if (kind == kColumnDistinct) {
      TraceAttributeOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u" Add ", attribute) << u" to groupBy to do a distinct call.";
      AddGroupBy(attribute);
    }
  }

  // Conditions are built only when the host gave a structure, but the default order is always
  // applied.
  void ApplyHostFilter() {
    if (host_) {
      QueryFilterContext context{log_, cache_, conversions_.toServerValue};
      BuildQueryExtConditions(context, entity_, *host_, query_);
    }
    DefaultOrder(cache_, entity_, query_.orderBy);
  }

  void TraceRequest(int32_t howMany) {
    ILogOut line = log_.Info(kAttributeQuerySource, __LINE__, 2u);
    // A null line means the level is switched off, and then the costly trace of the structure is
    // skipped.
    if (!line.Line()) return;
    *line.Line() << u"     {\"getInstancesExt\":{\"aoq\":";
    TraceQueryStructureExt(*line.Line(), query_) << u",\"how_many\":" << int(howMany) << u"}}";
  }

  static const char *Name(const ods::NameValueSeqUnitId &column) {
    return column.valName.in() ? column.valName.in() : "";
  }

  // Columns "MIN(x)" holding 1,2 and "MAX(x)" holding 5,6 turn the first into "x" holding 1,2,5,6.
  // The second is renamed with the skip prefix. MinMax later reduces x to 1,6. Names are compared
  // as exact UTF-8 bytes.
  void MergeMinMax(ods::NameValueSeqUnitIdSequence &columns) {
    if (minMaxNames_.empty()) return;
    log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"    Going to merge MIN and MAX column to merged result columns.";
    for (const std::string &name : minMaxNames_) {
      ods::NameValueSeqUnitId *min = nullptr, *max = nullptr;
      for (CORBA::ULong c = 0; c < columns.length(); ++c) {
        if (!min && Name(columns[c]) == "MIN(" + name + ")") min = &columns[c];
        if (!max && Name(columns[c]) == "MAX(" + name + ")") max = &columns[c];
      }
      // The two columns are taken in order only when there are exactly two and neither name
      // matched.
      if (!min && !max && columns.length() == 2) {
        min = &columns[0];
        max = &columns[1];
      }
      // When the value types differ, AppendValueSeq returns false and both columns are left as
      // they were.
      if (!min || !max || !AppendValueSeq(min->value, max->value)) continue;
      log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"      Rename " << Quoted(min->valName.in()) << u" and "
                                       << Quoted(max->valName.in()) << u" to process min max";
      min->valName = CORBA::string_dup(name.c_str());
      max->valName = CORBA::string_dup(("__qor_not_used__" + name).c_str());
    }
  }

  static StringBase Quoted(const char *utf8) {
    if (!utf8) return StringBase(u"NULL");
    return StringBase((u"\"" + Text16(FromUtf8(utf8)) + u"\"").c_str());
  }

  void ReadElement(ods::ElemResultSetExt &element, uint32_t skip) {
    // An aid the cache does not map gives a null entity. Its name then reads "NULL", so no key
    // matches and each column is warned about and ignored.
    DataCache::IEntityDa *entity = cache_.GetEntityForAid(uint64_t(Ll(element.aid)));
    ods::NameValueSeqUnitIdSequence &columns = element.values;
    if (columns.length() == 0) {
      log_.Error(kAttributeQuerySource, __LINE__) << u"The result NameValueSeqUnitIdSequence contains no results!";
      return;
    }
    MergeMinMax(columns);
    TraceOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"  Received " << unsigned(columns.length())
                                                 << u" NameValueSeqUnitId for ",
                entity);
    const std::u16string entityName = entity ? Text16(entity->Name()) : std::u16string(u"NULL");
    for (CORBA::ULong c = 0; c < columns.length(); ++c) {
      const StringBase name = FromUtf8(Name(columns[c]));
      const std::u16string text = Text16(name);
      // rfind at position 0 is a prefix test, which skips the renamed MAX column of a min/max
      // pair.
      if (text.rfind(kNotUsed, 0) == 0) continue;
      TraceOrNull(log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"   Process ", entity) << u" '" << name << u"'";
      DataCache::ToValueContainerDa values, flags;
      if (!TsValueSeqToContainer(columns[c].value, values, flags, log_)) {
        log_.Warning(kAttributeQuerySource, __LINE__) << u"Server results for attribute '" << entityName.c_str() << u"." << name
                                        << u"' could not be filled to Container!";
        continue;
      }
      // An empty result leaves its target columns untouched.
      if (values.Count() == 0) continue;
      StringBase stripped;
      uint32_t aggregate = 0;
      // "AVG(x)" gives x and 5; a name without an aggregate gives the name itself and 0.
      ParseAggregate(name, stripped, aggregate);
      const StringBase key = Whole(entityName + u"===>" + Text16(stripped));
      auto [first, last] = targets_.equal_range(key);
      if (first == last) {
        log_.Warning(kAttributeQuerySource, __LINE__) << u"No target column found for '" << entityName.c_str() << u"." << name
                                        << u"' and is ignored!";
        continue;
      }
      // Two aggregates of one attribute share the key; a result column
      // named by its aggregate goes to the columns that asked for that
      // aggregate, so AVG(x) never lands in the column of STDDEV(x). A
      // name without a matching column goes to every column of the key.
      bool matching = false;
      for (auto it = first; it != last && !matching; ++it) matching = it->second.aggregate == aggregate;
      for (auto it = first; it != last; ++it) {
        if (matching && it->second.aggregate != aggregate) continue;
        DataCache::ToQueryResultColumnDa &target = *it->second.column;
        // The earlier data is logged and then replaced, not appended to.
        if (target.Values().Count() > 0) {
          log_.Error(kAttributeQuerySource, __LINE__) << u"ToQueryResultColumnDa('" << target.AttributePath()
                                        << u"') already contains data and is overwritten by '" << entityName.c_str()
                                        << u"." << name << u"'";
        }
        log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"     Copy content to target column";
        CopyToColumn(skip, values, flags, target);
      }
    }
  }

  // Replaces the target's values with the rows from skip on, and its flags with the flags from
  // skip on. With skip 2, five values and five flags, rows 2 to 4 and three flags are kept.
  void CopyToColumn(uint32_t skip, const DataCache::ToValueContainerDa &values,
                    const DataCache::ToValueContainerDa &flags, DataCache::ToQueryResultColumnDa &target) {
    EmptyFlags(target);
    if (skip == 0) {
      target.Values() = values;
    } else {
      // A skip equal to the count is allowed and leaves an empty column.
      if (skip > uint32_t(values.Count())) throw DataCache::eIllegalPositionDa;
      values.GetRange(int(skip), values.Count(), target.Values());
    }
    // When there are no flags beyond skip, the target's flags stay empty and every row reads as
    // valid.
    if (uint32_t(flags.Count()) <= skip) return;
    // Flags of any other type are dropped, which also leaves every row valid.
    if (flags.Type() != DataCache::eI16Da) {
      log_.Warning(kAttributeQuerySource, __LINE__) << u"Flags are not of type DataCache::eI16Da and are ignored!";
      return;
    }
    const auto *raw = static_cast<const int16_t *>(flags.Data());
    target.Flags().Resize(uint32_t(flags.Count()) - skip);
    for (uint32_t i = skip; i < uint32_t(flags.Count()); ++i) target.Flags()[i - skip] = uint16_t(raw[i]);
  }

  // The ids of an instance or key column; an empty column stays empty.
  std::vector<int64_t> Ids(DataCache::ToQueryResultColumnDa &column) {
    DataCache::ToValueContainerDa &values = column.Values();
    std::vector<int64_t> ids;
    if (values.Count() == 0) return ids;
    // Ids of any other type end the query with code 23.
    if (values.Type() != DataCache::eI64Da && values.Type() != DataCache::eI32Da) {
      log_.Error(kAttributeQuerySource, __LINE__) << u"Id is not of type I32 or I64!";
      throw DataCache::eWrongAttributeTypeDa;
    }
    for (int i = 0; i < values.Count(); ++i) ids.push_back(values.GetLongLong(i));
    return ids;
  }

  void PostProcess(QueryInstances &factory, uint32_t count, DataCache::ToQueryResultColumnDa &column) {
    switch (column.Aggregate()) {
      case kColumnDistinct:
        log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"    Going to distinct result values";
        // The cap is count alone, not skip + count.
        DistinctValues(int32_t(count), column);
        break;
      case kColumnInstances: {
        log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"    Generate instance objects from returned ids";
        std::vector<DataCache::IPluginInstanceDa *> instances;
        for (int64_t id : Ids(column)) {
          DataCache::IPluginInstanceDa *instance = factory.GetOrCreate(entity_, id);
          // An id without an instance is logged and dropped, so the column may end up shorter than
          // its list of ids.
          if (instance) instances.push_back(instance);
          else log_.Error(kAttributeQuerySource, __LINE__) << u"Unable to convert " << static_cast<long long>(id) << u" to Instance!";
        }
        column.Values().Clear();
        EmptyFlags(column);
        if (!instances.empty()) {
          // A non-zero write code leaves as a bare code through Check.
          Check(column.WriteValues(0, int32_t(instances.size()), DataCache::eInstanceDa, instances.data()));
        }
        break;
      }
      case kColumnMinMax:
        log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"    Going to min/max result values";
        MinMaxValues(column);
        break;
      case kColumnKeys: {
        log_.Info(kAttributeQuerySource, __LINE__, 2u) << u"    Generate keys from returned ids";
        std::vector<StringBase> keys;
        for (int64_t id : Ids(column)) {
          keys.emplace_back();
          // The high 32 bits of the id are the first KeyInfo part and the low 32 bits the second.
          // For example, 8589934597 splits into 2 and 5.
          KeyInfo::Format(KeyInfo(int32_t(uint32_t(uint64_t(id) >> 32)), uint32_t(uint64_t(id)), entity_->GetName()),
                          keys.back());
        }
        column.Values().Clear();
        EmptyFlags(column);
        if (!keys.empty()) Check(column.WriteValues(0, int32_t(keys.size()), DataCache::eStringDa, keys.data()));
        break;
      }
      default:
        break;
    }
  }

  static void Check(int32_t code) {
    if (code != 0) throw DataCache::cErrCodeDa(code);
  }

  // The low half is widened as unsigned so that it cannot sign-extend over the high half. High 0
  // with low -1 gives 4294967295, not -1.
  static int64_t Ll(const ods::T_LONGLONG &v) {
    return int64_t((uint64_t(uint32_t(v.high)) << 32) | uint32_t(v.low));
  }

  ILog &log_;
  PluginParameters &parameters_;
  ModelCache &cache_;
  DataCache::IEntityDa *entity_;
  DataCache::IQueryStructureDa *host_;
  const QueryConversions &conversions_;
  ods::QueryStructureExt query_;
  std::set<StringBase> added_;                                       // case-insensitive
  struct Target {
    DataCache::ToQueryResultColumnDa *column;
    uint32_t aggregate;  // the one its text asks for; 0 for ids and minimum/maximum
  };
  std::multimap<StringBase, Target> targets_;  // case-insensitive
  // The UTF-8 names of the min/max attributes in selection order, which MergeMinMax looks up in
  // the results.
  std::vector<std::string> minMaxNames_;
  // Set by any instance or key column; it allows the automatic groupBy in Run.
  bool idColumn_ = false;
};

}  // namespace

// The prefix must match a table name exactly. "AVG( x )" gives x and 5, "NONE(x)" gives x and 0,
// and "FOO(x)" is kept whole with NONE.
void ParseAggregate(const StringBase &text, StringBase &name, uint32_t &aggregate) {
  aggregate = ods::NONE;
  name = text;
  const std::u16string whole = Text(text);
  const size_t open = BracketForm(whole);
  if (open == std::u16string::npos) return;
  const std::u16string prefix = whole.substr(0, open);
  for (uint32_t i = 0; i < std::size(kAggregateNames); ++i) {
    if (prefix == kAggregateNames[i]) {
      aggregate = i;
      name = Whole(Inner(whole, open));
      return;
    }
  }
}

// "GROUPBY(AVG( x ))" gives keyword 1, aggregate 5 and name x. When the prefix is not a keyword
// the whole text is parsed as an aggregate, so "MAX(x)" stays a plain column with aggregate 4.
void ParseColumnPath(const StringBase &text, StringBase &name, uint32_t &keyword, uint32_t &aggregate) {
  keyword = kColumnPlain;
  name = text;
  const std::u16string whole = Text(text);
  const size_t open = BracketForm(whole);
  if (open == std::u16string::npos) return;
  const std::u16string prefix = whole.substr(0, open);
  for (uint32_t i = 0; i < std::size(kKeywords); ++i) {
    if (prefix == kKeywords[i]) {
      keyword = i + 1;
      const StringBase inner = Whole(Inner(whole, open));
      ParseAggregate(inner, name, aggregate);
      return;
    }
  }
  ParseAggregate(text, name, aggregate);
}

StringBase AggregateText(const StringBase &name, const uint32_t &aggregate) {
  // NONE and numbers past the table return the name unchanged, so AggregateText(x, 0) is just x.
  if (aggregate < 1 || aggregate > 9) return name;
  return Whole(std::u16string(kAggregateNames[aggregate]) + u"(" + Text(name) + u")");
}

// Returns 1, leaving the column unchanged, for a value type without a C++ type. A limit of 0 or
// below empties the column.
int32_t DistinctValues(const int32_t &maximum, DataCache::ToQueryResultColumnDa &column) {
  const int32_t limit = maximum;
  const bool known = ByValueType(column.Values().Type(), true, [&](auto sample) {
    using T = decltype(sample);
    if (limit <= 0) {
      EmptyFlags(column);
      column.Values().Truncate(0);
      return;
    }
    Distinct<T>(limit, column);
  });
  return known ? 0 : 1;
}

// Instance columns are not reduced and also give 1.
int32_t MinMaxValues(DataCache::ToQueryResultColumnDa &column) {
  const bool known = ByValueType(column.Values().Type(), false, [&](auto sample) { MinMax<decltype(sample)>(column); });
  return known ? 0 : 1;
}

bool AppendValueSeq(ods::TS_ValueSeq &target, const ods::TS_ValueSeq &source) {
  const ods::DataType type = target.u._d();
  // Sequences of different types are not joined, and false leaves the target unchanged.
  if (type != source.u._d()) return false;
  ods::TS_UnionSeq &t = target.u;
  const ods::TS_UnionSeq &s = source.u;
  switch (type) {
    case ods::DT_STRING: AppendItems(t.stringVal(), s.stringVal()); break;
    case ods::DT_SHORT: AppendItems(t.shortVal(), s.shortVal()); break;
    case ods::DT_FLOAT: AppendItems(t.floatVal(), s.floatVal()); break;
    case ods::DT_BOOLEAN: AppendBooleans(t.booleanVal(), s.booleanVal()); break;
    case ods::DT_BYTE: AppendItems(t.byteVal(), s.byteVal()); break;
    case ods::DT_LONG: AppendItems(t.longVal(), s.longVal()); break;
    case ods::DT_ENUM: AppendItems(t.enumVal(), s.enumVal()); break;
    case ods::DT_DOUBLE: AppendItems(t.doubleVal(), s.doubleVal()); break;
    case ods::DT_LONGLONG: AppendItems(t.longlongVal(), s.longlongVal()); break;
    case ods::DT_DATE: AppendItems(t.dateVal(), s.dateVal()); break;
    case ods::DT_BYTESTR: AppendItems(t.bytestrVal(), s.bytestrVal()); break;
    case ods::DT_COMPLEX: AppendItems(t.complexVal(), s.complexVal()); break;
    case ods::DT_DCOMPLEX: AppendItems(t.dcomplexVal(), s.dcomplexVal()); break;
    case ods::DS_STRING: AppendItems(t.stringSeq(), s.stringSeq()); break;
    case ods::DS_SHORT: AppendItems(t.shortSeq(), s.shortSeq()); break;
    case ods::DS_FLOAT: AppendItems(t.floatSeq(), s.floatSeq()); break;
    case ods::DS_BOOLEAN: AppendBooleans(t.booleanSeq(), s.booleanSeq()); break;
    case ods::DS_BYTE: AppendItems(t.byteSeq(), s.byteSeq()); break;
    case ods::DS_BYTESTR: AppendItems(t.bytestrSeq(), s.bytestrSeq()); break;
    case ods::DS_LONG: AppendItems(t.longSeq(), s.longSeq()); break;
    case ods::DS_ENUM: AppendItems(t.enumSeq(), s.enumSeq()); break;
    case ods::DS_DOUBLE: AppendItems(t.doubleSeq(), s.doubleSeq()); break;
    case ods::DS_LONGLONG: AppendItems(t.longlongSeq(), s.longlongSeq()); break;
    case ods::DS_COMPLEX: AppendItems(t.complexSeq(), s.complexSeq()); break;
    case ods::DS_DCOMPLEX: AppendItems(t.dcomplexSeq(), s.dcomplexSeq()); break;
    case ods::DS_DATE: AppendItems(t.dateSeq(), s.dateSeq()); break;
    case ods::DT_EXTERNALREFERENCE: AppendItems(t.extRefVal(), s.extRefVal()); break;
    case ods::DS_EXTERNALREFERENCE: AppendItems(t.extRefSeq(), s.extRefSeq()); break;
    default: return false;
  }
  // The flags are appended as well, so values and flags grow by the same count.
  AppendItems(target.flag, source.flag);
  return true;
}

// For example, skip 10 and count 20 ask for 30 rows. Skip 2147483000 with count 1000 would give
// 2147484000, which is capped at 2147483647.
int32_t HowManyRows(uint32_t skip, uint32_t count) {
  const uint64_t rows = uint64_t(skip) + uint64_t(count);
  return rows > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(rows);
}

void GetAttributeValuesByQueryExt(ILog &log, PluginParameters &parameters, ModelCache &cache,
                                  DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *hostStructure,
                                  const QueryConversions &conversions, QueryInstances &factory, const uint32_t &skip,
                                  const uint32_t &count, uint32_t columnCount,
                                  DataCache::ToQueryResultColumnDa *columns[]) {
  AttributeQuery query(log, parameters, cache, entity, hostStructure, conversions);
  // A null column array is read as zero columns.
  query.Run(factory, skip, count, columns ? columnCount : 0, columns);
}

}  // namespace Zelt5
