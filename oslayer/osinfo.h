// oslayer/osinfo.h - the operating-system version record and the native
// processor facts.
//
// The design reads the platform version through the extended version query
// and the processor facts through the native system information. Here the
// record comes from the running system with these defaults:
//   - major, minor, build: the kernel release of uname ("6.1.0-18" -> 6, 1, 0);
//   - platform identifier 2 (the NT family), no service pack, product type 1
//     (workstation), suite mask 0, extended query available, not WOW64;
//   - product name: PRETTY_NAME of /etc/os-release, empty when that file is
//     missing or holds no such line;
//   - processor facts: x64 architecture (9), processor type 8664, the page
//     size, allocation granularity 64 KB, the configured processors, the mask
//     of online processors, and the family / model-stepping of the processor.
//
// Every field can be overridden, for tests, from the environment variable
// OSLAYER_OSINFO ("field=value;field=value", applied first; read only in
// builds with test seams) and in-process with override(). Field names:
//   major minor build platform spmajor spminor sptext producttype suitemask
//   extended wow64 productname arch pagesize granularity processors activemask
//   processortype level revision
// Numbers are decimal or "0x" hexadecimal; flags are 0/1 or false/true. Text
// values run to the next ';' (sptext, productname). A variable with an unknown
// field or a malformed value is ignored as a whole.
//
// Example:
//   OSLAYER_OSINFO="major=5;minor=1;build=2600;spmajor=3;sptext=Service Pack 3"
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::osinfo {

struct Info {
  // The version query.
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 2;  // 0 Win32s, 1 the 9x family, 2 the NT family
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  std::string servicePackText;  // the CSD text, e.g. "Service Pack 3"
  uint16_t suiteMask = 0;
  uint8_t productType = 1;      // 1 workstation, 2 domain controller, 3 server
  bool extendedQuery = true;    // false: only the plain structure answered
  bool wow64 = false;           // a 32-bit program on a 64-bit system
  std::string productName;      // "Debian GNU/Linux 12 (bookworm)"
  // The native system information.
  uint16_t processorArchitecture = 9;  // 0 x86, 9 x64
  uint32_t pageSize = 4096;
  uint32_t allocationGranularity = 65536;
  uint32_t numberOfProcessors = 1;
  uint64_t activeProcessorMask = 1;
  uint32_t processorType = 8664;
  uint16_t processorLevel = 0;     // the processor family
  uint16_t processorRevision = 0;  // model << 8 | stepping
};

// The record with the defaults above, then OSLAYER_OSINFO, then override().
Info current();

// Applies "field=value;..." on top of the in-process overrides. Returns false
// (and applies nothing) when a field name is unknown or a value malformed.
bool override(const std::string &assignments);
// Drops every in-process override (the environment's still apply).
void resetOverrides();
// Reads the product name from another file instead of /etc/os-release; an
// empty path restores the default.
void setOsReleasePath(const std::string &path);

// PRETTY_NAME of os-release text: quotes removed, backslash escapes resolved;
// empty when there is none.
std::string prettyNameOf(const std::string &osReleaseText);
// major.minor.build of a kernel release text ("6.18.44-fc-v1607" -> 6, 18, 44);
// missing numbers are 0.
void versionOfRelease(const std::string &release, uint32_t *major, uint32_t *minor,
                      uint32_t *build);

}  // namespace oslayer::osinfo

OSLAYER_API_END
