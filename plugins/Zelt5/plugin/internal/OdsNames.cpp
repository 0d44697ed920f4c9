/*
 * Maps ODS error-code numbers to their names and turns server text into UTF-16. A code is used
 * directly as an index into a fixed name table, and anything outside the table's range reads as
 * "UNKNOWN". ServerText accepts a null pointer and hands the bytes to FromUtf8Text for the UTF-8
 * conversion.
 */
#include "plugins/Zelt5/plugin/internal/OdsNames.h"

#include "plugins/Zelt5/plugin/internal/Utf.h"

namespace Zelt5 {
namespace {

// The position of each name is its ODS error code: index 0 is AO_UNKNOWN_ERROR, 1 is
// AO_ACCESS_DENIED, and so on. OdsErrorCodeName indexes the table directly, so entries must not be
// reordered or removed. The tests rely on 42 reading as AO_NOT_FOUND and 57 as
// AO_QUERY_TIMEOUT_EXCEEDED.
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

}  // namespace

std::u16string OdsErrorCodeName(int code) {
  // The count comes from the array itself, so a name appended to the table widens the accepted
  // range without any other change.
  constexpr int count = static_cast<int>(sizeof kErrorCodeNames / sizeof kErrorCodeNames[0]);
  // Negative codes fail the first test and also give "UNKNOWN", so no out-of-range index is ever
  // read.
  return code >= 0 && code < count ? kErrorCodeNames[code] : u"UNKNOWN";
}

// Constructing std::string from a null pointer is undefined, so null is turned into an empty
// string before conversion.
std::u16string ServerText(const char *text) { return FromUtf8Text(text ? std::string(text) : std::string()); }

}  // namespace Zelt5
