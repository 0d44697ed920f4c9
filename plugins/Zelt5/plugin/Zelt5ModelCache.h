// plugins/Zelt5/plugin/Zelt5ModelCache.h - the per-driver memory of the server's model.
//
// The order-by table: the parameter "orderbyattributes" names, per entity,
// the attribute by which every query of that entity is ordered
// ("Test=name;Meas = measurement_begin").
#pragma once

#include <map>
#include <string>

#include "log/Log.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "qor/kelp/StringBase.h"

namespace Zelt5 {

using OrderByTable = std::map<DataCache::IEntityDa *, qor::kelp::StringBase>;

// Parses the order-by text against the host model: items split at ";",
// entity and attribute at "=", both trimmed of blanks, tabs and line ends.
// Unknown entities and attributes give an Error line and are skipped; an
// item without attribute is skipped silently; a later item for the same
// entity wins. A null model throws eModelContradictionDa (42) at the first
// complete item.
OrderByTable BuildOrderByTable(DataCache::IModelDa *model, qor::util::file::log::ILog &log,
                               const std::u16string &text);

}  // namespace Zelt5
