// plugins/Zelt5/plugin/query/Zelt5QueryExt.cpp - the extended query: a QueryStructureExt sent to getInstancesExt.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/query/Zelt5AttributeQuery.h"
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

// Source name for every log line and status this query writes.
constexpr const char *kSource = "Zelt5QueryExt";
// The largest int32_t, used as howMany when counting so the server does not stop early.
constexpr int32_t kAll = 0x7FFFFFFF;

// One request per object. The condition and selection methods fill query_ and selected_.
// GetInstances or CountInstances then calls PrepareQuery, which appends the selection, the host's
// conditions and the order, and sends query_ once.
class QueryExt final : public IQuery {
 private:
  // The warnings a listed row gives; false when the row is not returned.
  bool ReturnsListedRow(bool valid, int64_t iid) {
    // An invalid id is logged and skipped, so no object is made or returned for it. An id of 0 is
    // logged but still returned.
    if (!valid) {
      ILogOut line = log_.Warning(kSource, __LINE__);
      TraceOrNull(line << u"Instance of entity '", entity_)
          << u"' with id=" << static_cast<long long>(iid) << u" is marked as invalid and is not returned!";
      return false;
    }
    if (iid == 0) {
      ILogOut line = log_.Warning(kSource, __LINE__);
      TraceOrNull(line << u"Retrieved instance of type '", entity_) << u"' with id=0! Is this correct?";
    }
    return true;
  }

 public:
  // The references and host_ are kept, not owned, and must outlive the query; the conversions are
  // copied.
  QueryExt(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
           DataCache::IQueryStructureDa *structure, const QueryConversions &conversions, ILog &log)
      : log_(log), parameters_(parameters), host_(structure), entity_(entity), cache_(cache), conversions_(conversions) {}

  void AddIdCondition(const DataCache::IPluginInstanceDa *instance) override {
    // The const_cast only serves to call GetEntity. The id attribute comes from the instance's own
    // entity.
    auto *mutableInstance = const_cast<DataCache::IPluginInstanceDa *>(instance);
    AddEquals(IdAttribute(mutableInstance->GetEntity(), log_, kSource), ServerId(instance));
  }

  void AddIdsCondition(std::vector<int64_t> &ids) override {
    // An empty list is refused with eNoInstIdentifierDa. Otherwise the ids form one INSET
    // condition on the id attribute, and the vector is cleared as IQuery promises.
    if (ids.empty()) throw DataCache::eNoInstIdentifierDa;
    Condition(IdAttribute(entity_, log_, kSource), ods::INSET, LongLongValues(ids));
    ids.clear();
  }

  void AddReferenceCondition(DataCache::IAttributeDa *attribute, const DataCache::IPluginInstanceDa *instance) override {
    AddEquals(attribute, ServerId(instance));
  }

  void SelectAllAttributes() override {
    // With the asterix parameter, the server is asked for every column by "*" and selected_ is
    // left as it is; BuildSelection checks the flag first.
    if (parameters_.asterix) {
      useAsterisk_ = true;
      return;
    }
    // Otherwise the id comes first, followed by every other attribute IsQueryable accepts, in the
    // entity's order.
    selected_.clear();
    DataCache::IAttributeDa *id = IdAttribute(entity_, log_, kSource);
    selected_.push_back(id);
    const int32_t count = entity_->GetAttributeCount();
    for (int32_t i = 0; i < count; ++i) {
      DataCache::IAttributeDa *attribute = entity_->GetAttribute(i);
      if (attribute != id && IsQueryable(attribute)) selected_.push_back(attribute);
    }
  }

  void PrepareBulkQuery(const StringBase &dataTypePath, const uint32_t &enumValue) override {
    // Only entities of kind 3 take a bulk query; any other kind throws eInterfaceDataErrorDa
    // before query_ is touched.
    if (entity_->GetKind() != 3) throw DataCache::eInterfaceDataErrorDa;
    // An empty path adds no condition, so every instance of the entity is listed.
    if (!Text(dataTypePath).empty()) AddDataTypeCondition(dataTypePath, enumValue);
    selected_.clear();
    selected_.push_back(IdAttribute(entity_, log_, kSource));
    // The values attribute is pushed even when it is not found, and BuildSelection sends that null
    // as an empty name. The two optional attributes are added only when present; they are the ones
    // IsQueryable leaves out of SelectAllAttributes.
    selected_.push_back(entity_->FindAttributeByBaseName(StringBase(u"values")));
    for (const char16_t *base : {u"generation_parameters", u"flags"}) {
      if (DataCache::IAttributeDa *attribute = entity_->FindAttributeByBaseName(StringBase(base))) {
        selected_.push_back(attribute);
      }
    }
  }

  uint32_t CountInstances() override {
    // The selection is reduced to the id alone, so the answer holds one column to count.
    selected_.assign(1, IdAttribute(entity_, log_, kSource));
    PrepareQuery();
    log_.Info(kSource, __LINE__, 2u) << u"Count instances by query";
    TraceRequest(kAll);
    ods::ResultSetExtSequence_var result = cache_.GetApplElemAccess()->getInstancesExt(query_, kAll);
    // No result set, no element or no column counts as zero instances, without asking the counter.
    if (result->length() == 0 || result[0].firstElems.length() == 0 ||
        result[0].firstElems[0].values.length() == 0) {
      return 0;
    }
    if (!conversions_.countIds) {
      log_.Error(kSource, __LINE__) << u"No id counter is available for query results!";
      throw DataCache::eNotImplementedDa;
    }
    // With path conditions, joins may repeat an instance, so distinct ids are counted. For
    // example, ids 4, 4, 7 count as 3 without them and 2 with them.
    return uint32_t(conversions_.countIds(result[0].firstElems[0].values[0].value, pathConditions_, log_));
  }

  void GetInstances(QueryInstances &factory, std::vector<DataCache::IPluginInstanceDa *> &instances,
                    const int32_t &howMany) override {
    PrepareQuery();
    TraceRequest(howMany);
    // howMany is passed unchanged. An empty answer only logs a warning and leaves instances as it
    // was.
    ods::ResultSetExtSequence_var result = cache_.GetApplElemAccess()->getInstancesExt(query_, howMany);
    if (result->length() == 0) {
      log_.Warning(kSource, __LINE__) << u"Received no result at getInstancesExt call!";
      return;
    }
    const ods::ElemResultSetExtSequence &elements = result[0].firstElems;
    if (elements.length() == 0) {
      log_.Warning(kSource, __LINE__) << u"firstElems does not contain elements!";
      return;
    }
    {
      ILogOut line = log_.Info(kSource, __LINE__, 1u);
      TraceOrNull(line << u" Received " << unsigned(elements.length()) << u" ElemResultSetExt when query for ", entity_);
    }
    // The set spans every element of the answer, so an id seen in an earlier element counts as a
    // duplicate in a later one.
    std::unordered_set<int64_t> returned;
    unsigned duplicates = 0;
    for (CORBA::ULong e = 0; e < elements.length(); ++e) {
      // The last flag lets the row-at-once path do without the set when this is the only element.
      ReadElement(factory, elements[e], e + 1 == elements.length(), returned, duplicates, instances);
    }
    log_.Info(kSource, __LINE__, 1u) << u"  Received " << unsigned(instances.size()) << u" instances and " << duplicates
                                     << u" duplicates";
  }

  void GetAttributeValuesByQuery(QueryInstances &factory, const uint32_t &skip, const uint32_t &count,
                                 uint32_t columnCount, DataCache::ToQueryResultColumnDa *columns[]) override {
    // The host's structure drives this read; the conditions and selection set on this object take
    // no part in it.
    GetAttributeValuesByQueryExt(log_, parameters_, cache_, entity_, host_, conversions_, factory, skip, count,
                                 columnCount, columns);
  }

 private:
  int64_t ServerId(const DataCache::IPluginInstanceDa *instance) {
    return ServerIdOf(conversions_, instance, log_, kSource);
  }

  // Each condition names its attribute under the aid of the attribute's owner entity, so an
  // attribute of a joined entity is addressed on that entity. No unit is given.
  void Condition(DataCache::IAttributeDa *attribute, ods::SelOpcode oper, const ods::TS_Value &value) {
    ods::SelValueExt item;
    item.attr.attr.aid = ToLongLong(cache_.GetAid(attribute->GetOwnerEntity()));
    item.attr.attr.aaName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
    item.attr.unitId = ToLongLong(0);
    item.oper = oper;
    item.value = value;
    // The item becomes the condition arm of a new condSeq entry. Operators between conditions are
    // separate entries, as AddDataTypeCondition shows.
    AppendItem(query_.condSeq).value(item);
  }

  void AddEquals(DataCache::IAttributeDa *attribute, int64_t id) { Condition(attribute, ods::EQ, LongLongValue(id)); }

  void AddDataTypeCondition(const StringBase &path, const uint32_t &enumValue) {
    DataCache::IAttributeDa *attribute = nullptr;
    // The only two-step path: the measurement_quantity relation is joined and the condition is
    // placed on the datatype of its target. A missing relation, target or datatype throws
    // eNoAttributeDa before any join is added.
    if (Text(path) == u"measurement_quantity.datatype") {
      DataCache::IAttributeDa *relation = entity_->FindAttributeByBaseName(StringBase(u"measurement_quantity"));
      int32_t unused = 0;
      DataCache::IEntityDa *target = relation ? relation->GetTargetEntity(unused) : nullptr;
      attribute = target ? target->FindAttributeByBaseName(StringBase(u"datatype")) : nullptr;
      if (!attribute) throw DataCache::eNoAttributeDa;
      AddJoin(relation, false);
    } else {
      // Any other path is taken as the base name of an attribute of the entity itself.
      attribute = entity_->FindAttributeByBaseName(path);
    }
    if (!attribute) throw DataCache::eNoAttributeDa;
    // An AND entry is appended to condSeq ahead of the condition itself.
    AppendItem(query_.condSeq)._cxx_operator(ods::AND);
    ods::TS_Value value;
    // The enumeration value is sent as an enumVal, with the same flag as the other values.
    value.u.enumVal(CORBA::Long(enumValue));
    value.flag = 15;
    Condition(attribute, ods::EQ, value);
  }

  void AddJoin(DataCache::IAttributeDa *attribute, bool outer) {
    // Joins are made only over relations; any other attribute throws a ToIntMsgDa with
    // eWrongAttributeTypeDa after naming the attribute.
    if (attribute->GetValueType() != DataCache::eInstanceDa) {
      DataCache::ToIntMsgDa status;
      status.Set(kSource, __LINE__, DataCache::eWrongAttributeTypeDa)
          << u"Path contains non relation attribute " << attribute->Name();
      throw status;
    }
    int32_t unused = 0;
    // The join runs from the owner's aid to the target's aid; outer chooses JTOUTER, otherwise
    // JTDEFAULT.
    AddRelationJoin(query_.joinSeq, cache_.GetAid(attribute->GetOwnerEntity()),
                    cache_.GetAid(attribute->GetTargetEntity(unused)), *attribute, outer ? ods::JTOUTER : ods::JTDEFAULT);
  }

  // Decides what SelectAllAttributes asks for. Null and untyped attributes are never selected, and
  // relations are selected as IsQueryableReference decides. On kind-3 entities, flags and
  // generation_parameters are left out, since only PrepareBulkQuery selects them.
  bool IsQueryable(DataCache::IAttributeDa *attribute) {
    if (!attribute) return false;
    const int32_t type = attribute->GetValueType();
    if (type == DataCache::eInstanceDa) return IsQueryableReference(cache_, attribute);
    if (type == DataCache::eNoTypDa) return false;
    DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
    const std::u16string base = Text(attribute->GetBaseName());
    return !(owner && owner->GetKind() == 3 && (base == u"flags" || base == u"generation_parameters"));
  }

  void BuildSelection() {
    // Every column is named under entity_'s aid, with no unit and no aggregate, whichever entity
    // owns the attribute.
    const ods::T_LONGLONG aid = ToLongLong(cache_.GetAid(entity_));
    auto append = [&](const std::string &name) {
      ods::SelAIDNameUnitId &item = AppendItem(query_.anuSeq);
      item.attr.aid = aid;
      item.attr.aaName = CORBA::string_dup(name.c_str());
      item.unitId = ToLongLong(0);
      item.aggregate = ods::NONE;
    };
    if (useAsterisk_) {
      append("*");
      ILogOut line = log_.Info(kSource, __LINE__, 1u);
      TraceOrNull(line << u" QueryExt Added asterix for query on entity ", entity_);
      return;
    }
    // An empty selection appends nothing to anuSeq.
    if (selected_.empty()) return;
    for (DataCache::IAttributeDa *attribute : selected_) append(attribute ? ToUtf8(attribute->GetName()) : std::string());
    ILogOut line = log_.Info(kSource, __LINE__, 1u);
    TraceOrNull(line << u" Added " << unsigned(selected_.size()) << u" attributes to retrieve as answer for the query on ",
                entity_);
  }

  void PrepareQuery() {
    // Runs once per object before its one request, because anuSeq is appended to rather than
    // replaced.
    BuildSelection();
    if (host_) {
      // Only a host structure adds conditions. Its result is kept in pathConditions_, which later
      // decides grouping and distinct counting.
      QueryFilterContext context{log_, cache_, conversions_.toServerValue};
      pathConditions_ = BuildQueryExtConditions(context, entity_, *host_, query_);
    }
    // Runs after the host's conditions, so any order already in query_ is kept.
    DefaultOrder(cache_, entity_, query_.orderBy);
    // Joins may repeat rows; grouping by the single selected column removes the repeats.
    if (pathConditions_ && query_.anuSeq.length() == 1) {
      query_.groupBy.length(1);
      query_.groupBy[0] = query_.anuSeq[0].attr;
    }
  }

  void TraceRequest(int32_t howMany) {
    ILogOut line = log_.Info(kSource, __LINE__, 2u);
    // Nothing is built unless the line is active at that level, so the trace costs nothing
    // otherwise.
    if (!line.Line()) return;
    *line.Line() << u"     {\"getInstancesExt\":{\"aoq\":";
    TraceQueryStructureExt(*line.Line(), query_) << u",\"how_many\":" << int(howMany) << u"}}";
  }

  void ReadElement(QueryInstances &factory, const ods::ElemResultSetExt &element, bool last,
                   std::unordered_set<int64_t> &returned, unsigned &duplicates,
                   std::vector<DataCache::IPluginInstanceDa *> &instances) {
    const CORBA::ULong columnCount = element.values.length();
    // An element without columns, an entity without an id attribute, or an answer without the id
    // column is logged as an error. That element yields no instances, but later elements are still
    // read.
    if (columnCount == 0) {
      log_.Error(kSource, __LINE__) << u"The result NameValueSeqUnitIdSequence contains no results!";
      return;
    }
    log_.Info(kSource, __LINE__, 1u) << u"  Received " << unsigned(columnCount) << u" NameValueSeqUnitId";
    DataCache::IAttributeDa *id = entity_->FindAttributeByBaseName(StringBase(u"id"));
    if (!id) {
      ILogOut line = log_.Error(kSource, __LINE__);
      TraceOrNull(line << u"The entity ", entity_) << u" has no id attribute!";
      return;
    }
    const std::string idName = ToUtf8(id->GetName());
    const ods::NameValueSeqUnitId *idColumn = nullptr;
    for (CORBA::ULong c = 0; c < columnCount && !idColumn; ++c) {
      // The id column is found by matching the server's column name against the id attribute's
      // name; a column with a null name is skipped.
      if (element.values[c].valName.in() && idName == element.values[c].valName.in()) idColumn = &element.values[c];
    }
    if (!idColumn) {
      ILogOut line = log_.Error(kSource, __LINE__);
      TraceOrNull(line << u"The Query result for entity ", entity_) << u" does not contain the ids!";
      return;
    }
    // The choice is made before anything is logged or stored, so both paths produce the same lines
    // and results.
    if (TakesRowsAtOnce(factory, element, id, *idColumn)) {
      return ReadRowsAtOnce(factory, element, last, id, idColumn->value, returned, duplicates, instances);
    }
    std::vector<DataCache::ToValueContainerDa> rows;
    std::vector<bool> valid;
    ReadRows(conversions_, idColumn->value, rows, valid, log_, kSource);
    std::vector<DataCache::IPluginInstanceDa *> rowList(rows.size(), nullptr);
    // rows is refilled for every column below, so the ids are kept here for StoreCell's warnings.
    std::vector<int64_t> rowIds(rows.size(), 0);
    returned.reserve(returned.size() + rows.size());
    instances.reserve(instances.size() + rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      // A row without a value reads as id 0. For example, ids 7, 7, 9 give objects for 7 and 9,
      // rowList [7, null, 9] and one duplicate.
      const int64_t iid = rows[r].Count() > 0 ? rows[r].GetLongLong(0) : 0;
      if (!ReturnsListedRow(RowValid(valid, r), iid)) continue;
      DataCache::IPluginInstanceDa *instance = factory.GetOrCreate(entity_, iid);
      if (returned.insert(iid).second) {
        instances.push_back(instance);
        rowList[r] = instance;
        rowIds[r] = iid;
      } else {
        ++duplicates;
      }
      // The id is stored on duplicate rows too, on the same object, but only when entity_ itself
      // owns the id attribute.
      if (id->GetOwnerEntity() == entity_) factory.Store(instance, id, rows[r]);
    }
    // The row list of the ids serves every column: one large block instead of one per column.
    if (!HasRelationColumn(element, id)) return StoreByRow(factory, element, id, rowList);
    for (CORBA::ULong c = 0; c < columnCount; ++c) {
      // ReadColumn returns null for the id column and for unknown columns, which are skipped.
      if (DataCache::IAttributeDa *attribute = ReadColumn(element.values[c], id, rowList.size(), rows, valid)) {
        for (size_t r = 0; r < rows.size() && r < rowList.size(); ++r) {
          if (rowList[r]) StoreCell(factory, attribute, rowList[r], rowIds[r], rows[r], RowValid(valid, r));
        }
      }
    }
  }

  // Whether the instances take the element's rows at once: they can, the
  // conversions are the plug-in's own, no column is a relation, and the ids
  // and every column stored are kinds a ValueColumn keeps. Asks the model
  // only, so nothing is logged or changed before the choice.
  bool TakesRowsAtOnce(QueryInstances &factory, const ods::ElemResultSetExt &element, DataCache::IAttributeDa *id,
                       const ods::NameValueSeqUnitId &idColumn) {
    // Only the plug-in's own reader is admitted, since the row-at-once path reads the columns
    // through ValueRows instead of readRows.
    if (!factory.TakesRows() || conversions_.readRows != PluginQueryConversions().readRows) return false;
    const ods::DataType idType = idColumn.value.u._d();
    if (idType != ods::DT_LONG && idType != ods::DT_LONGLONG) return false;
    // The count starts at 1 for the id column. For example, an id and three kept columns make 4,
    // which must not exceed ValueRows::kMaxColumns.
    size_t stored = 1;
    for (CORBA::ULong c = 0; c < element.values.length(); ++c) {
      DataCache::IAttributeDa *attribute = entity_->FindAttribute(FromUtf8(element.values[c].valName.in()));
      // Unknown columns do not count; ColumnAttribute warns about them later.
      if (!attribute || attribute == id) continue;
      if (attribute->GetValueType() == DataCache::eInstanceDa || !ValueColumn::Keeps(element.values[c].value.u)) {
        return false;
      }
      ++stored;
    }
    return stored <= ValueRows::kMaxColumns;
  }

  // ReadElement's work for rows taken at once: the same lines, objects, ids
  // and values, in the same order.
  void ReadRowsAtOnce(QueryInstances &factory, const ods::ElemResultSetExt &element, bool last,
                      DataCache::IAttributeDa *id, const ods::TS_ValueSeq &idColumn,
                      std::unordered_set<int64_t> &returned, unsigned &duplicates,
                      std::vector<DataCache::IPluginInstanceDa *> &instances) {
    auto rows = std::make_shared<ValueRows>();
    rows->useInvalidFlag = parameters_.useAttributeInvalidFlag;
    ValueRows::Column ids;
    ids.attribute = id;
    ids.values.Read(idColumn, log_);
    const size_t listed = ids.values.Rows();
    const bool storeIds = id->GetOwnerEntity() == entity_;
    std::vector<DataCache::IPluginInstanceDa *> rowList(listed, nullptr);
    // Rising ids of the answer's only element cannot repeat, and no later
    // element asks which ids came: the set of returned ids is not needed.
    bool rising = last && returned.empty();
    int64_t previous = 0;
    for (size_t r = 0, seen = 0; rising && r < listed; ++r) {
      if (!ids.values.Valid(r)) continue;
      const int64_t iid = ids.values.Integer(r);
      rising = seen++ == 0 || iid > previous;
      previous = iid;
    }
    // The set is reserved only when it will be used.
    if (!rising) returned.reserve(returned.size() + listed);
    instances.reserve(instances.size() + listed);
    factory.Reserve(listed);
    for (size_t r = 0; r < listed; ++r) {
      const int64_t iid = ids.values.Integer(r);
      if (!ReturnsListedRow(ids.values.Valid(r), iid)) continue;
      DataCache::IPluginInstanceDa *instance = factory.GetOrCreate(entity_, iid);
      // In the rising case every valid id is new, so no duplicate can be counted.
      if (rising || returned.insert(iid).second) {
        instances.push_back(instance);
        rowList[r] = instance;
      } else {
        ++duplicates;
      }
      // An object of another entity refuses the id (Store's 42) once the ids before it are stored.
      if (storeIds && instance->GetEntity() != entity_) StoreIdsUpTo(factory, id, ids.values, r);
    }
    // The id column joins the rows only when entity_ owns the id attribute, matching where
    // ReadElement stores ids.
    if (storeIds) rows->columns.push_back(std::move(ids));
    for (CORBA::ULong c = 0; c < element.values.length(); ++c) {
      const ods::NameValueSeqUnitId &column = element.values[c];
      ValueRows::Column read;
      // The id column and columns unknown to the model are left out, as in ReadColumn.
      read.attribute = ColumnAttribute(column, id);
      if (!read.attribute) continue;
      read.values.Read(column.value, log_);
      WarnShortColumn(column, listed, read.values.Rows());
      // The same enumeration rule as MarkInvalid, worked out once per column instead of per cell.
      read.enumeration = !rows->useInvalidFlag && read.values.Type() == DataCache::eStringDa &&
                         read.attribute->GetEnumeration() != nullptr;
      rows->columns.push_back(std::move(read));
    }
    // Rows left null in rowList (invalid ids and duplicates) take no values.
    factory.StoreRows(rows, rowList);
  }

  // The ids of the valid rows to `last` one by one, as the listing stores them; the last one throws.
  void StoreIdsUpTo(QueryInstances &factory, DataCache::IAttributeDa *id, const ValueColumn &ids, size_t last) {
    // Stores run in row order up to and including last, so the earlier objects hold their ids
    // before the Store for last throws. GetOrCreate gives back the objects the listing already
    // made.
    for (size_t r = 0; r <= last; ++r) {
      if (!ids.Valid(r)) continue;
      DataCache::ToValueContainerDa value;
      if (!ids.Fill(r, value)) throw DataCache::eMemoryAllocError;
      factory.Store(factory.GetOrCreate(entity_, ids.Integer(r)), id, value);
    }
  }

  bool HasRelationColumn(const ods::ElemResultSetExt &element, DataCache::IAttributeDa *id) {
    // The id column and unknown columns never count as relations.
    for (CORBA::ULong c = 0; c < element.values.length(); ++c) {
      DataCache::IAttributeDa *attribute = entity_->FindAttribute(FromUtf8(element.values[c].valName.in()));
      if (attribute && attribute != id && attribute->GetValueType() == DataCache::eInstanceDa) return true;
    }
    return false;
  }

  // Without relations a cell is stored as it came and logs nothing, so the
  // columns are read first and each instance then takes all of its values at
  // once: one visit of its cache instead of one per column.
  void StoreByRow(QueryInstances &factory, const ods::ElemResultSetExt &element, DataCache::IAttributeDa *id,
                  const std::vector<DataCache::IPluginInstanceDa *> &rowList) {
    struct Column {
      DataCache::IAttributeDa *attribute = nullptr;
      std::vector<DataCache::ToValueContainerDa> rows;
      std::vector<bool> valid;
    };
    std::vector<Column> columns;
    columns.reserve(element.values.length());
    for (CORBA::ULong c = 0; c < element.values.length(); ++c) {
      Column column;
      column.attribute = ReadColumn(element.values[c], id, rowList.size(), column.rows, column.valid);
      if (column.attribute) columns.push_back(std::move(column));
    }
    // Each row's cells are stored in the answer's column order, skipping rows that a short column
    // does not reach.
    for (size_t r = 0; r < rowList.size(); ++r) {
      if (!rowList[r]) continue;
      for (Column &column : columns) {
        if (r >= column.rows.size()) continue;
        // Invalid cells are marked before they are stored, as StoreCell does.
        if (!RowValid(column.valid, r)) MarkInvalid(column.rows[r], column.attribute, parameters_.useAttributeInvalidFlag);
        factory.Store(rowList[r], column.attribute, column.rows[r]);
      }
    }
  }

  // The column's values by row, or null for the id column and a column the model does not know.
  DataCache::IAttributeDa *ReadColumn(const ods::NameValueSeqUnitId &column, DataCache::IAttributeDa *id,
                                      size_t listed, std::vector<DataCache::ToValueContainerDa> &rows,
                                      std::vector<bool> &valid) {
    DataCache::IAttributeDa *attribute = ColumnAttribute(column, id);
    if (!attribute) return nullptr;
    ReadRows(conversions_, column.value, rows, valid, log_, kSource);
    WarnShortColumn(column, listed, rows.size());
    return attribute;
  }

  // The model's attribute of a column, or null for the id column and (with a warning) an unknown one.
  DataCache::IAttributeDa *ColumnAttribute(const ods::NameValueSeqUnitId &column, DataCache::IAttributeDa *id) {
    StringBase name = FromUtf8(column.valName.in());
    DataCache::IAttributeDa *attribute = entity_->FindAttribute(name);
    if (!attribute) {
      ILogOut line = log_.Warning(kSource, __LINE__);
      TraceOrNull(line << u"Server returned attribute values for '", entity_)
          << u"." << name << u"' but our model does not contain the attribute!";
      return nullptr;
    }
    // The id column is known but returns null, so callers skip it without a warning.
    return attribute == id ? nullptr : attribute;
  }

  void WarnShortColumn(const ods::NameValueSeqUnitId &column, size_t listed, size_t got) {
    // No warning when the column has at least as many values as listed rows.
    if (got >= listed) return;
    ILogOut line = log_.Warning(kSource, __LINE__);
    TraceOrNull(line << u"received " << unsigned(listed) << u" instances of entity '", entity_)
        << u"' but only " << unsigned(got) << u" attribute values for the attribute '"
        << FromUtf8(column.valName.in()) << u"' of them!";
  }

  void StoreCell(QueryInstances &factory, DataCache::IAttributeDa *attribute, DataCache::IPluginInstanceDa *instance,
                 int64_t iid, DataCache::ToValueContainerDa &value, bool valid) {
    int32_t unused = 0;
    DataCache::IEntityDa *target =
        attribute->GetValueType() == DataCache::eInstanceDa ? attribute->GetTargetEntity(unused) : nullptr;
    // Only relation values with at least one value and a target of a kind other than 2 are
    // converted; all others are stored as read.
    if (target && value.Count() > 0 && target->GetKind() != 2) {
      if (value.Type() == DataCache::eStringDa) {
        log_.Error(kSource, __LINE__)
            << u"Error: Server returned string value to represent an relation which should be Int32 or Int64!";
        // A string is not read as an id: it is logged and the value is stored empty.
        value.Clear();
      } else {
        const int64_t refId = value.GetLongLong(0);
        // An invalid reference is emptied, with a warning only when it still carried a non-zero
        // id.
        if (!valid) {
          value.Clear();
          if (refId != 0) {
            ILogOut line = log_.Warning(kSource, __LINE__);
            TraceAttributeOrNull(line << u"One of the reference ", attribute) << u" with id " << static_cast<long long>(refId)
                                                                               << u" of ";
            if (line.Line()) TracePluginInstance(*line.Line(), *instance, iid);
            line << u" is marked as invalid and is ignored!";
          }
        } else {
          if (refId == 0) {
            ILogOut line = log_.Warning(kSource, __LINE__);
            TraceAttributeOrNull(line << u"One of the reference ", attribute) << u" of ";
            if (line.Line()) TracePluginInstance(*line.Line(), *instance, iid);
            line << u" has id=0 and is not marked as invalid! Is this correct?";
          }
          // A valid reference is replaced by the target's object, made on first use, even when its
          // id is 0.
          value = factory.GetOrCreate(target, refId);
        }
      }
    }
    // Invalidity is marked after any conversion, just before the store.
    if (!valid) MarkInvalid(value, attribute, parameters_.useAttributeInvalidFlag);
    factory.Store(instance, attribute, value);
  }

  ILog &log_;
  PluginParameters &parameters_;
  // The host's structure, not owned; null when the query has no filter.
  DataCache::IQueryStructureDa *host_;
  // The columns to select, filled by SelectAllAttributes, PrepareBulkQuery or CountInstances and
  // read by BuildSelection.
  std::vector<DataCache::IAttributeDa *> selected_;
  DataCache::IEntityDa *entity_;
  // The request, built up step by step and sent by CountInstances or GetInstances.
  ods::QueryStructureExt query_;
  ModelCache &cache_;
  // The result of BuildQueryExtConditions; stays false without a host structure.
  bool pathConditions_ = false;
  // Set by SelectAllAttributes under the asterix parameter; replaces selected_ in BuildSelection.
  bool useAsterisk_ = false;
  QueryConversions conversions_;
};

}  // namespace

IQuery *NewQueryExt(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IQueryStructureDa *structure, const QueryConversions &conversions, ILog &log) {
  // A failed allocation returns null, which CreateQuery turns into eMemoryAllocError.
  return new (std::nothrow) QueryExt(parameters, cache, entity, structure, conversions, log);
}

}  // namespace Zelt5
