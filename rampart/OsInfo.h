// rampart/OsInfo.h - naming the running system, OS lists and the language test.
#pragma once

#include <cstdint>

#include "rampart/Text.h"

namespace rampart {

// One of the fixed names ("Windows 7 x64 Service Pack 1", "OsNotIdentified").
Text GetOsName();
// 0 the 9x family, 1 32-bit NT, 2 a 32-bit program on 64-bit NT.
int GetPlatformKind();
bool IsWow64();
// The running system against a version: -1 older, 0 the same, 1 newer, in
// the order major, minor, service pack, build.
int CompareOsVersion(uint32_t major, uint32_t minor, uint32_t servicePack, uint32_t build);
// false: the prerequisite is excluded on this system.
bool IsOsAcceptable(TextView excluded9x, TextView excludedNT, TextView excludedNT64);
// The list holds decimal language identifiers, each ended by ';'.
bool MatchesSystemLanguage(TextView list);
// "%d-%s": the identifier and the language's name.
Text LocaleDisplayName(uint16_t langId);
// The "<< OS Version: ... >> " line of the log, with its two line ends.
Text OsVersionLine();

}  // namespace rampart
