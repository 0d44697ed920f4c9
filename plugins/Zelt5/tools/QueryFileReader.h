// plugins/Zelt5/tools/QueryFileReader.h - the XML query file of the query
// mode, read into the extended query structure of the ODS interface.
//
// The file's vocabulary is the interface's own: elements named after its
// members, enumerated values by their enumerator names, and every sequence
// entry an element "item":
//
//   <QueryStructureExt>
//     <anuSeq><item><attr><aid><high>0</high><low>12</low></aid><aaName>Name</aaName></attr>
//       <unitId><high>0</high><low>0</low></unitId><aggregate>NONE</aggregate></item></anuSeq>
//     <condSeq/><joinSeq/><orderBy/><groupBy/>
//   </QueryStructureExt>
#pragma once

#include <cstdint>
#include <string_view>

namespace org::asam::ods {
struct QueryStructureExt;
}

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5utils {

// Appends what the file states to the five sequences of `query`. 0 when the
// file was read; 0x80004005 when it does not load or its document element is
// not "QueryStructureExt". A missing element throws ComError(0x80004003); an
// unknown name writes its Error line and throws std::exception.
int32_t ReadQueryStructureExt(qor::util::file::log::ILog &log, const char16_t *path,
                              org::asam::ods::QueryStructureExt &query);

// The same over a document held in memory (the fuzz target's way in).
int32_t ReadQueryStructureExtFromText(qor::util::file::log::ILog &log, std::string_view xml,
                                      org::asam::ods::QueryStructureExt &query);

// Locale-independent decimal text to double: at most 17 significant digits,
// exponent markers e, E, d and D, stops silently at the first character that
// fits no step.
double ParseDecimalDouble(const char16_t *text);

// _wtol rules: white space, sign, digits up to the first other character;
// no digits give 0, values beyond the 32-bit range the nearest limit.
int32_t ParseLong(const char16_t *text);

}  // namespace Zelt5utils
