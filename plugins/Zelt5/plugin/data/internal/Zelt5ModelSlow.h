// plugins/Zelt5/plugin/data/internal/Zelt5ModelSlow.h - the model load element by element.
//
// Walks the server's ApplicationStructure object: every element, attribute
// and relation is asked for its properties one remote call at a time. Used
// when the parameters ask for it ("modelaccess" ApplicationStructure) and
// when the structure value cannot be fetched in one piece. It creates no
// enumerations, filters no attribute and names relation targets by name.
//
//   Zelt5::ModelSlow::BuildModel(cache, log);   // only the first two server calls throw
#pragma once

#include "qor/log/Log.h"

namespace Zelt5 {

class ModelCache;

namespace ModelSlow {

// The whole build. Failures of single elements, attributes, relations and
// inverses are logged and skipped; the application structure and its
// element list leave by exception.
void BuildModel(ModelCache &cache, qor::util::file::log::ILog &log);

}  // namespace ModelSlow
}  // namespace Zelt5
