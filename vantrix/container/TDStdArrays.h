// vantrix/container/TDStdArrays.h - the shared one-dimensional arrays of the basic
// numeric kinds, built once and registered for the life of the type manager.
#pragma once

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

TDR const &GetIbyt1DTD();
TDR const &GetInt1DTD();
TDR const &GetLong1DTD();
TDR const &GetQuad1DTD();
TDR const &GetUbyt1DTD();
TDR const &GetUWord1DTD();
TDR const &GetULong1DTD();
TDR const &GetUQuad1DTD();
TDR const &GetSingle1DTD();
TDR const &GetDbl1DTD();

VANTRIX_API_END
