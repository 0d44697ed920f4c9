// testing/odsserver/Access.h - the test server's ApplElemAccess.
//
// getInstances and getInstancesExt answer from the instance rows (Query.h);
// each call is recorded with the structure in its record form
// ("ApplElemAccess::getInstancesExt(anu=[2.Id] cond=[...] ..., how_many=5)").
// A programmed "nil" answers an empty result. The other operations are
// recorded and refused with AO_NOT_IMPLEMENTED.
#pragma once

#include <omniORB4/CORBA.h>

#include "testing/odsserver/Model.h"
#include "testing/odsserver/Query.h"
#include "testing/odsserver/Structure.h"

namespace odsserver {

// The ApplElemAccess object over the model and rows (both outlive it).
CORBA::Object_ptr MakeApplElemAccess(PortableServer::POA_ptr poa, const Model &model, const Rows &rows, EnterCall enter);

}  // namespace odsserver
