// rampart/OsInfo.cpp - OS names from the version record.
#include "rampart/OsInfo.h"

#include "oslayer/language.h"
#include "oslayer/osinfo.h"
#include "rampart/ChainLog.h"

namespace rampart {
namespace {

// Returns an empty suffix unless the query was extended and sp lies in 1..highest. For example, sp
// 2 with highest 1 gives "", and sp 1 gives " Service Pack 1".
Text servicePack(unsigned sp, unsigned highest, bool extended) {
  if (!extended || sp < 1 || sp > highest) return {};
  return u" Service Pack " + fromInt(sp);
}

// Picks one fixed name by platform id, then by major and minor version. For example, platformId 2,
// version 6.1, a workstation with the WOW64 flag set and service pack 1 gives "Windows 7 x64
// Service Pack 1". Any combination not listed ends in "OsNotIdentified".
Text computeOsName() {
  const oslayer::osinfo::Info os = oslayer::osinfo::current();
  // The bitness suffix and the server branches below take 64-bit from the WOW64 flag alone.
  const bool x64 = os.wow64;
  const bool workstation = os.productType == 1;
  const Text bits = x64 ? u" x64" : u" x86";
  const Text csd = widen(os.servicePackText);
  // Without the extended query the number is 0, which servicePack() turns into no suffix.
  const unsigned sp = os.extendedQuery ? os.servicePackMajor : 0;
  if (os.platformId == 0) return u"Windows 95";
  if (os.platformId == 1) {
    if (os.major == 4 && os.minor == 0) {
      // Build 951 or later is named OSR before the CSD text is looked at.
      if (os.build >= 951) return u"Windows 95 OSR";
      // The second character of the CSD text picks the edition: 'C' here, and 'A' or 'B' for 4.10
      // below.
      return csd.size() > 1 && csd[1] == u'C' ? u"Windows 95 OSR2.5" : u"Windows 95";
    }
    if (os.major == 4 && os.minor == 10) {
      return csd.size() > 1 && (csd[1] == u'A' || csd[1] == u'B') ? u"Windows 98 SE" : u"Windows 98";
    }
    if (os.major == 4 && os.minor == 90) return u"Windows Millennium";
    return u"OsNotIdentified";
  }
  // Only platform id 2 reaches the NT checks; ids 0 and 1 have already returned.
  if (os.platformId != 2) return u"OsNotIdentified";
  // Servers on 6.3 and 6.2 are named only when the WOW64 flag is set; otherwise the result is
  // "OsNotIdentified".
  if (os.major == 6 && os.minor == 3) {
    if (workstation) return u"Windows 8.1" + bits;
    return x64 ? Text(u"Windows Server 2012 R2 x64") : Text(u"OsNotIdentified");
  }
  if (os.major == 6 && os.minor == 2) {
    if (workstation) return u"Windows 8" + bits;
    return x64 ? Text(u"Windows Server 2012 x64") : Text(u"OsNotIdentified");
  }
  if (os.major == 6 && os.minor == 1) {
    if (workstation) return u"Windows 7" + bits + servicePack(sp, 1, true);
    return x64 ? u"Windows Server 2008 R2 x64" + servicePack(sp, 1, true) : Text(u"OsNotIdentified");
  }
  if (os.major == 6 && os.minor == 0) {
    if (workstation) return u"Windows Vista" + bits + servicePack(sp, 2, true);
    // A 6.0 server gets the bitness suffix but no service pack text.
    return u"Windows Server 2008" + bits;
  }
  if (os.major == 5 && os.minor == 2) {
    if (workstation) return u"Windows XP x64" + servicePack(sp, 2, true);
    return u"Windows Server 2003" + bits + servicePack(sp, 2, true);
  }
  // From 5.1 down the extended flag is passed through, but sp is already 0 without it, so either
  // way no suffix appears.
  if (os.major == 5 && os.minor == 1) return u"Windows XP x86" + servicePack(sp, 3, os.extendedQuery);
  if (os.major == 5 && os.minor == 0) return u"Windows 2000" + servicePack(sp, 4, os.extendedQuery);
  // Every NT major version below 5 is named NT 4.0, with service packs accepted up to 6.
  if (os.major < 5) return u"Windows NT 4.0" + servicePack(sp, 6, os.extendedQuery);
  return u"OsNotIdentified";
}

}  // namespace

// Computed on the first call and kept in a function-local static, so every later call returns that
// same text.
Text GetOsName() {
  static const Text name = computeOsName();
  return name;
}

// Unlike GetPlatformKind, this reads the version record on every call.
bool IsWow64() { return oslayer::osinfo::current().wow64; }

// Cached on the first call: any platform id other than 2 gives 0, and otherwise the result is 2
// with the WOW64 flag set and 1 without it.
int GetPlatformKind() {
  static const int kind = [] {
    const oslayer::osinfo::Info os = oslayer::osinfo::current();
    if (os.platformId != 2) return 0;
    return os.wow64 ? 2 : 1;
  }();
  return kind;
}

// The first field that differs decides, compared as unsigned. For example, a running 6.1 SP1 build
// 7601 against (6, 1, 0, 9999) gives 1, because the service pack differs before the build is
// reached.
int CompareOsVersion(uint32_t major, uint32_t minor, uint32_t servicePack, uint32_t build) {
  const oslayer::osinfo::Info os = oslayer::osinfo::current();
  const uint32_t ours[4] = {os.major, os.minor, os.servicePackMajor, os.build};
  const uint32_t theirs[4] = {major, minor, servicePack, build};
  for (int i = 0; i < 4; ++i) {
    if (ours[i] != theirs[i]) return ours[i] < theirs[i] ? -1 : 1;
  }
  return 0;
}

bool IsOsAcceptable(TextView excluded9x, TextView excludedNT, TextView excludedNT64) {
  // Indexed by GetPlatformKind's result. A list exactly equal to the whole text for that kind
  // excludes the entire family at once.
  static const char16_t *const kEveryVersion[] = {
      u"Windows 9x/ME",
      u"Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86",
      u"Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64"};
  const int kind = GetPlatformKind();
  const TextView list = kind == 0 ? excluded9x : kind == 1 ? excludedNT : excludedNT64;
  // This is a whole-string comparison, so the same names in another order fall through to the
  // per-name test below.
  if (list == kEveryVersion[kind]) return false;
  const Text name = GetOsName();
  // Items are split on ", " and each must equal the full name, service pack suffix included. So
  // "Windows 7 x64" does not exclude "Windows 7 x64 Service Pack 1".
  for (const Text &item : split(list, u", ")) {
    if (item == name) return false;
  }
  return true;
}

Text LocaleDisplayName(uint16_t langId) {
  return fromInt(langId) + u"-" + widen(oslayer::language::displayName(langId));
}

// Reads one ';'-ended field at a time; text after the last ';' is never read. Each field is parsed
// as a 64-bit integer and only its low 16 bits are compared, so "66569;" (0x10409) matches
// identifier 1033 (0x409).
bool MatchesSystemLanguage(TextView list) {
  if (list.empty()) return true;
  const uint16_t langId = oslayer::language::systemDefaultLangId();
  if (LoggingOn()) Log(u"SystemDefault LangID=" + LocaleDisplayName(langId));
  size_t pos = 0;
  for (;;) {
    size_t semi = list.find(u';', pos);
    // Reaching the last terminator without a match rejects the language.
    if (semi == TextView::npos) return false;
    const int64_t value = toInt64(list.substr(pos, semi - pos));
    if (static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF) == langId) return true;
    pos = semi + 1;
  }
}

Text OsVersionLine() {
  const oslayer::osinfo::Info os = oslayer::osinfo::current();
  Text line = u"<< OS Version: ";
  line += u" MajorVersion: " + fromInt(os.major) + u";";
  line += u" MinorVersion: " + fromInt(os.minor) + u";";
  line += u" BuildNumber: " + fromInt(os.build) + u";";
  line += u" PlatformId: " + fromInt(os.platformId) + u";";
  line += u" CSDVersion: " + widen(os.servicePackText) + u";";
  // Service pack numbers, suite mask and product type appear only when the extended query filled
  // them.
  if (os.extendedQuery) {
    line += u" ServicePackMajor: " + fromInt(os.servicePackMajor) + u";";
    line += u" ServicePackMinor: " + fromInt(os.servicePackMinor) + u";";
    line += u" SuiteMask: " + fromInt(os.suiteMask) + u";";
    line += u" ProductType: " + fromInt(os.productType) + u";";
  }
  line += u" >> \r\n\r\n";
  return line;
}

}  // namespace rampart
