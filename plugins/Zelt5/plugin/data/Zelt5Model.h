// plugins/Zelt5/plugin/data/Zelt5Model.h - loading the server's application model into the host's model.
//
// The load tells the host its base model, removes an entity named
// "environment" and builds the host's entities, attributes, enumerations
// and relations from the server's application structure, fetched in one
// piece (getApplicationStructureValue) or, with "modelaccess"
// ApplicationStructure and when the one piece cannot be had, element by
// element.
//
//   Zelt5::LoadModel(parameters, cache, log);   // server failures leave translated
#pragma once

#include "qor/log/Log.h"

namespace Zelt5 {

class ModelCache;
struct PluginParameters;

// The whole load. Server and ORB failures leave as DataCache::ToIntMsgDa
// or DataCache::cErrCodeDa 65; the host's refusals of single items are
// logged and skipped.
void LoadModel(PluginParameters &parameters, ModelCache &cache, qor::util::file::log::ILog &log);

// The fast build from the structure value of the cache.
void BuildModelFast(PluginParameters &parameters, ModelCache &cache, qor::util::file::log::ILog &log);

}  // namespace Zelt5
