// testing/odsserver/Access.h - the test server's ApplElemAccess.
//
// getInstances and getInstancesExt answer from the instance rows (Query.h);
// each call is recorded with the structure in its record form
// ("ApplElemAccess::getInstancesExt(anu=[2.Id] cond=[...] ..., how_many=5)").
// A programmed "nil" answers an empty result. The other operations are
// recorded and refused with AO_NOT_IMPLEMENTED, insertInstances and
// updateInstances too unless writes are given (Writes.h).
//
// An anomaly, chosen per test, bends every answer the way a faulty server
// would: "duplicate-column" (the last column once more, its name in upper
// case), "missing-column" (the last column left out), "invalid-id" (the
// second id flagged invalid), "id-zero" (the first id 0),
// "string-reference" (columns of single relations as text), "fewer-rows"
// (every column but the first one row short), "plain-aggregate-names"
// (aggregated columns named as their attribute: "Size", not "MAX(Size)").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "testing/odsserver/Model.h"
#include "testing/odsserver/Query.h"
#include "testing/odsserver/Structure.h"
#include "testing/odsserver/Writes.h"

namespace odsserver {

// The value matrix of an instance (aid, iid) in calculated or storage mode,
// or an AoException; getValueMatrix and getValueMatrixInMode answer it,
// recorded as "getValueMatrix(<aid>:<iid>)" and
// "getValueMatrixInMode(<aid>:<iid>, CALCULATED|STORAGE)".
using MatrixSource = std::function<CORBA::Object_ptr(int64_t aid, int64_t iid, bool calculated)>;

// The ids related to instance (aid, iid) over the named relation; false
// when the server knows none. getRelInst answers them, recorded as
// "getRelInst(<aid>:<iid>, <relation>)".
using RelatedSource =
    std::function<bool(int64_t aid, int64_t iid, const std::string &relation, std::vector<int64_t> &ids)>;

// The ApplElemAccess object over the model and rows (both outlive it).
// Without a matrix source the value matrix operations are refused, without
// a related source getRelInst.
CORBA::Object_ptr MakeApplElemAccess(PortableServer::POA_ptr poa, const Model &model, const Rows &rows, EnterCall enter,
                                     const std::string &anomaly = "", MatrixSource matrices = {},
                                     InstanceWrites writes = {}, RelatedSource related = {});
// Whether the name is one of the anomalies above (or empty).
bool KnownAnomaly(const std::string &anomaly);

}  // namespace odsserver
