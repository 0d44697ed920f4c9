// plugins/Zelt5/plugin/data/internal/Zelt5RelatedInstances.h - the related instances of a
// server instance through the name of a host reference attribute.
//
// The host names a reference by its attribute; the server wants the
// ApplicationRelation object. The relation is found among the instance's
// element's relations by its exact name.
//
//   ods::InstanceElementIterator_var it = Zelt5::GetRelatedInstancesIterator(instance, *attribute);
#pragma once

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"

namespace org::asam::ods {
class _objref_InstanceElement;
class _objref_InstanceElementIterator;
}  // namespace org::asam::ods

namespace Zelt5 {

// The iterator of getRelatedInstances (pattern "*") over the first relation
// of the instance's element whose name equals the attribute's name exactly;
// the caller releases it. No such relation throws a DataCache::ToIntMsgDa
// with eModelContradictionDa (42); server and ORB failures pass through.
org::asam::ods::_objref_InstanceElementIterator *GetRelatedInstancesIterator(
    org::asam::ods::_objref_InstanceElement *instance, DataCache::IAttributeDa &attribute);

}  // namespace Zelt5
