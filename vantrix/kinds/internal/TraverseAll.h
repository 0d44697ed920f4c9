// The descriptor walk's recursion predicate for walks that go into every
// element: several walks of the kinds share it.
#pragma once

#include "vantrix/descriptor/TD.h"

namespace vantrix::kinds {
inline bool RecurseAlways(TDImpPtr const &, void *) { return true; }
}  // namespace vantrix::kinds
