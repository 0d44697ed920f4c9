// plugins/Zelt5/plugin/core/Zelt5ClientInfo.h - which application opens the
// session: the client-information token, and the product versions read
// from version resources.
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5 {

struct ClientInfo {
  std::u16string application;  // the program's file name without folder and extension
  std::u16string version;      // its ProductVersion; empty without a version resource
  int64_t timestamp = -1;      // seconds since 1970-01-01 00:00 UTC

  // Fills the record for the running program and the current time.
  ClientInfo();
  // "<application>..</application><version>..</version><timestamp>..</timestamp>",
  // each value XML-escaped, through ScrambleToHex.
  std::u16string ToXml() const;
  std::u16string ToToken() const;
};

// The ProductVersion of the first translation of a file's version resource;
// empty on any failure.
std::u16string GetProductVersion(const std::string &path);
// The same for a module already loaded, named as the design names it
// ("odsplug.dll"); empty when it is not loaded. Loads nothing.
std::u16string GetModuleProductVersion(const std::string &designName);

}  // namespace Zelt5
