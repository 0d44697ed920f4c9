// plugins/Zelt5/plugin/internal/OdsNames.h - names of ODS values in log
// lines and status messages, and server text as UTF-16.
#pragma once

#include <string>

namespace Zelt5 {

// The ASAM ODS error-code name; "UNKNOWN" for codes the name table does not
// hold (61 and above).
std::u16string OdsErrorCodeName(int code);
// Text from the server (UTF-8; invalid bytes become U+FFFD); null gives "".
std::u16string ServerText(const char *text);

}  // namespace Zelt5
