// oslayer/osinfo.cpp - the operating-system version record from uname and
// os-release, with overrides for tests.
#include "oslayer/osinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace oslayer::osinfo {
namespace {

// Guards gOverrides and gOsReleasePath; current() copies both under it and then reads files
// without holding it.
std::mutex gLock;
// Items are joined with ';' in the order override() accepted them, so a later assignment to the
// same field wins when current() applies them.
std::string gOverrides;  // accumulated assignments of override()
// Empty means /etc/os-release.
std::string gOsReleasePath;

// An unreadable file gives an empty string, just as an empty file does; callers treat both as no
// data.
std::string readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes decimal, or hex after "0x", and requires the whole text to be consumed and the value to be
// at most max. For example "0x1F" with max 255 gives 31. "0x" alone is too short to be hex, so it
// is read as decimal and fails at the 'x'.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  int base = 10;
  const char *start = text.c_str();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start += 2;
  }
  // strtoull would otherwise skip a leading blank and accept a sign, negating a '-' value into a
  // huge one.
  if (*start == '-' || *start == '+' || *start == ' ') return false;
  unsigned long long v = std::strtoull(start, &end, base);
  if (errno != 0 || end == start || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// Only these four exact spellings are accepted; "TRUE" or "yes" fail and leave *out unchanged.
bool parseFlag(const std::string &text, bool *out) {
  if (text == "1" || text == "true") {
    *out = true;
    return true;
  }
  if (text == "0" || text == "false") {
    *out = false;
    return true;
  }
  return false;
}

// max is T's all-ones value, 65535 for uint16_t for example, so a number too wide for the field
// fails instead of being truncated.
template <typename T>
bool setNumber(const std::string &value, T *field) {
  uint64_t v = 0;
  if (!parseNumber(value, static_cast<uint64_t>(static_cast<T>(~T{0})), &v)) return false;
  *field = static_cast<T>(v);
  return true;
}

// An unknown field name fails, which fails the whole assignment list. The two text fields take the
// value as given, even when it is empty.
bool assign(Info &info, const std::string &field, const std::string &value) {
  if (field == "major") return setNumber(value, &info.major);
  if (field == "minor") return setNumber(value, &info.minor);
  if (field == "build") return setNumber(value, &info.build);
  if (field == "platform") return setNumber(value, &info.platformId);
  if (field == "spmajor") return setNumber(value, &info.servicePackMajor);
  if (field == "spminor") return setNumber(value, &info.servicePackMinor);
  if (field == "sptext") {
    info.servicePackText = value;
    return true;
  }
  if (field == "producttype") return setNumber(value, &info.productType);
  if (field == "suitemask") return setNumber(value, &info.suiteMask);
  if (field == "extended") return parseFlag(value, &info.extendedQuery);
  if (field == "wow64") return parseFlag(value, &info.wow64);
  if (field == "productname") {
    info.productName = value;
    return true;
  }
  if (field == "arch") return setNumber(value, &info.processorArchitecture);
  if (field == "pagesize") return setNumber(value, &info.pageSize);
  if (field == "granularity") return setNumber(value, &info.allocationGranularity);
  if (field == "processors") return setNumber(value, &info.numberOfProcessors);
  if (field == "activemask") return setNumber(value, &info.activeProcessorMask);
  if (field == "processortype") return setNumber(value, &info.processorType);
  if (field == "level") return setNumber(value, &info.processorLevel);
  if (field == "revision") return setNumber(value, &info.processorRevision);
  return false;
}

// Applies every assignment of text to info; false at the first bad one
// (info then holds the assignments before it).
bool applyAssignments(Info &info, const std::string &text) {
  size_t pos = 0;
  // The `<=` lets the last item after the final ';' be handled; pos then passes size and the loop
  // ends. Empty items from ";;" or a trailing ';' are skipped.
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // An item without '=' fails the whole list.
    if (eq == std::string::npos) return false;
    if (!assign(info, item.substr(0, eq), item.substr(eq + 1))) return false;
  }
  return true;
}

// "0-3,6,8-9" as a processor mask (bits past 63 are dropped); 0 when malformed.
uint64_t maskOfCpuList(const std::string &list) {
  uint64_t mask = 0;
  std::istringstream in(list);
  std::string range;
  while (std::getline(in, range, ',')) {
    while (!range.empty() && (range.back() == '\n' || range.back() == ' ')) range.pop_back();
    if (range.empty()) continue;
    size_t dash = range.find('-');
    uint64_t first = 0, last = 0;
    // Without a dash, substr(0, npos) takes the whole range. For example "0-3,6" sets bits 0 to 3
    // and 6, giving 0x4F.
    if (!parseNumber(range.substr(0, dash), 1u << 20, &first)) return 0;
    if (dash == std::string::npos)
      last = first;
    else if (!parseNumber(range.substr(dash + 1), 1u << 20, &last) || last < first)
      return 0;
    // Stopping at 64 keeps the shift in range for 64-bit values.
    for (uint64_t i = first; i <= last && i < 64; ++i) mask |= uint64_t{1} << i;
  }
  return mask;
}

Info systemDefaults() {
  Info info;
  struct utsname names {};
  // If uname fails, major, minor and build keep Info's defaults.
  if (uname(&names) == 0) versionOfRelease(names.release, &info.major, &info.minor, &info.build);

  long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize > 0) info.pageSize = static_cast<uint32_t>(pageSize);
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  info.numberOfProcessors = configured > 0 ? static_cast<uint32_t>(configured) : 1;
  info.activeProcessorMask = maskOfCpuList(readWhole("/sys/devices/system/cpu/online"));
  // Falls back to the low numberOfProcessors bits, so 4 gives 0xF; 64 or more gives all bits,
  // avoiding a shift by 64.
  if (info.activeProcessorMask == 0)
    info.activeProcessorMask = info.numberOfProcessors >= 64
                                   ? ~uint64_t{0}
                                   : (uint64_t{1} << info.numberOfProcessors) - 1;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    // CPUID leaf 1 holds stepping in bits 0-3, model in 4-7 and family in 8-11. The extended
    // family is added only for family 0xF, and the extended model is added for family 6 or above.
    // For example eax 0x906EA gives family 6, model 0x9E and stepping 0xA, so level 6 and revision
    // 0x9E0A.
    unsigned family = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model |= ((eax >> 16) & 0xF) << 4;
    info.processorLevel = static_cast<uint16_t>(family);
    info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xF));
  }
#endif
  return info;
}

const Info &cachedDefaults() {
  // Computed once on first use, with thread-safe static initialization; later calls reuse the
  // probe.
  static const Info defaults = systemDefaults();
  return defaults;
}

}  // namespace

// Reads up to three dot-separated decimal numbers from the start of release, stopping at the first
// non-digit. For example "5.15.0-91-generic" gives 5, 15 and 0. Missing parts stay 0, a run is cut
// at 10 digits and values past 32 bits clamp to 0xFFFFFFFF.
void versionOfRelease(const std::string &release, uint32_t *major, uint32_t *minor,
                      uint32_t *build) {
  uint32_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    uint64_t v = 0;
    size_t digits = 0;
    while (pos + digits < release.size() && release[pos + digits] >= '0' &&
           release[pos + digits] <= '9' && digits < 10) {
      v = v * 10 + static_cast<uint64_t>(release[pos + digits] - '0');
      ++digits;
    }
    if (digits == 0) break;
    parts[i] = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    pos += digits;
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  *major = parts[0];
  *minor = parts[1];
  *build = parts[2];
}

// Double-quoted values honour backslash escapes, single-quoted ones are taken literally up to the
// closing quote, and unquoted ones drop a backslash before any character. For example
// PRETTY_NAME="A \"B\"" gives A "B". Without such a line the result is empty.
std::string prettyNameOf(const std::string &text) {
  std::string result;
  bool found = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    std::string out;
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      char quote = value[0];
      for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
        out += value[i];
      }
    } else {
      for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
      }
    }
    result = out;  // the last assignment wins, as in a shell
    found = true;
  }
  return found ? result : std::string();
}

// Builds the result in layers: the cached defaults, the name from os-release, the environment
// string, and finally the stored overrides, which therefore win over all the others.
Info current() {
  Info info = cachedDefaults();
  std::string overrides, osRelease;
  {
    std::lock_guard<std::mutex> guard(gLock);
    overrides = gOverrides;
    // Copies are taken so the file read below runs without the lock held.
    osRelease = gOsReleasePath.empty() ? "/etc/os-release" : gOsReleasePath;
  }
  info.productName = prettyNameOf(readWhole(osRelease));
#ifdef SUITE_TEST_SEAMS
  if (const char *env = std::getenv("OSLAYER_OSINFO")) {
    Info candidate = info;
    // The environment string applies all or nothing; a malformed one is ignored entirely.
    if (applyAssignments(candidate, env)) info = candidate;
  }
#endif
  applyAssignments(info, overrides);
  return info;
}

bool override(const std::string &assignments) {
  // Checks the text against a scratch Info so a bad string is rejected before it is stored; the
  // values themselves take effect only in later current() calls.
  Info probe;
  if (!applyAssignments(probe, assignments)) return false;
  std::lock_guard<std::mutex> guard(gLock);
  if (!gOverrides.empty()) gOverrides += ';';
  gOverrides += assignments;
  return true;
}

// The os-release path set by setOsReleasePath stays as it is.
void resetOverrides() {
  std::lock_guard<std::mutex> guard(gLock);
  gOverrides.clear();
}

void setOsReleasePath(const std::string &path) {
  std::lock_guard<std::mutex> guard(gLock);
  gOsReleasePath = path;
}

}  // namespace oslayer::osinfo
