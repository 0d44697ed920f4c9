// plugins/Zelt5/plugin/data/Zelt5ModelCache.h - the per-driver memory of the server's model.
//
// The model cache holds the host's model object the loads build into and
// the bridge from its entities and attributes to the server: the aid of
// every entity, the server elements asked for, the lazily fetched
// application structure and element access, the whole structure value of
// a fast load and the server descriptions of attributes that need special
// conversion. It also owns the nesting count of server transactions and the
// order-by table of the parameter "orderbyattributes" ("Test=name;Meas =
// measurement_begin").
//
// Server types appear only as the generated stubs' pointer types, so this
// header needs no ORB header; include "plugins/Zelt5/idl/ods.hh" to use them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace org::asam::ods {
class _objref_AoSession;
class _objref_ApplicationElement;
class _objref_ApplicationStructure;
class _objref_ApplElemAccess;
struct ApplicationStructureValue;
struct ApplAttr;
}  // namespace org::asam::ods

namespace Zelt5 {

class IConnect;
class ModelCache;
struct PluginParameters;

using OrderByTable = std::map<DataCache::IEntityDa *, qor::kelp::StringBase>;

// Parses the order-by text against the host model: items split at ";",
// entity and attribute at "=", both trimmed of blanks, tabs and line ends.
// Unknown entities and attributes give an Error line and are skipped; an
// item without attribute is skipped silently; a later item for the same
// entity wins. A null model throws eModelContradictionDa (42) at the first
// complete item.
OrderByTable BuildOrderByTable(DataCache::IModelDa *model, qor::util::file::log::ILog &log,
                               const std::u16string &text);

// The entity's attribute whose base name is "id"; without one an Error line
// under source and eModelContradictionDa (42). Writes and queries both name
// instances by it.
DataCache::IAttributeDa *IdAttribute(DataCache::IEntityDa *entity, qor::util::file::log::ILog &log, const char *source);

// Whether a query can select a reference: single-valued, and not the values
// of a local column.
bool IsQueryableReference(ModelCache &cache, DataCache::IAttributeDa *attribute);

class ModelCache {
 public:
  // Adds a reference to the host model (when given).
  ModelCache(IConnect *connection, DataCache::IModelDa *hostModel, PluginParameters *parameters,
             qor::util::file::log::ILog &log);
  // Aborts a server transaction still open (logged, never thrown).
  ~ModelCache();
  ModelCache(const ModelCache &) = delete;
  ModelCache &operator=(const ModelCache &) = delete;

  qor::util::file::log::ILog &GetLog() { return *log_; }
  // Throws eModelContradictionDa (42) without a host model.
  DataCache::IModelDa *GetHostModel();
  // The connection's session, not duplicated; 60 without one.
  org::asam::ods::_objref_AoSession *GetSession();
  PluginParameters &GetParameters() { return *parameters_; }

  // Aids are 64-bit numbers: the server's high word shifted left by 32, or-ed
  // with its low word read as unsigned.
  void RegisterEntityAid(uint64_t aid, DataCache::IEntityDa *entity);
  uint64_t GetAid(DataCache::IEntityDa *entity);
  bool HasEntity(DataCache::IEntityDa *entity) const;
  DataCache::IEntityDa *GetEntityForAid(uint64_t aid);
  // Not duplicated: the cache keeps its reference.
  org::asam::ods::_objref_ApplicationElement *GetApplicationElement(DataCache::IEntityDa *entity);
  org::asam::ods::_objref_ApplicationStructure *GetApplicationStructure();
  org::asam::ods::_objref_ApplElemAccess *GetApplElemAccess();
  // Fetched once; a null answer writes a Warning and throws 42.
  const org::asam::ods::ApplicationStructureValue &GetApplicationStructureValue();

  void RegisterServerAttribute(DataCache::IAttributeDa *attribute, const org::asam::ods::ApplAttr *description);
  const org::asam::ods::ApplAttr *GetServerAttribute(DataCache::IAttributeDa *attribute) const;

  qor::kelp::StringBase GetOrderByAttribute(DataCache::IEntityDa *entity);

  // "name=aid;..." in ascending aid order.
  qor::kelp::StringBase FormatEntityIds() const;
  // "element.attribute=unit id;..." of the attributes with a unit.
  qor::kelp::StringBase FormatAttributeUnitIds();

  // Nested server transaction: only the outermost start, commit and abort
  // reach the server; with "globalcommit" the first start counts twice, so
  // only a further commit (the data object's) commits.
  void StartTransaction();
  void CommitTransaction();
  void AbortTransaction();
  int32_t GetTransactionDepth() const { return transactionDepth_; }

 private:
  qor::util::file::log::ILog *log_;
  DataCache::IModelDa *hostModel_;
  std::map<DataCache::IEntityDa *, org::asam::ods::_objref_ApplicationElement *> elementCache_;
  std::map<DataCache::IEntityDa *, uint64_t> entityAids_;
  IConnect *connection_;
  org::asam::ods::_objref_ApplicationStructure *applicationStructure_ = nullptr;
  org::asam::ods::_objref_ApplElemAccess *applElemAccess_ = nullptr;
  int32_t transactionDepth_ = 0;
  PluginParameters *parameters_;
  bool orderByReady_ = false;
  OrderByTable orderByTable_;
  org::asam::ods::ApplicationStructureValue *structureValue_ = nullptr;
  std::map<DataCache::IAttributeDa *, const org::asam::ods::ApplAttr *> serverAttributes_;
};

// One use of the model cache's server transaction in a scope: started on
// construction, committed by Commit, aborted when the scope is left without
// it. The abort never throws out of the destructor.
class AutoTransactionObj {
 public:
  explicit AutoTransactionObj(ModelCache &cache);
  ~AutoTransactionObj();
  AutoTransactionObj(const AutoTransactionObj &) = delete;
  AutoTransactionObj &operator=(const AutoTransactionObj &) = delete;
  void Commit();

 private:
  bool active_ = false;
  ModelCache *cache_;
};

}  // namespace Zelt5
