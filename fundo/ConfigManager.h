// fundo/ConfigManager.h - typed configuration tokens.
#pragma once

#include <cstdint>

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
constexpr CfgTypeCode kCfgBool = CfgCode('B', 'o', 'o', 'l');
constexpr CfgTypeCode kCfgI32 = CfgCode('I', '3', '2', ' ');

// Reads a token (token is a Pascal string). 42 while no configuration manager
// runs; on any failure the value is left as it was, so a preset acts as default.
MgErr CfgGetDefault(CfgTypeCode type, unsigned char const *token, void *value);

FUNDO_API_END
