// plugins/Zelt5/plugin/Zelt5QueryConditions.h - the host's query conditions as ODS query structures.
//
// The host hands a flat list of conditions and logical operators (elements
// numbered from 1: 0 condition, 1 AND, 2 OR, 3 NOT, 4 "(", 5 ")"). The
// extended form follows reference paths with joins (QueryStructureExt);
// the classic form (QueryStructure) has no joins and leaves out what it
// cannot express, so the host receives a superset it filters itself. That
// is only sound for a pure conjunction: a condition that would have to be
// left out of a structure with OR or NOT fails the build with 156 instead,
// before anything reaches the server.
//
// Host wildcards are translated to the ODS ones ('?' one character, '*'
// any run) character by character, so a host whose wildcards are the other
// way round keeps its meaning.
#pragma once

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/QueryDa.h"

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

class ModelCache;

struct QueryBuildContext {
  qor::util::file::log::ILog &log;
  ModelCache &cache;
};

// Extended conditions and joins; true when any condition was extended.
bool BuildQueryExtConditions(QueryBuildContext &context, DataCache::IEntityDa *entity,
                             DataCache::IQueryStructureDa &query, org::asam::ods::QueryStructureExt &out);
// The classic structure (relInst and relName reset, condSeq and operSeq).
void BuildQueryStructure(QueryBuildContext &context, DataCache::IEntityDa *entity, DataCache::IQueryStructureDa &query,
                         org::asam::ods::QueryStructure &out);

org::asam::ods::SelOpcode MapSelOpcode(DataCache::IQueryConditionDa &condition);
// Opcode, wildcards written back into the condition's values, and the value.
bool FillConditionValue(DataCache::IQueryConditionDa &condition, DataCache::IEnumerationDa *enumeration,
                        const org::asam::ods::ApplAttr *attribute, org::asam::ods::SelOpcode &oper,
                        org::asam::ods::TS_Value &value, QueryBuildContext &context);
// Appends unless a join with the same ends and name is there.
void AddJoin(org::asam::ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid, const char *refName,
             org::asam::ods::JoinType type);

}  // namespace Zelt5
