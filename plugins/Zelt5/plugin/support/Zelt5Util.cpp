// plugins/Zelt5/plugin/support/Zelt5Util.cpp - the name tables.
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

#include <iterator>

namespace Zelt5 {
namespace {

// Position is the ODS error code, so the order must not change. The 61 entries cover codes 0 to
// 60, and code 42 is AO_NOT_FOUND.
const char16_t *const kErrorCodeNames[] = {
    u"AO_UNKNOWN_ERROR",
    u"AO_ACCESS_DENIED",
    u"AO_BAD_OPERATION",
    u"AO_BAD_PARAMETER",
    u"AO_CONNECT_FAILED",
    u"AO_CONNECT_REFUSED",
    u"AO_CONNECTION_LOST",
    u"AO_DUPLICATE_BASE_ATTRIBUTE",
    u"AO_DUPLICATE_NAME",
    u"AO_DUPLICATE_VALUE",
    u"AO_HAS_INSTANCES",
    u"AO_HAS_REFERENCES",
    u"AO_IMPLEMENTATION_PROBLEM",
    u"AO_INCOMPATIBLE_UNITS",
    u"AO_INVALID_ASAM_PATH",
    u"AO_INVALID_ATTRIBUTE_TYPE",
    u"AO_INVALID_BASE_ELEMENT",
    u"AO_INVALID_BASETYPE",
    u"AO_INVALID_BUILDUP_FUNCTION",
    u"AO_INVALID_COLUMN",
    u"AO_INVALID_COUNT",
    u"AO_INVALID_DATATYPE",
    u"AO_INVALID_ELEMENT",
    u"AO_INVALID_LENGTH",
    u"AO_INVALID_ORDINALNUMBER",
    u"AO_INVALID_RELATION",
    u"AO_INVALID_RELATION_RANGE",
    u"AO_INVALID_RELATION_TYPE",
    u"AO_INVALID_RELATIONSHIP",
    u"AO_INVALID_SET_TYPE",
    u"AO_INVALID_SMATLINK",
    u"AO_INVALID_SUBMATRIX",
    u"AO_IS_BASE_ATTRIBUTE",
    u"AO_IS_BASE_RELATION",
    u"AO_IS_MEASUREMENT_MATRIX",
    u"AO_MATH_ERROR",
    u"AO_MISSING_APPLICATION_ELEMENT",
    u"AO_MISSING_ATTRIBUTE",
    u"AO_MISSING_RELATION",
    u"AO_MISSING_VALUE",
    u"AO_NO_MEMORY",
    u"AO_NO_PATH_TO_ELEMENT",
    u"AO_NOT_FOUND",
    u"AO_NOT_IMPLEMENTED",
    u"AO_NOT_UNIQUE",
    u"AO_OPEN_MODE_NOT_SUPPORTED",
    u"AO_SESSION_LIMIT_REACHED",
    u"AO_SESSION_NOT_ACTIVE",
    u"AO_TRANSACTION_ALREADY_ACTIVE",
    u"AO_TRANSACTION_NOT_ACTIVE",
    u"AO_HAS_BASE_RELATION",
    u"AO_HAS_BASE_ATTRIBUTE",
    u"AO_UNKNOWN_UNIT",
    u"AO_NO_SCALING_COLUMN",
    u"AO_QUERY_TYPE_INVALID",
    u"AO_QUERY_INVALID",
    u"AO_QUERY_PROCESSING_ERROR",
    u"AO_QUERY_TIMEOUT_EXCEEDED",
    u"AO_QUERY_INCOMPLETE",
    u"AO_QUERY_INVALID_RESULTTYPE",
    u"AO_INVALID_VALUEMATRIX_STRUCTURE",
};

// The data types in code order, with the host value type of each.
struct DataTypeEntry {
  // Standard spelling of the data type; DataTypeFromName compares against it exactly.
  const char16_t *name;
  // Value handed out by HostValueType; 0 marks types without a host value type (DT_UNKNOWN, DT_ID,
  // DS_ID).
  int32_t hostType;
};
// Index is the data type code, because DataTypeText and HostValueType index the table directly and
// DataTypeFromName returns the position. Read row by row, DS_STRING is 15, DS_DCOMPLEX is 24 (host
// type 6), DT_ENUM is 30 and DS_ENUM is 31.
const DataTypeEntry kDataTypes[] = {
    {u"DT_UNKNOWN", 0},        {u"DT_STRING", 8},    {u"DT_SHORT", 2},
    {u"DT_FLOAT", 5},          {u"DT_BOOLEAN", 2},   {u"DT_BYTE", 1},
    {u"DT_LONG", 3},           {u"DT_DOUBLE", 6},    {u"DT_LONGLONG", 4},
    {u"DT_ID", 0},             {u"DT_DATE", 7},      {u"DT_BYTESTR", 8},
    {u"DT_BLOB", 8},           {u"DT_COMPLEX", 5},   {u"DT_DCOMPLEX", 6},
    {u"DS_STRING", 8},         {u"DS_SHORT", 2},     {u"DS_FLOAT", 5},
    {u"DS_BOOLEAN", 2},        {u"DS_BYTE", 1},      {u"DS_LONG", 3},
    {u"DS_DOUBLE", 6},         {u"DS_LONGLONG", 4},  {u"DS_COMPLEX", 5},
    {u"DS_DCOMPLEX", 6},       {u"DS_ID", 0},        {u"DS_DATE", 7},
    {u"DS_BYTESTR", 8},        {u"DT_EXTERNALREFERENCE", 8},
    {u"DS_EXTERNALREFERENCE", 8},
    {u"DT_ENUM", 3},           {u"DS_ENUM", 3},
};
constexpr int32_t kDataTypeCount = int32_t(std::size(kDataTypes));
// Pins the table at 32 entries, so adding or dropping one fails the build instead of silently
// shifting the codes that IsSequenceDataType lists by number.
static_assert(kDataTypeCount == 32);

}  // namespace

// Each listed enumerator gets its own case that returns its own spelling, so the text follows the
// enumerator names and cannot drift from them. Any value without a case leaves the switch and gets
// the fallback below.
const char16_t *StatusCodeText(DataCache::cErrCodeDa code) {
  using namespace DataCache;
  switch (code) {
// The u"" prefix joined to the stringized name makes the whole literal UTF-16. For example,
// ZELT5_NAME(eOkDa) expands to case eOkDa: return u"eOkDa";.
#define ZELT5_NAME(c) \
  case c:             \
    return u"" #c;
    // An enumerator may appear only once here, because a repeated case label does not compile.
    // Enumerators left out of the list fall through to "eUnknownDa".
    ZELT5_NAME(eOkDa) ZELT5_NAME(eNotImplementedDa) ZELT5_NAME(eIllegalMatrixDa) ZELT5_NAME(eIllegalChannelDa)
    ZELT5_NAME(eIllegalScalarDa) ZELT5_NAME(eIllegalFlagDa) ZELT5_NAME(eIllegalPositionDa)
    ZELT5_NAME(eIllegalExternSwitchDa) ZELT5_NAME(eIllegalInstanceDa) ZELT5_NAME(eIllegalNamespaceDa)
    ZELT5_NAME(eWrongValueTypeDa) ZELT5_NAME(eWrongInputDa) ZELT5_NAME(eWrongEntityTypeDa)
    ZELT5_NAME(eWrongAttributeTypeDa) ZELT5_NAME(eWrongAggregateTypeDa) ZELT5_NAME(eWrongInterfaceDa)
    ZELT5_NAME(eNoValueSetDa) ZELT5_NAME(eNoEnumerationDa) ZELT5_NAME(eNoInstIdentifierDa) ZELT5_NAME(eNoDatabaseDa)
    ZELT5_NAME(eNoHeaderVariableDa) ZELT5_NAME(eNoEntityDa) ZELT5_NAME(eNoSupertypeDa) ZELT5_NAME(eNoSubtypeDa)
    ZELT5_NAME(eNoInstanceDa) ZELT5_NAME(eNoAttributeDa) ZELT5_NAME(eNoScalarDa) ZELT5_NAME(eNoChannelDa)
    ZELT5_NAME(eNoMatrixDa) ZELT5_NAME(eNoInterfaceDa) ZELT5_NAME(eEntityNotEmptyDa)
    ZELT5_NAME(eFlagPreventsOperationDa) ZELT5_NAME(eModelContradictionDa) ZELT5_NAME(eVirtualFunctionDa)
    ZELT5_NAME(eNoDefinedValueDa) ZELT5_NAME(eEntityExistsAlreadyDa) ZELT5_NAME(eAttributeExistsAlreadyDa)
    ZELT5_NAME(eInstanceExistsAlreadyDa) ZELT5_NAME(eInterfaceExistsAlreadyDa) ZELT5_NAME(eInterfaceNoConnectionDa)
    ZELT5_NAME(eInterfaceNotImplementedDa) ZELT5_NAME(eInterfaceOpenEnvErrorDa) ZELT5_NAME(eInterfaceCloseEnvErrorDa)
    ZELT5_NAME(eInterfaceMetaDataErrorDa) ZELT5_NAME(eInterfaceDataErrorDa) ZELT5_NAME(eInterfaceGetModelErrorDa)
    ZELT5_NAME(eInterfacePutModelErrorDa) ZELT5_NAME(eInterfaceGetDataErrorDa) ZELT5_NAME(eInterfacePutDataErrorDa)
    ZELT5_NAME(eInterfacePutDataAsErrorDa) ZELT5_NAME(eInterfaceGetValueErrorDa)
    ZELT5_NAME(eInterfacePutValueErrorDa) ZELT5_NAME(eInterfaceListDataErrorDa)
    ZELT5_NAME(eInterfaceCountDataErrorDa) ZELT5_NAME(eFileNotOpen) ZELT5_NAME(eMemoryAllocError)
    ZELT5_NAME(eNotInitializedDa) ZELT5_NAME(eReadOnlyDa) ZELT5_NAME(eNotEnoughDiskSpace)
    ZELT5_NAME(eWarningNotAllAvailableDa) ZELT5_NAME(eWarningMaxNumberReachedDa) ZELT5_NAME(eNoValueDa)
    ZELT5_NAME(eNoSelectCriterionDa) ZELT5_NAME(eFilterNotDefinedDa) ZELT5_NAME(eFilterAlreadyDefinedDa)
    ZELT5_NAME(eMissingBracketOnDa) ZELT5_NAME(eMissingBracketOffDa) ZELT5_NAME(eFilterSyntaxErrorDa)
    ZELT5_NAME(eOperatorNotSupportedDa) ZELT5_NAME(eNoFilterOperandValueDa) ZELT5_NAME(eNoNamespaceDa)
#undef ZELT5_NAME
  }
  // Reached for every value the switch does not name, including values outside the enumeration.
  return u"eUnknownDa";
}

qor::kelp::StringBase StatusCodeName(const DataCache::cErrCodeDa &code) {
  return qor::kelp::StringBase(StatusCodeText(code));
}

const char16_t *ErrorCodeText(int32_t code) {
  // The size is cast to int32_t so the comparison stays signed and a negative code is refused
  // rather than wrapped. For example, 42 gives "AO_NOT_FOUND", while 61 and -1 give "UNKNOWN".
  return code >= 0 && code < int32_t(std::size(kErrorCodeNames)) ? kErrorCodeNames[code] : u"UNKNOWN";
}

qor::kelp::StringBase ErrorCodeName(int32_t code) { return qor::kelp::StringBase(ErrorCodeText(code)); }

const char16_t *DataTypeText(int32_t dataType) {
  // Unlike the other lookups, an out-of-range code gives null, for example 32 or -3, so callers
  // must test the result before use.
  return dataType >= 0 && dataType < kDataTypeCount ? kDataTypes[dataType].name : nullptr;
}

// Linear scan over all 32 names with an exact, case-sensitive Compare. For example, "DS_DCOMPLEX"
// gives 24, while "ds_dcomplex" matches nothing.
int32_t DataTypeFromName(const qor::kelp::StringBase &name) {
  for (int32_t code = 0; code < kDataTypeCount; ++code) {
    if (name.Compare(kDataTypes[code].name) == 0) return code;
  }
  // A miss and the name "DT_UNKNOWN" both return 0, so the result cannot tell them apart.
  return 0;
}

int32_t HostValueType(int32_t dataType) {
  // Out-of-range codes give 0, the same value as the table's own 0 entries. HostValueType(24)
  // reads 6 from the DS_DCOMPLEX row.
  return dataType >= 0 && dataType < kDataTypeCount ? kDataTypes[dataType].hostType : 0;
}

bool IsSequenceDataType(int32_t dataType) {
  // The codes follow the table order: 15 to 27 run from DS_STRING to DS_BYTESTR, 29 is
  // DS_EXTERNALREFERENCE and 31 is DS_ENUM. The gaps 28 and 30 are DT_EXTERNALREFERENCE and
  // DT_ENUM, so this test must change together with any reordering of kDataTypes.
  return (dataType >= 15 && dataType <= 27) || dataType == 29 || dataType == 31;
}

}  // namespace Zelt5
