// vantrix/container/TDStdArrays.cpp - one registered entry per standard array.
#include "vantrix/container/TDStdArrays.h"

#include "vantrix/container/TDArray.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

// Looks up the descriptor held in `entry`, building it on first use from a lambda that wraps the
// getter's element in a one-dimensional `TDRArray` with no name; the getter runs only inside that
// lambda.
TDR const &Standard(GlobalTypeEntry &entry, TDR const &(*element)()) {
  // Racing first callers both build one; the registration keeps the first.
  return TDSharedType(entry, [element] { return TDRArray(1, element(), nullptr); });
}

// One registration slot per getter below, so each standard array is registered apart from the
// others.
GlobalTypeEntry gIbyt, gInt, gLong, gQuad, gUbyt, gUWord, gULong, gUQuad, gSingle, gDbl;

}  // namespace

// Each getter hands `Standard` its own slot and the matching element getter; the ten differ only
// in that pair.
TDR const &GetIbyt1DTD() { return Standard(gIbyt, &GetiB); }
TDR const &GetInt1DTD() { return Standard(gInt, &GetiW); }
TDR const &GetLong1DTD() { return Standard(gLong, &GetiL); }
TDR const &GetQuad1DTD() { return Standard(gQuad, &GetiQ); }
TDR const &GetUbyt1DTD() { return Standard(gUbyt, &GetuB); }
TDR const &GetUWord1DTD() { return Standard(gUWord, &GetuW); }
TDR const &GetULong1DTD() { return Standard(gULong, &GetuL); }
TDR const &GetUQuad1DTD() { return Standard(gUQuad, &GetuQ); }
TDR const &GetSingle1DTD() { return Standard(gSingle, &GetfS); }
TDR const &GetDbl1DTD() { return Standard(gDbl, &GetfD); }
