// vantrix/data/TDTraverse.h - walks over a descriptor tree at the imp level that
// other kinds build on (the handle forms and queries are members of TD, TDR
// and TDW).
#pragma once

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Whether the tree holds a variant or a class instance as data (element
// types of refnums are not looked into).
bool ContainsVariantOrClassInstance(TDImp const *imp);

VANTRIX_API_END
