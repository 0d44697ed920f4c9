// oslayer/version.h - the version resource of a file.
//
// A file's version resource is kept beside it in the sidecar text file
// "<file>.version" (UTF-8, "Name=Value" lines, CR LF or LF). Lines before the
// first group header set the fixed information ("FileVersion=1.2.3.4",
// "ProductVersion=1.2.3.4"); a header "[llllcccc]" (language and code page,
// eight hex digits, for example "[040904b0]") opens the string table of that
// pair, and the headers in file order make the translation table. A file
// without a sidecar has no version resource.
//
//   FileVersion=19.0.1.7
//   [040904b0]
//   ProductName=Stavely Runtime
//   ProductVersion=19.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oslayer/Export.h"

namespace oslayer::version {

struct Translation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

struct StringTable {
  Translation pair;
  std::vector<std::pair<std::string, std::string>> values;  // in file order
};

struct Resource {
  // Fixed file information: the high and low 32 bits of each version
  // (16-bit parts major.minor in MS, build.revision in LS).
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  std::vector<Translation> translations;
  std::vector<StringTable> tables;
};

// "<path>.version" for a path text (design or native form).
OSLAYER_API std::string sidecarPath(const std::string &path);
// Reads the resource of a file; false when it has none.
OSLAYER_API bool read(const std::string &path, Resource &out);
// Parses sidecar text; never fails (a malformed line is skipped, a malformed
// version number leaves its field 0, lines under a malformed header are
// skipped until the next good one).
OSLAYER_API Resource parse(std::string_view text);
// The string value of a query path "\StringFileInfo\040904b0\ProductName"
// (the pair's hex digits compared ignoring case, the name exactly); false
// when the table or the name is missing.
OSLAYER_API bool queryString(const Resource &resource, std::string_view subBlock,
                             std::string &value);

}  // namespace oslayer::version
