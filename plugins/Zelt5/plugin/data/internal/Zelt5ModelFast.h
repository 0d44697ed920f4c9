// plugins/Zelt5/plugin/data/internal/Zelt5ModelFast.h - rules of the model loads that need no server.
//
// The loads lower base-type names, decide which base relations an entity
// may use more than once, and append SQL statements for inverse relations
// the server's model lacks to a file the user names ("geninvsql").
//
//   Zelt5::LowerAscii(u"AoSubTest");                                   // "aosubtest"
//   Zelt5::AppendInverseSql(path, {u"Test", u"children", u"children", u"Step", u"parent", 12, 13});
#pragma once

#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "qor/kelp/StringBase.h"

namespace Zelt5 {

// Lowers 'A' to 'Z' only; every other code unit stays as it is.
std::u16string LowerAscii(std::u16string text);

// Whether the entity may use the base relation more than once ("children"
// of the ASAM test and equipment hierarchies, a few relations of
// AoEnvironment, AoMeasurement, AoMeasurementQuantity and AoUnit). Names
// compare without case; a null entity allows nothing.
bool IsMultiUseBaseRelation(const qor::kelp::StringBase &baseRelation, DataCache::IEntityDa *entity);

// One missing inverse relation, as the SQL file describes it: the inverse
// is added on the target, pointing back at the source's relation.
struct InverseSql {
  std::u16string targetName;
  std::u16string inverseName;
  // The inverse's base relation; empty writes NULL.
  std::u16string inverseBaseName;
  std::u16string sourceName;
  std::u16string relationName;
  uint64_t targetAid = 0;
  uint64_t sourceAid = 0;
};

// The statements for one inverse (UTF-8, "\n" line ends). Names between
// single quotes have their single quotes doubled; names in the opening
// comment cannot end it; aids are full unsigned 64-bit numbers.
std::string InverseSqlText(const InverseSql &inverse);
// Appends the statements to the file (a path text of the design); a file
// that cannot be opened gets nothing, and nothing is reported.
void AppendInverseSql(const std::u16string &path, const InverseSql &inverse);

}  // namespace Zelt5
