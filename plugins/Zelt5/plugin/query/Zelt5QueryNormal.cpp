// plugins/Zelt5/plugin/query/Zelt5QueryNormal.cpp - the normal query: a QueryStructure sent to getInstances.
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"
#include "plugins/Zelt5/plugin/query/internal/QueryCommon.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"

namespace Zelt5 {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;
using namespace query_internal;

namespace {

// Source tag passed with every log line of this file and to the shared helpers IdAttribute,
// ServerIdOf and ReadRows.
constexpr const char *kQueryNormalSource = "Zelt5Query";

// One classic QueryStructure per query object. The Add*Condition calls append to its condSeq
// straight away. SelectAllAttributes fills the selection, which GetInstances turns into anuSeq.
// The host's own conditions are added only when the query is sent, by ApplyHostFilter, after the
// conditions added here.
class Query final : public IQuery {
 public:
  // relInst {0, 0} and relName "" are the classic form's way of saying the query runs without a
  // related instance.
  Query(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
        DataCache::IQueryStructureDa *structure, const QueryConversions &conversions, ILog &log)
      : log_(log), host_(structure), entity_(entity), cache_(cache), parameters_(parameters), conversions_(conversions) {
    query_.relInst.aid = ToLongLong(0);
    query_.relInst.iid = ToLongLong(0);
    query_.relName = CORBA::string_dup("");
  }

  void AddIdCondition(const DataCache::IPluginInstanceDa *instance) override {
    // GetEntity is reached through a non-const pointer. The id attribute is the one of the
    // instance's own entity, which need not be entity_.
    auto *mutableInstance = const_cast<DataCache::IPluginInstanceDa *>(instance);
    AddEquals(IdAttribute(mutableInstance->GetEntity(), log_, kQueryNormalSource), ServerId(instance));
  }

  void AddIdsCondition(std::vector<int64_t> &ids) override {
    // An empty list throws before anything is appended, so condSeq never gets an INSET without
    // values.
    if (ids.empty()) throw DataCache::eNoInstIdentifierDa;
    DataCache::IAttributeDa *id = IdAttribute(entity_, log_, kQueryNormalSource);
    // All ids go into one INSET condition, e.g. {4, 9} gives id INSET [4, 9]. The caller's vector
    // is consumed, which is why it is cleared afterwards.
    ods::SelValue &value = Condition(id);
    value.oper = ods::INSET;
    value.value = LongLongValues(ids);
    ids.clear();
  }

  void AddReferenceCondition(DataCache::IAttributeDa *attribute, const DataCache::IPluginInstanceDa *instance) override {
    AddEquals(attribute, ServerId(instance));
  }

  void SelectAllAttributes() override {
    // The selection is replaced, not extended. The id always comes first, because ReadElement
    // reads column 0 as the ids and reads the other attributes from index 1 on. A negative count
    // is treated as 0, and the extra slot is for the id.
    selected_.clear();
    const int32_t count = entity_->GetAttributeCount();
    selected_.reserve(size_t(count > 0 ? count : 0) + 1);
    DataCache::IAttributeDa *id = IdAttribute(entity_, log_, kQueryNormalSource);
    selected_.push_back(id);
    for (int32_t i = 0; i < count; ++i) {
      DataCache::IAttributeDa *attribute = entity_->GetAttribute(i);
      // The id is skipped here so it is not selected twice.
      if (attribute != id && IsQueryable(attribute)) selected_.push_back(attribute);
    }
  }

  void PrepareBulkQuery(const StringBase &, const uint32_t &) override {
    // This always throws; bulk data has no path through a classic QueryStructure.
    log_.Error(kQueryNormalSource, __LINE__) << u"Normal query can not be used to query bulk data!";
    throw DataCache::eInterfaceDataErrorDa;
  }

  uint32_t CountInstances() override {
    // Setting the length to 1 replaces any earlier selection with the id column alone, so only the
    // ids are counted.
    query_.anuSeq.length(1);
    query_.anuSeq[0].attr.aid = ToLongLong(cache_.GetAid(entity_));
    query_.anuSeq[0].attr.aaName = CORBA::string_dup(ToUtf8(IdAttribute(entity_, log_, kQueryNormalSource)->GetName()).c_str());
    query_.anuSeq[0].unitId = ToLongLong(0);
    ApplyHostFilter();
    // 0x7FFFFFFF asks for every instance the server has.
    ods::ElemResultSetSequence_var result = cache_.GetApplElemAccess()->getInstances(query_, 0x7FFFFFFF);
    // No result set means no matches. A result set without columns is an interface error, not
    // zero.
    if (result->length() == 0) return 0;
    const ods::ElemResultSet &first = result[0];
    if (first.attrValues.length() == 0) NoColumns();
    if (!conversions_.countIds) {
      log_.Error(kQueryNormalSource, __LINE__) << u"No id counter is available for query results!";
      throw DataCache::eNotImplementedDa;
    }
    return uint32_t(conversions_.countIds(first.attrValues[0].attrValues.value, false, log_));
  }

  void GetInstances(QueryInstances &factory, std::vector<DataCache::IPluginInstanceDa *> &instances,
                    const int32_t &howMany) override {
    // Order matters: selection first, then the host filter and the default order, then one call to
    // getInstances limited to howMany.
    BuildSelection();
    ApplyHostFilter();
    const std::u16string entityName = Text(entity_->GetName());
    ods::ElemResultSetSequence_var result = cache_.GetApplElemAccess()->getInstances(query_, howMany);
    log_.Info(kQueryNormalSource, __LINE__, 2u) << u"Received " << unsigned(result->length()) << u" ElemResultSets!";
    // Every ElemResultSet is read in turn, and its instances are appended to the caller's vector
    // in row order.
    for (CORBA::ULong e = 0; e < result->length(); ++e) ReadElement(factory, result[e], entityName, instances);
  }

  void GetAttributeValuesByQuery(QueryInstances &, const uint32_t &, const uint32_t &, uint32_t,
                                 DataCache::ToQueryResultColumnDa *[]) override {
    log_.Error(kQueryNormalSource, __LINE__) << u"GetAttributeValuesByQuery is not implemented for normal query!";
    throw DataCache::eNotImplementedDa;
  }

 private:
  int64_t ServerId(const DataCache::IPluginInstanceDa *instance) {
    return ServerIdOf(conversions_, instance, log_, kQueryNormalSource);
  }

  ods::SelValue &Condition(DataCache::IAttributeDa *attribute) {
    // The aid is that of the attribute's owning entity, so a reference attribute inherited from
    // elsewhere is still addressed correctly. oper and value are left for the caller to set.
    ods::SelValue &value = AppendItem(query_.condSeq);
    value.attr.attr.aid = ToLongLong(cache_.GetAid(attribute->GetOwnerEntity()));
    value.attr.attr.aaName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
    value.attr.unitId = ToLongLong(0);
    value.attr.values = NoValues();
    return value;
  }

  void AddEquals(DataCache::IAttributeDa *attribute, int64_t id) {
    ods::SelValue &value = Condition(attribute);
    value.oper = ods::EQ;
    value.value = LongLongValue(id);
  }

  bool IsQueryable(DataCache::IAttributeDa *attribute) {
    if (!attribute) return false;
    const int32_t type = attribute->GetValueType();
    // A reference is selectable only when IsQueryableReference agrees; an attribute without a type
    // never is.
    if (type == DataCache::eInstanceDa) return IsQueryableReference(cache_, attribute);
    if (type == DataCache::eNoTypDa) return false;
    DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
    const std::u16string base = Text(attribute->GetBaseName());
    // For owners of kind 3, the attributes with base names flags and generation_parameters are
    // kept out of the selection.
    if (owner && owner->GetKind() == 3 && (base == u"flags" || base == u"generation_parameters")) return false;
    if (attribute->IsScalar()) return true;
    // A non-scalar attribute is still selected, but a Warning is logged for it.
    ILogOut line = log_.Warning(kQueryNormalSource, __LINE__);
    TraceOrNull(line << u"Unable to query attribute ", owner) << u".";
    TraceAttributeOrNull(line, attribute) << u"!";
    return true;
  }

  void BuildSelection() {
    // With nothing selected, anuSeq is left as it is.
    if (selected_.empty()) return;
    DataCache::IEntityDa *owner = selected_.front()->GetOwnerEntity();
    // Every column uses the aid of the first selected attribute's owner. SelectAllAttributes makes
    // that the owner of the id.
    const ods::T_LONGLONG aid = ToLongLong(cache_.GetAid(owner));
    for (DataCache::IAttributeDa *attribute : selected_) {
      ods::AIDNameUnitId &item = AppendItem(query_.anuSeq);
      item.attr.aid = aid;
      item.attr.aaName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
      item.unitId = ToLongLong(0);
    }
    ILogOut line = log_.Info(kQueryNormalSource, __LINE__, 1u);
    TraceOrNull(line << u"Query " << unsigned(selected_.size()) << u" attributes on query for ", owner);
  }

  void ApplyHostFilter() {
    if (host_) {
      // The host filter uses the conversions' own value converter in place of the default
      // ContainerToTsValue. Without a host structure, only the conditions added directly apply.
      QueryFilterContext context{log_, cache_, conversions_.toServerValue};
      BuildQueryStructure(context, entity_, *host_, query_);
    }
    // DefaultOrder fills orderBy only while it is still empty.
    DefaultOrder(cache_, entity_, query_.orderBy);
  }

  [[noreturn]] void NoColumns() {
    ILogOut line = log_.Error(kQueryNormalSource, __LINE__);
    TraceOrNull(line << u"The query result for entity ", entity_) << u" contains no columns!";
    throw DataCache::eInterfaceDataErrorDa;
  }

  // Column positions by name without regard to case; the first of equal names wins.
  std::vector<std::pair<StringBase, CORBA::ULong>> ColumnMap(const ods::ElemResultSet &element) {
    std::vector<std::pair<StringBase, CORBA::ULong>> columns;
    for (CORBA::ULong c = 0; c < element.attrValues.length(); ++c) {
      StringBase name = FromUtf8(element.attrValues[c].attrValues.valName.in());
      bool seen = false;
      // Names match without regard to case. For columns "Name" then "NAME", the second is logged
      // and dropped, and the map keeps index 0.
      for (const auto &entry : columns) seen = seen || entry.first.CompareNoCase(name) == 0;
      if (seen) {
        log_.Error(kQueryNormalSource, __LINE__) << u"Result table contains column '" << name
                                      << u"' more than one time. Second is ignored!";
      } else {
        columns.push_back({name, c});
      }
    }
    return columns;
  }

  void ReadElement(QueryInstances &factory, const ods::ElemResultSet &element, const std::u16string &entityName,
                   std::vector<DataCache::IPluginInstanceDa *> &instances) {
    const CORBA::ULong columnCount = element.attrValues.length();
    log_.Info(kQueryNormalSource, __LINE__, 1u) << u"Received " << unsigned(columnCount) << u" AttrResultSets";
    const auto columns = ColumnMap(element);
    // A count mismatch only warns. Attributes are matched to columns by name further down, so a
    // missing column is handled per attribute.
    if (columnCount != selected_.size()) {
      log_.Warning(kQueryNormalSource, __LINE__) << u"We send an query for " << unsigned(selected_.size())
                                      << u" attributes and relation but the server returned " << unsigned(columnCount)
                                      << u" answers!";
    }
    if (columnCount == 0) NoColumns();
    std::vector<DataCache::ToValueContainerDa> rows;
    std::vector<bool> valid;
    // Column 0 is taken as the ids whatever its name.
    ReadRows(conversions_, element.attrValues[0].attrValues.value, rows, valid, log_, kQueryNormalSource);
    // With a selection, its front is the id that SelectAllAttributes put first; otherwise it is
    // looked up again.
    DataCache::IAttributeDa *id = selected_.empty() ? IdAttribute(entity_, log_, kQueryNormalSource) : selected_.front();
    // rowList and rowIds keep row indexes aligned across columns. A skipped row stays nullptr, so
    // later columns store nothing for it.
    std::vector<DataCache::IPluginInstanceDa *> rowList(rows.size(), nullptr);
    std::vector<int64_t> rowIds(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      // A row without values counts as id 0.
      const int64_t iid = rows[r].Count() > 0 ? rows[r].GetLongLong(0) : 0;
      if (!RowValid(valid, r)) {
        log_.Warning(kQueryNormalSource, __LINE__) << u"Instance of entity '" << entityName << u"' with id=" << static_cast<long long>(iid)
                                        << u" is marked as invalid and is not returned!";
        continue;
      }
      if (iid == 0) {
        log_.Warning(kQueryNormalSource, __LINE__) << u"Retrieved instance of type '" << entityName
                                        << u"' with id=0! Is this correct?";
      }
      DataCache::IPluginInstanceDa *instance = factory.GetOrCreate(entity_, iid);
      rowList[r] = instance;
      rowIds[r] = iid;
      instances.push_back(instance);
      // The id value is stored only when the id attribute belongs to entity_ itself.
      if (id->GetOwnerEntity() == entity_) factory.Store(instance, id, rows[r]);
    }
    // The loop starts at 1 because selected_[0] is the id, already read from column 0.
    for (size_t s = 1; s < selected_.size(); ++s) {
      DataCache::IAttributeDa *attribute = selected_[s];
      StringBase name = attribute->GetName();
      const CORBA::ULong *position = nullptr;
      for (const auto &entry : columns) {
        if (!position && entry.first.CompareNoCase(name) == 0) position = &entry.second;
      }
      if (!position) {
        log_.Warning(kQueryNormalSource, __LINE__) << u"Attribute '" << name
                                        << u"' was add to the query but the result does not contain attribute values!";
        continue;
      }
      // rows and valid are overwritten for each column. Only rows that received an instance in the
      // id pass are stored.
      ReadRows(conversions_, element.attrValues[*position].attrValues.value, rows, valid, log_, kQueryNormalSource);
      // The bound on rowList.size() guards a column that returns more rows than the id column.
      for (size_t r = 0; r < rows.size() && r < rowList.size(); ++r) {
        if (!rowList[r]) continue;
        StoreCell(factory, attribute, rowList[r], rowIds[r], rows[r], RowValid(valid, r));
      }
    }
  }

  void StoreCell(QueryInstances &factory, DataCache::IAttributeDa *attribute, DataCache::IPluginInstanceDa *instance,
                 int64_t iid, DataCache::ToValueContainerDa &value, bool valid) {
    // A reference cell holds the target's id. A string there is cleared. An invalid one is cleared
    // with a warning unless its id is 0. A valid one is replaced by the target instance from the
    // factory, even for id 0.
    if (attribute->GetValueType() == DataCache::eInstanceDa && value.Count() > 0) {
      if (value.Type() == DataCache::eStringDa) {
        log_.Error(kQueryNormalSource, __LINE__) << u"Server returned string value to represent an relation which should be "
                                         u"Int32 or Int64!";
        value.Clear();
      } else {
        const int64_t refId = value.GetLongLong(0);
        if (!valid) {
          value.Clear();
          if (refId != 0) {
            ILogOut line = log_.Warning(kQueryNormalSource, __LINE__);
            line << u"One of the reference '" << attribute->GetName() << u"' with id=" << static_cast<long long>(refId)
                 << u" of instance ";
            if (line.Line()) TracePluginInstance(*line.Line(), *instance, iid);
            line << u" is marked as invalid and is ignored!";
          }
        } else {
          if (refId == 0) {
            ILogOut line = log_.Warning(kQueryNormalSource, __LINE__);
            line << u"One of the reference '" << attribute->GetName() << u"' of ";
            if (line.Line()) TracePluginInstance(*line.Line(), *instance, iid);
            line << u" has id=0 and is not marked as invalid! Is this correct?";
          }
          int32_t unused = 0;
          // The out parameter of GetTargetEntity is not used.
          value = factory.GetOrCreate(attribute->GetTargetEntity(unused), refId);
        }
      }
    }
    // Invalid values are marked according to useAttributeInvalidFlag and then stored like any
    // other.
    if (!valid) MarkInvalid(value, attribute, parameters_.useAttributeInvalidFlag);
    factory.Store(instance, attribute, value);
  }

  ILog &log_;
  DataCache::IQueryStructureDa *host_;
  std::vector<DataCache::IAttributeDa *> selected_;
  DataCache::IEntityDa *entity_;
  ods::QueryStructure query_;
  ModelCache &cache_;
  PluginParameters &parameters_;
  QueryConversions conversions_;
};

}  // namespace

IQuery *NewQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                 DataCache::IQueryStructureDa *structure, const QueryConversions &conversions, ILog &log) {
  // With nothrow new, a failed allocation returns null instead of throwing. The caller owns the
  // returned query.
  return new (std::nothrow) Query(parameters, cache, entity, structure, conversions, log);
}

}  // namespace Zelt5
