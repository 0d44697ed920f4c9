// fundo/config/ConfigManager.cpp - the configuration manager, its service and the
// token reader the rest of the runtime uses.
#include "fundo/config/ConfigManager.h"

#include <cstring>
#include <new>
#include <vector>

#include "fundo/config/ConfigStores.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/paths/FileManager.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/strings/StringUtils.h"

namespace {

// Set by the service's DoStart and cleared by its DoStop. CfgGetDefault and GetConfigManager read
// it without a lock.
ConfigManager *g_manager = nullptr;

// Debug report ids that tell an unknown type met while reading apart from one met while writing,
// and from an unknown token name.
constexpr uint32_t kUnknownTypeOnReadId = 0x0F0A6343u;
constexpr uint32_t kUnknownTypeOnWriteId = 0xEE566EB4u;
constexpr uint32_t kUnknownTokenId = 0x6D109E29u;

void ReportUnknownType(CfgTypeCode type, uint32_t id) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, id, "Unknown config type '", DbgFmtQuadChar(type), "'.");
}

void ReportLevel0(char const *before, std::string const &name, char const *after) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, 0u, before, name.c_str(), after);
}

[[noreturn]] void Fail(MgErr err, char const *text) { ThrowVXExcept(err, text, __FILE__, __LINE__); }

// Works on a copy and trims both ends, so "  Port " becomes "Port". The caller's string is
// untouched.
std::string Trimmed(std::string const &token) {
  std::string name = token;
  StringUtils::Trim(name, StringUtils::kTrimStart | StringUtils::kTrimEnd);
  return name;
}

// The first byte is the length and the bytes after it are the text, so {3,'a','b','c'} gives
// "abc". NULL gives an empty string, which the std::string overloads then reject with mgArgErr.
std::string FromPStr(ConstPStr token) {
  return token ? std::string(reinterpret_cast<char const *>(token + 1), token[0]) : std::string();
}

// The bodies below report errors both by returning an MgErr and by throwing through Fail. The
// caller sees either one only as RunEntryPoint's result.
template <class Body>
FUNDO_NODISCARD MgErr Guarded(Body &&body) {
  return RunEntryPoint(__FILE__, __LINE__, body);
}

class ConfigManagerServiceObject final : public RefcountedServiceObject_T<ConfigManagerServiceObject> {
 public:
  char const *Name() override { return "ConfigManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(PathManagerService());
    list->Add(FileManagerService());
    list->Add(MemoryManagerService());
  }
  // A second start while a manager exists is refused. The type registry mutex is created before
  // the manager, and DoStop destroys the registry after releasing it.
  FUNDO_NODISCARD MgErr DoStart() override {
    if (g_manager) return mgGenericErr;
    if (MgErr err = CreateConfigTypeRegistryMutex()) return err;
    return Guarded([] {
      // The preference file is a native path typed by a person ("/home/a/x.ini");
      // a design-form text ("C:\x.ini") is still recognised.
      char const *pref = UserCommandLineGetPref();
      // A preference from the command line is read as a platform-agnostic path. Otherwise the file
      // sits in the application folder.
      PathRef file = pref ? PathRef(std::string(pref), "pathref_platformagnostic") : GetDefaultConfigFilePath();
      auto *manager = new ConfigManager(file);
      g_manager = manager;
      // A new manager's count is 0. This AddRef makes it 1, so DoStop's single Release deletes it.
      manager->AddRef();
      return mgNoErr;
    });
  }
  // Release drops the service's reference, and the manager is deleted when nothing else holds one.
  // g_manager is cleared either way.
  FUNDO_NODISCARD MgErr DoStop() override {
    if (g_manager) g_manager->Release();
    g_manager = nullptr;
    DestroyConfigTypeRegistry();
    return mgNoErr;
  }
};

}  // namespace

IServiceObject *ConfigManagerService() { return ConfigManagerServiceObject::Instance(); }

ConfigManager *GetConfigManager() { return g_manager; }

FUNDO_NODISCARD MgErr CfgGetDefault(CfgTypeCode type, ConstPStr token, void *value) {
  ConfigManager *manager = g_manager;
  return manager ? manager->GetValue(type, token, value) : mgGenericErr;
}

// A path that is not sane falls back to the default file. The file store's default section is the
// runtime name, while the memory store's is empty, so its keys carry no "section." prefix.
ConfigManager::ConfigManager(PathRef const &file) {
  PathRef chosen = file.IsSane() ? file : GetDefaultConfigFilePath();
  file_ = new QORINIConfigOperations(chosen, GetRuntimeName());
  try {
    memory_ = new MemoryMapConfigOperations(StringUtils::EmptyNarrowString());
  } catch (...) {
    delete file_;
    throw;
  }
}

ConfigManager::~ConfigManager() {
  delete file_;
  delete memory_;
}

int32_t ConfigManager::AddRef() { return ++refCount_; }

// The count never goes below 0. A Release at 0, even with no AddRef before it, still deletes the
// object.
int32_t ConfigManager::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

// The memory overlay is searched before the file, so a memory value hides the file's. A token
// found in neither store returns mgCfgNotFoundErr with value untouched. A value that fails to
// parse becomes an error through Fail.
MgErr ConfigManager::GetValue(CfgTypeCode type, std::string const &token, void *value) {
  if (token.empty() || !value) return mgArgErr;
  return Guarded([&] {
    CheckTokenName(token);
    std::string name = Trimmed(token);
    if (name.empty()) Fail(mgArgErr, "Token name empty");
    std::string text;
    if (memory_->HasKey(name)) {
      if (MgErr err = memory_->GetValue(name, &text)) Fail(err, "Error while reading from memory");
    } else if (file_->HasKey(name)) {
      if (MgErr err = file_->GetValue(name, &text)) Fail(err, "Error while reading from file");
    } else {
      return mgCfgNotFoundErr;
    }
    MgErr err = ParseValue(type, text, value);
    // The type is reported before Fail, so the debug stream names the bad code.
    if (err == mgCfgUnknownTypeErr) ReportUnknownType(type, kUnknownTypeOnReadId);
    if (err) Fail(err, "Error while parsing value");
    return mgNoErr;
  });
}

// The Pascal string is converted inside Guarded, so an allocation failure during the copy also
// comes back as an MgErr.
MgErr ConfigManager::GetValue(CfgTypeCode type, ConstPStr token, void *value) {
  return Guarded([&] { return GetValue(type, FromPStr(token), value); });
}

// The value is formatted first and trimmed together with the name. A token already in memory is
// always updated there, and also in the file (with a level-0 warning) when memoryOnly is 0. A new
// token goes only to memory when memoryOnly is set, and otherwise only to the file.
MgErr ConfigManager::SetValue(CfgTypeCode type, std::string const &token, void const *value, int32_t memoryOnly) {
  if (token.empty() || !value) return mgArgErr;
  return Guarded([&] {
    CheckTokenName(token);
    std::string text;
    MgErr err = FormatValue(type, value, &text);
    if (err == mgCfgUnknownTypeErr) ReportUnknownType(type, kUnknownTypeOnWriteId);
    if (err) Fail(err, "Could not parse value to write into string");
    std::string name = Trimmed(token);
    text = Trimmed(text);
    if (name.empty()) Fail(mgArgErr, "Token name empty");
    if (memory_->HasKey(name)) {
      if (!memoryOnly)
        ReportLevel0("In Memory Config Token (", name, ") is now asked to persist in file! Not recommended.");
      if (MgErr e = memory_->SetValue(name, text)) Fail(e, "Error writing key to memory");
      if (!memoryOnly)
        if (MgErr e = file_->SetValue(name, text)) Fail(e, "Error writing key to file");
    } else if (memoryOnly) {
      if (MgErr e = memory_->SetValue(name, text)) Fail(e, "Error writing key to memory");
    } else {
      if (MgErr e = file_->SetValue(name, text)) Fail(e, "Error writing key to file");
    }
    return mgNoErr;
  });
}

MgErr ConfigManager::SetValue(CfgTypeCode type, ConstPStr token, void const *value, int32_t memoryOnly) {
  return Guarded([&] { return SetValue(type, FromPStr(token), value, memoryOnly); });
}

// The type is not used. A memory copy is removed whenever one exists. The file is touched only
// when memoryOnly is 0, and a key absent from the file still counts as success there.
MgErr ConfigManager::RemoveToken(CfgTypeCode, std::string const &token, int32_t memoryOnly) {
  if (token.empty()) return mgArgErr;
  return Guarded([&] {
    CheckTokenName(token);
    std::string name = Trimmed(token);
    if (name.empty()) Fail(mgArgErr, "Token name empty");
    if (memory_->HasKey(name)) {
      if (!memoryOnly)
        ReportLevel0("In Memory Config Token (", name, ") is now asked to be removed from file! Not recommended.");
      if (MgErr e = memory_->RemoveKey(name)) Fail(e, "Error removing key from memory");
    }
    if (!memoryOnly)
      if (MgErr e = file_->RemoveKey(name)) Fail(e, "Error removing key from file");
    return mgNoErr;
  });
}

MgErr ConfigManager::RemoveToken(CfgTypeCode type, ConstPStr token, int32_t memoryOnly) {
  return Guarded([&] { return RemoveToken(type, FromPStr(token), memoryOnly); });
}

MgErr ConfigManager::GetConfigFilePath(Path *out) {
  if (!out) return mgArgErr;
  return Guarded([&] {
    // The file store keeps its name in command-line format, so it is parsed back in that format
    // before conversion.
    PathRef file(file_->FileName(), PathRef::CommandLineFormat());
    return file.ConvertToPath(out);
  });
}

// Only the file store's section is read or changed here. The memory store keeps its own empty
// section.
MgErr ConfigManager::GetConfigSection(LStrHandle *out) {
  std::string section = file_->DefaultSection();
  return StringUtils::ToLStrHandleNoThrow(section, out);
}

MgErr ConfigManager::SetConfigSection(std::string const &name) {
  file_->SetDefaultSection(name);
  return mgNoErr;
}

// Each output handle holds an int32 count followed by n LStrHandles. The i-th slot is at 4 + i *
// sizeof(LStrHandle), for example 4 + 2 * 8 = 20 for i = 2 with 8-byte handles. *count is set
// before the resizes, so it can already be set when an error follows.
MgErr ConfigManager::GetMemoryTokens(UHandle *keys, UHandle *values, uint32_t *count) {
  if (!keys || !values || !count) return mgArgErr;
  return Guarded([&] {
    std::vector<std::string> names;
    if (MgErr err = memory_->ListKeys(&names)) Fail(err, "Error fetching key names from memory");
    *count = static_cast<uint32_t>(names.size());
    int32_t n = static_cast<int32_t>(names.size());
    if (MgErr err = ResizeHandleList(keys, n)) Fail(err, "Error allocating key array handle");
    if (MgErr err = ResizeHandleList(values, n)) Fail(err, "Error allocating value array handle");
    for (int32_t i = 0; i < n; ++i) {
      std::string text;
      if (MgErr err = memory_->GetValue(names[static_cast<size_t>(i)], &text)) Fail(err, "Error reading key from memory");
      for (auto [list, source] : {std::pair{keys, &names[static_cast<size_t>(i)]}, std::pair{values, &text}}) {
        LStrHandle slot = nullptr;
        size_t at = sizeof(int32_t) + static_cast<size_t>(i) * sizeof(LStrHandle);
        // memcpy is used because slots start 4 bytes in and may not be aligned for a pointer. The
        // slot's current handle is passed in, and the one that comes back is stored.
        std::memcpy(&slot, **list + at, sizeof slot);
        if (MgErr err = StringUtils::ToLStrHandleNoThrow(*source, &slot)) Fail(err, "Error allocating key array handle");
        std::memcpy(**list + at, &slot, sizeof slot);
      }
    }
    return mgNoErr;
  });
}

MgErr ConfigManager::ParseValue(CfgTypeCode type, std::string const &text, void *value) {
  std::string unquoted = text;
  // Surrounding quotes are stripped before parsing, so "\"12\"" is parsed as 12.
  if (StringUtils::IsQuoted(unquoted)) unquoted = unquoted.size() >= 2 ? unquoted.substr(1, unquoted.size() - 2) : "";
  return ParseConfigValue(type, unquoted, value);
}

MgErr ConfigManager::FormatValue(CfgTypeCode type, void const *value, std::string *text) {
  return FormatConfigValue(type, value, text);
}

// With no known names, every token passes. An unmatched name is only reported, never rejected, and
// the match ignores case.
void ConfigManager::CheckTokenName(std::string const &token) {
  if (knownCount_ == 0) return;
  for (uint32_t i = 0; i < knownCount_; ++i)
    if (StringUtils::CaseInsensitiveEquals(token, knownNames_[i])) return;
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kUnknownTokenId, "Unknown INI token: ", token.c_str());
}
