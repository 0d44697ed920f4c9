// plugins/Zelt5/plugin/data/Zelt5RelatedInstances.cpp - related instances by a reference attribute's name.
#include "plugins/Zelt5/plugin/data/internal/Zelt5RelatedInstances.h"

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace ods = org::asam::ods;

namespace Zelt5 {

// Walks the element's relations in order, one remote getRelationName call each, and returns on the
// first whose name matches; Compare is case-sensitive, so "Children" does not match "children".
ods::InstanceElementIterator_ptr GetRelatedInstancesIterator(ods::InstanceElement_ptr instance,
                                                            DataCache::IAttributeDa &attribute) {
  const qor::kelp::StringBase name = attribute.GetName();
  ods::ApplicationElement_var element = instance->getApplicationElement();
  ods::ApplicationRelationSequence_var relations = element->getAllRelations();
  for (CORBA::ULong i = 0; i < relations->length(); ++i) {
    CORBA::String_var relationName = relations[i]->getRelationName();
    // FromUtf8 turns the server's UTF-8 name into the host's string type before comparing.
    if (FromUtf8(relationName.in()).Compare(name) == 0) return instance->getRelatedInstances(relations[i], "*");
  }
  // Reached only when nothing matched, including an element with zero relations. For attribute
  // children the message ends with: Attribute "children" not found!
  DataCache::ToIntMsgDa status;
  // The status prefix names the source as the rest of the lookups do.
  status.Set("Zelt5Util", __LINE__, DataCache::eModelContradictionDa);
  qor::kelp::StringBase message = status.GetMessage();
  message += u"DataCache plugin: Attribute \"";
  message += name;
  message += u"\" not found!";
  status.SetMessage(message);
  throw status;
}

}  // namespace Zelt5
