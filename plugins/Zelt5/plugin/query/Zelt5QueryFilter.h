// plugins/Zelt5/plugin/query/Zelt5QueryFilter.h - the host's query structure as ODS query conditions.
//
// The host hands a flat list of conditions and logical operators on the
// attributes of one of its entities (DataCache::IQueryStructureDa). Two
// translations serve the two ways of asking the server:
//
// - BuildQueryExtConditions fills the condSeq and joinSeq of a
//   QueryStructureExt: conditions on attributes of the entity, and paths
//   through references, with one join per step into another entity. A path
//   that ends at the primary key of a related instance becomes a condition on
//   the reference itself, without a join.
// - BuildQueryStructure fills the condSeq and operSeq of a classic
//   QueryStructure, which has no joins. A condition it cannot express is
//   left to the caller (the host filters the superset): it is dropped with
//   the operators around it, with a Warning. Dropping is only a superset of
//   the answer for a pure conjunction, so a structure holding OR or NOT that
//   would need a drop is refused with 156 before anything reaches the server.
//
//   Zelt5::QueryFilterContext context{log, cache};
//   org::asam::ods::QueryStructureExt query;
//   bool paths = Zelt5::BuildQueryExtConditions(context, entity, hostQuery, query);
//
// Failures: an unknown attribute or a broken path throws
// DataCache::cErrCodeDa 156 after an Error line; a join over an attribute
// that is no reference throws a DataCache::ToIntMsgDa with 23; an unknown
// host operator throws org::asam::ods::AoException (AO_QUERY_TYPE_INVALID);
// a value the conversion refuses throws 23. Items appended before a failure
// stay in the structure, which must not be sent.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/QueryDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/Log.h"

namespace Zelt5 {

class ModelCache;
struct PluginParameters;

// The conversion of a condition's value buffer into the server's value:
// enumeration may be null, attribute (the server's description of the
// value attribute) may be null. False when the buffer cannot be converted.
using ConditionValueConverter = bool (*)(const DataCache::ToValueContainerDa &in,
                                         DataCache::IEnumerationDa *enumeration,
                                         const org::asam::ods::ApplAttr *attribute, org::asam::ods::TS_Value &out,
                                         qor::util::file::log::ILog &log, const PluginParameters &parameters);

struct QueryFilterContext {
  qor::util::file::log::ILog &log;
  // Aids, server attribute descriptions and the plug-in parameters.
  ModelCache &cache;
  // The plug-in's value conversion unless another is given; with none,
  // every condition value fails with eNotImplementedDa (1).
  ConditionValueConverter convert = &ContainerToTsValue;
};

// The extended form. True when at least one condition used a path.
bool BuildQueryExtConditions(QueryFilterContext &context, DataCache::IEntityDa *entity,
                             DataCache::IQueryStructureDa &query, org::asam::ods::QueryStructureExt &out);

// The classic form: relInst {0, 0}, relName "", then condSeq and operSeq.
void BuildQueryStructure(QueryFilterContext &context, DataCache::IEntityDa *entity,
                         DataCache::IQueryStructureDa &query, org::asam::ods::QueryStructure &out);

// The ODS opcode of a host condition: string values compare without case
// unless the condition is case-sensitive; pattern operators on numbers are
// plain (in)equality. An unknown host operator throws AoException.
org::asam::ods::SelOpcode MapSelOpcode(DataCache::IQueryConditionDa &condition);

// The host's pattern in the server's wildcards ("?" one character, "*" any
// characters), translated character by character so a translated character
// is never translated again.
std::u16string TranslateWildcards(const std::u16string &pattern, char16_t single, char16_t any);

// Appends a join unless one with the same aids and the same name (byte for
// byte; the joining type is not compared) is there. A null name stays null.
void AddJoin(org::asam::ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid, const char *refName,
             org::asam::ods::JoinType joiningType);
// A join over a reference: a multi-valued reference whose inverse is
// single-valued runs the other way over the inverse's relation.
void AddRelationJoin(org::asam::ods::JoinDefSequence &joins, uint64_t fromAid, uint64_t toAid,
                     DataCache::IAttributeDa &reference, org::asam::ods::JoinType joiningType);

}  // namespace Zelt5
