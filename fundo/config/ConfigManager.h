// fundo/config/ConfigManager.h - typed configuration tokens.
//
// A token is a name with a text value, read and written as a typed value
// through a type code (fundo/config/ConfigTypes.h). Values live in an in-memory
// overlay, consulted first, and in the configuration file. One manager per
// process, made when the "ConfigManager" service starts.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "fundo/config/ConfigTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/paths/PathRef.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class QORINIConfigOperations;
class MemoryMapConfigOperations;

class ConfigManager {
 public:
  explicit ConfigManager(PathRef const &file);
  virtual ~ConfigManager();
  ConfigManager(ConfigManager const &) = delete;
  ConfigManager &operator=(ConfigManager const &) = delete;

  virtual int32_t AddRef();
  virtual int32_t Release();
  FUNDO_NODISCARD virtual MgErr GetValue(CfgTypeCode type, std::string const &token, void *value);
  FUNDO_NODISCARD virtual MgErr GetValue(CfgTypeCode type, ConstPStr token, void *value);
  FUNDO_NODISCARD virtual MgErr SetValue(CfgTypeCode type, std::string const &token, void const *value, int32_t memoryOnly);
  FUNDO_NODISCARD virtual MgErr SetValue(CfgTypeCode type, ConstPStr token, void const *value, int32_t memoryOnly);
  FUNDO_NODISCARD virtual MgErr RemoveToken(CfgTypeCode type, std::string const &token, int32_t memoryOnly);
  FUNDO_NODISCARD virtual MgErr RemoveToken(CfgTypeCode type, ConstPStr token, int32_t memoryOnly);
  FUNDO_NODISCARD virtual MgErr GetConfigFilePath(Path *out);
  FUNDO_NODISCARD virtual MgErr GetConfigSection(LStrHandle *out);
  FUNDO_NODISCARD virtual MgErr SetConfigSection(std::string const &name);
  // Two handles of a signed 32-bit count and that many LStr handles.
  FUNDO_NODISCARD virtual MgErr GetMemoryTokens(UHandle *keys, UHandle *values, uint32_t *count);
  FUNDO_NODISCARD virtual MgErr ParseValue(CfgTypeCode type, std::string const &text, void *value);
  FUNDO_NODISCARD virtual MgErr FormatValue(CfgTypeCode type, void const *value, std::string *text);
  virtual void CheckTokenName(std::string const &token);

 private:
  int32_t refCount_ = 0;
  QORINIConfigOperations *file_ = nullptr;
  MemoryMapConfigOperations *memory_ = nullptr;
  char const **knownNames_ = nullptr;
  uint32_t knownCount_ = 0;
};

// Reads a token (token is a Pascal string). 42 while no configuration manager
// runs; on any failure the value is left as it was, so a preset acts as default.
FUNDO_NODISCARD MgErr CfgGetDefault(CfgTypeCode type, ConstPStr token, void *value);
ConfigManager *GetConfigManager();

FUNDO_API_END
