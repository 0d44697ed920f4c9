// fundo/config/ConfigStores.h - where configuration tokens live: the configuration
// file (an INI file named after the application, in its folder, one section
// named after the runtime) and an in-memory overlay that is never persisted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/paths/PathRef.h"
#include "fundo/threads/ThMutex.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

struct IniDoc;

// Abstract store of string values addressed by section and key. Each store must supply the
// section-taking forms, which are pure. The key-only overloads are ordinary virtuals with a body
// of their own, so a store may keep them or replace them.
class ConfigOperationsInterface {
 public:
  // The virtual destructor lets a store be deleted through a ConfigOperationsInterface pointer.
  virtual ~ConfigOperationsInterface() = default;
  virtual std::string const &DefaultSection() = 0;
  virtual void SetDefaultSection(std::string const &name) = 0;
  FUNDO_NODISCARD virtual MgErr GetValue(std::string const &section, std::string const &key, std::string *value) = 0;
  FUNDO_NODISCARD virtual MgErr GetValue(std::string const &key, std::string *value);
  FUNDO_NODISCARD virtual MgErr SetValue(std::string const &section, std::string const &key, std::string const &value) = 0;
  FUNDO_NODISCARD virtual MgErr SetValue(std::string const &key, std::string const &value);
  FUNDO_NODISCARD virtual MgErr RemoveKey(std::string const &section, std::string const &key) = 0;
  FUNDO_NODISCARD virtual MgErr RemoveKey(std::string const &key);
  virtual bool HasKey(std::string const &section, std::string const &key) = 0;
  virtual bool HasKey(std::string const &key);
  FUNDO_NODISCARD virtual MgErr ListSections(std::vector<std::string> *out) = 0;
  FUNDO_NODISCARD virtual MgErr ListKeys(std::string const &section, std::vector<std::string> *out) = 0;
  FUNDO_NODISCARD virtual MgErr ListKeys(std::vector<std::string> *out);
};

// Store backed by an IniDoc. Copying is deleted, so no two objects share one doc_ pointer and one
// lock_ handle.
class QORINIConfigOperations : public ConfigOperationsInterface {
 public:
  QORINIConfigOperations(PathRef const &file, std::string const &defaultSection);
  ~QORINIConfigOperations() override;
  QORINIConfigOperations(QORINIConfigOperations const &) = delete;
  QORINIConfigOperations &operator=(QORINIConfigOperations const &) = delete;

  using ConfigOperationsInterface::GetValue;
  using ConfigOperationsInterface::HasKey;
  using ConfigOperationsInterface::ListKeys;
  using ConfigOperationsInterface::RemoveKey;
  using ConfigOperationsInterface::SetValue;

  // The using-declarations above are needed because overriding one overload of a name hides the
  // base's other overloads of that name. Without them, the key-only forms could not be called on
  // this class.
  std::string const &DefaultSection() override;
  void SetDefaultSection(std::string const &name) override;
  FUNDO_NODISCARD MgErr GetValue(std::string const &section, std::string const &key, std::string *value) override;
  FUNDO_NODISCARD MgErr SetValue(std::string const &section, std::string const &key, std::string const &value) override;
  FUNDO_NODISCARD MgErr RemoveKey(std::string const &section, std::string const &key) override;
  bool HasKey(std::string const &section, std::string const &key) override;
  FUNDO_NODISCARD MgErr ListSections(std::vector<std::string> *out) override;
  FUNDO_NODISCARD MgErr ListKeys(std::string const &section, std::vector<std::string> *out) override;

  // Returns fileName_ by reference, so the string is valid only while this object lives.
  std::string const &FileName() const { return fileName_; }

 private:
  FUNDO_NODISCARD MgErr RefreshFromFile();
  FUNDO_NODISCARD MgErr CreateFileFolder();

  std::string fileName_;
  // The file as the file system names it: the stored text is the design's
  // command-line form ("tmp:\a\b.ini" for "/tmp/a/b.ini").
  std::string nativeName_;
  std::string defaultSection_;
  // Mutex handle; null means no mutex has been created for this object yet.
  ThMutex lock_ = nullptr;
  uint32_t lastCheck_ = 0;
  bool checked_ = false;
  // The parsed INI document: sections, entries, comment lines, and the file name and time recorded
  // at load or save. Null until one is created.
  IniDoc *doc_ = nullptr;
};

// Store that keeps every value in entries_ and never opens a file. Copying is deleted because each
// object holds its own lock_ handle.
class MemoryMapConfigOperations : public ConfigOperationsInterface {
 public:
  explicit MemoryMapConfigOperations(std::string const &defaultSection);
  ~MemoryMapConfigOperations() override;
  MemoryMapConfigOperations(MemoryMapConfigOperations const &) = delete;
  MemoryMapConfigOperations &operator=(MemoryMapConfigOperations const &) = delete;

  using ConfigOperationsInterface::GetValue;
  using ConfigOperationsInterface::HasKey;
  using ConfigOperationsInterface::ListKeys;
  using ConfigOperationsInterface::RemoveKey;
  using ConfigOperationsInterface::SetValue;

  std::string const &DefaultSection() override;
  void SetDefaultSection(std::string const &name) override;
  FUNDO_NODISCARD MgErr GetValue(std::string const &section, std::string const &key, std::string *value) override;
  FUNDO_NODISCARD MgErr SetValue(std::string const &section, std::string const &key, std::string const &value) override;
  FUNDO_NODISCARD MgErr RemoveKey(std::string const &section, std::string const &key) override;
  bool HasKey(std::string const &section, std::string const &key) override;
  FUNDO_NODISCARD MgErr ListSections(std::vector<std::string> *out) override;
  FUNDO_NODISCARD MgErr ListKeys(std::string const &section, std::vector<std::string> *out) override;

 private:
  // A single std::map from string keys to string values, so iterating it visits keys in ascending
  // byte order.
  std::map<std::string, std::string> entries_;
  std::string defaultSection_;
  // Null until a mutex is created for this store.
  ThMutex lock_ = nullptr;
};

// "<configuration name>.ini".
std::string GetConfigFileName();
// The application folder with the configuration file name appended.
PathRef GetDefaultConfigFilePath();
// The configuration file's section: "vxrt", the configuration name, the
// product name with "RT" or "FFRT", or the application name.
std::string GetRuntimeName();
// An INI library result as MgErr.
FUNDO_NODISCARD MgErr MapIniResult(int result);

FUNDO_API_END
