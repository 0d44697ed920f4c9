// fundo/config/ConfigTypes.h - the configuration type registry: for each type code,
// the reader that turns a token's text into a value and the writer that
// turns a value into text.
//
// The registry is guarded by a mutex that exists from the configuration
// manager's start to its stop; without it every operation answers 42.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Signed 32-bit type code whose four bytes in memory spell the type's name.
using CfgTypeCode = int32_t;

constexpr CfgTypeCode CfgCode(char a, char b, char c, char d) {
  return static_cast<CfgTypeCode>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                                  static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr CfgTypeCode kCfgNStr = CfgCode('N', 'S', 't', 'r');
constexpr CfgTypeCode kCfgNStV = CfgCode('N', 'S', 't', 'V');
constexpr CfgTypeCode kCfgENSV = CfgCode('E', 'N', 'S', 'V');
constexpr CfgTypeCode kCfgPStr = CfgCode('P', 'S', 't', 'r');
constexpr CfgTypeCode kCfgBool = CfgCode('B', 'o', 'o', 'l');
constexpr CfgTypeCode kCfgI32 = CfgCode('I', '3', '2', ' ');
constexpr CfgTypeCode kCfgPath = CfgCode('P', 'a', 't', 'h');
constexpr CfgTypeCode kCfgPLst = CfgCode('P', 'L', 's', 't');
constexpr CfgTypeCode kCfgCPSt = CfgCode('C', 'P', 'S', 't');
constexpr CfgTypeCode kCfgF32 = CfgCode('F', '3', '2', ' ');
constexpr CfgTypeCode kCfgI32L = CfgCode('I', '3', '2', 'L');
constexpr CfgTypeCode kCfgLStr = CfgCode('L', 'S', 't', 'r');
constexpr CfgTypeCode kCfgP255 = CfgCode('P', '2', '5', '5');
constexpr CfgTypeCode kCfgPthp = CfgCode('P', 't', 'h', 'p');
constexpr CfgTypeCode kCfgECPS = CfgCode('E', 'C', 'P', 'S');
constexpr CfgTypeCode kCfgPRfL = CfgCode('P', 'R', 'f', 'L');

constexpr MgErr mgCfgUnknownTypeErr = 19;
constexpr MgErr mgCfgNotFoundErr = 20;
constexpr MgErr mgCfgParseErr = 21;
constexpr MgErr mgCfgNoMemoryErr = 22;

using CfgReader = MgErr (*)(std::string const &text, void *value);
using CfgWriter = MgErr (*)(void const *value, std::string *text);

struct _ConfigTypeFuncs {
  CfgReader reader;
  CfgWriter writer;
};

std::map<int32_t, _ConfigTypeFuncs> &GetConfigTypeRegistry();
FUNDO_NODISCARD MgErr CreateConfigTypeRegistryMutex();
FUNDO_NODISCARD MgErr RegisterConfigType(CfgTypeCode code, CfgReader reader, CfgWriter writer);
FUNDO_NODISCARD MgErr UnregisterConfigType(CfgTypeCode code);
FUNDO_NODISCARD MgErr ParseConfigValue(CfgTypeCode code, std::string const &text, void *value);
FUNDO_NODISCARD MgErr FormatConfigValue(CfgTypeCode code, void const *value, std::string *text);
MgErr DestroyConfigTypeRegistry();

FUNDO_API_END
