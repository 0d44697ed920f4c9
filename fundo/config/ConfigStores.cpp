// fundo/config/ConfigStores.cpp - the configuration file store and the memory store.
#include "fundo/config/ConfigStores.h"

#include <new>

#include "fundo/Millisecs.h"
#include "fundo/config/ConfigTypes.h"
#include "fundo/config/IniFile.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/paths/FileManager.h"
#include "fundo/services/MGAppInterface.h"

namespace {

// The shortest time in milliseconds between two checks of the file for changes.
constexpr int32_t kRefreshIntervalMs = 1000;

void Report(uint32_t id, char const *text) { FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, id, text); }

// Values read back from an INI file can hold none of these, and a line end
// inside a value would write lines of its own.
bool HoldsLineBreak(std::string const &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Holds the mutex for its scope. Copying is deleted so the mutex cannot be unlocked twice.
class Lock {
 public:
  explicit Lock(ThMutex mutex) : mutex_(mutex) { ThMutexLock(mutex_); }
  ~Lock() { ThMutexUnlock(mutex_); }
  Lock(Lock const &) = delete;
  Lock &operator=(Lock const &) = delete;

 private:
  ThMutex mutex_;
};

}  // namespace

// Any result of 0 or more is success. The listed negative INI codes map to fixed MgErr values. Any
// other negative code is reported and then treated as success.
FUNDO_NODISCARD MgErr MapIniResult(int result) {
  if (result >= 0) return mgNoErr;
  switch (result) {
    case -5021:
    case -5022:
    case -5023:
    case -5024:
      return mgArgErr;
    case -1:
    case -5002:
    case -5003:
    case -5004:
    case -5:
      return 6;
    case -5001:
    case -22:
      // RefreshFromFile returns 7 when there is no file. GetValue turns it into mgCfgNotFoundErr,
      // and SetValue accepts it so that its save can create the file.
      return 7;
    case -28:
      return 9;
    case -24:
      return 11;
    case -13:
      return 8;
    case -12:
      return 22;
    case -6:
      return 19;
    case -3:
      return 53;
    case -2:
      return mgGenericErr;
    default:
      Report(0x2E452EE5u, "Warning, unexpected result.");
      return mgNoErr;
  }
}

// --- the base's forwarding slots ----------------------------------------------

MgErr ConfigOperationsInterface::GetValue(std::string const &key, std::string *value) {
  // Each one-key form works in the store's current default section. The section is copied first,
  // so a later SetDefaultSection cannot change it partway through the call.
  std::string section = DefaultSection();
  return GetValue(section, key, value);
}
MgErr ConfigOperationsInterface::SetValue(std::string const &key, std::string const &value) {
  std::string section = DefaultSection();
  return SetValue(section, key, value);
}
MgErr ConfigOperationsInterface::RemoveKey(std::string const &key) {
  std::string section = DefaultSection();
  return RemoveKey(section, key);
}
bool ConfigOperationsInterface::HasKey(std::string const &key) {
  std::string section = DefaultSection();
  return HasKey(section, key);
}
MgErr ConfigOperationsInterface::ListKeys(std::vector<std::string> *out) {
  std::string section = DefaultSection();
  return ListKeys(section, out);
}

// --- the configuration file ---------------------------------------------------

QORINIConfigOperations::QORINIConfigOperations(PathRef const &file, std::string const &defaultSection) {
  // Two forms of the name are kept: command-line text, used to rebuild a PathRef for the folder,
  // and native text, passed to every INI document call.
  PathRef copy(file);
  fileName_ = copy.ToString(PathRef::CommandLineFormat());
  char native[kNativePathSize];
  if (MgErr err = PathToNativeText(&copy, native, true)) ThrowVXExcept(err, "config file name", __FILE__, __LINE__);
  nativeName_ = native;
  defaultSection_ = defaultSection;
  if (MgErr err = ThMutexCreate(&lock_, nullptr)) ThrowVXExcept(err, "config file lock", __FILE__, __LINE__);
  doc_ = IniDocCreate(0);
  // The mutex already exists when document creation fails, so it is destroyed before throwing.
  if (!doc_) {
    ThMutexDestroy(lock_);
    throw std::bad_alloc();
  }
  IniDocSetReadFlags(doc_, IniReadKeepComments | IniReadLooseSyntax | IniReadStripDoubleQuotes);
  IniDocSetWriteOptions(doc_, -1, 0, IniWriteComments | IniWriteNumberedTemp | IniWriteSafe);
}

QORINIConfigOperations::~QORINIConfigOperations() {
  ThMutexDestroy(lock_);
  IniDocDestroy(doc_);
}

// Returns a reference to the member. The lock covers only this call, not the caller's later use of
// the reference.
std::string const &QORINIConfigOperations::DefaultSection() {
  Lock lock(lock_);
  return defaultSection_;
}

void QORINIConfigOperations::SetDefaultSection(std::string const &name) {
  Lock lock(lock_);
  defaultSection_ = name;
}

// The file is looked at at most once a second, but always until it has been
// read once, and the interval survives the tick counter's wrap.
MgErr QORINIConfigOperations::RefreshFromFile() {
  // Until a check has succeeded, checked_ is false and the interval is ignored. A failed check
  // leaves checked_ and lastCheck_ unchanged, so the next call checks again.
  uint32_t now = Millisecs();
  if (checked_ && MillisecsDiff(now, lastCheck_) < kRefreshIntervalMs) return mgNoErr;
  int changed = IniDocFileChanged(doc_);
  // A missing file returns 7 without loading anything, leaving the in-memory document as it was.
  if (changed == IniErrNoFile) return 7;
  // The file is loaded when it has changed, or when the document has no file name yet, which is
  // the case before the first load.
  if (changed == 1 || changed == IniErrNoFileName) {
    int loaded = IniDocLoad(doc_, nativeName_.c_str());
    if (loaded < 0) return MapIniResult(loaded);
    char const *only = nullptr;
    // A file with no named section reads as one section called "(null)". That section is renamed
    // to the default section and the file saved, and a failed save is ignored.
    if (IniDocSectionCount(doc_) == 1 && IniDocSectionNameAt(doc_, 1, &only) == 1 && std::string(only) == "(null)") {
      if (IniDocRenameSection(doc_, "(null)", defaultSection_.c_str()) == 1) (void)IniDocSave(doc_, nativeName_.c_str());
    }
  }
  lastCheck_ = now;
  checked_ = true;
  return mgNoErr;
}

// Errors are returned, not thrown: a VXExcept gives its code and running out of memory gives
// mFullErr.
MgErr QORINIConfigOperations::CreateFileFolder() {
  try {
    PathRef file(fileName_, PathRef::CommandLineFormat());
    PathRef folder = file.Parent();
    MgErr err = CreateDirectoryTree(&folder);
    if (err) ThrowVXExcept(err, "CreateFileFolder", __FILE__, __LINE__);
    return mgNoErr;
  } catch (VXExcept const &e) {
    return e.ErrorCode();
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
}

// A missing file reads as a missing key. The returned text is copied out while the lock is still
// held.
MgErr QORINIConfigOperations::GetValue(std::string const &section, std::string const &key, std::string *value) {
  if (section.empty() || key.empty() || !value) return mgArgErr;
  Lock lock(lock_);
  MgErr err = RefreshFromFile();
  if (err == 7) return mgCfgNotFoundErr;
  if (err) return err;
  char const *text = nullptr;
  if (IniDocGetValue(doc_, section.c_str(), key.c_str(), &text) != 1) return mgCfgNotFoundErr;
  *value = text;
  return mgNoErr;
}

MgErr QORINIConfigOperations::SetValue(std::string const &section, std::string const &key, std::string const &value) {
  if (section.empty() || key.empty()) return mgArgErr;
  // CR, LF and NUL are refused in the section, the key and the value.
  if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return mgArgErr;
  Lock lock(lock_);
  MgErr err = RefreshFromFile();
  if (err != mgNoErr && err != 7) return err;
  // The document is changed before the folder is made and the file saved, so it keeps the new
  // value even when the save fails.
  if (MgErr set = MapIniResult(IniDocSetValue(doc_, section.c_str(), key.c_str(), value.c_str(), 0, 0))) return set;
  if (MgErr folder = CreateFileFolder()) return folder;
  return MapIniResult(IniDocSave(doc_, nativeName_.c_str()));
}

// Unlike SetValue, a missing file is an error here. A key that is absent changes nothing, and no
// save is made.
MgErr QORINIConfigOperations::RemoveKey(std::string const &section, std::string const &key) {
  if (section.empty() || key.empty()) return mgArgErr;
  Lock lock(lock_);
  MgErr err = RefreshFromFile();
  if (err) return err;
  // A removal that cannot be written to the file is no removal.
  if (IniDocRemoveKey(doc_, section.c_str(), key.c_str()) == 1) return MapIniResult(IniDocSave(doc_, nativeName_.c_str()));
  return mgNoErr;
}

bool QORINIConfigOperations::HasKey(std::string const &section, std::string const &key) {
  if (section.empty() || key.empty()) return false;
  Lock lock(lock_);
  // Any refresh error, including a missing file, makes the key read as absent.
  if (RefreshFromFile() != mgNoErr) return false;
  return IniDocHasKey(doc_, section.c_str(), key.c_str()) == 1;
}

MgErr QORINIConfigOperations::ListSections(std::vector<std::string> *out) {
  if (!out) return mgArgErr;
  Lock lock(lock_);
  // The list is cleared before the refresh, so it is empty on error. Section indices start at 1.
  out->clear();
  MgErr err = RefreshFromFile();
  if (err) return err;
  char const *name = nullptr;
  for (int i = 1; IniDocSectionNameAt(doc_, i, &name) == 1; ++i) out->push_back(name);
  return mgNoErr;
}

MgErr QORINIConfigOperations::ListKeys(std::string const &section, std::vector<std::string> *out) {
  if (section.empty() || !out) return mgArgErr;
  Lock lock(lock_);
  out->clear();
  MgErr err = RefreshFromFile();
  if (err) return err;
  char const *name = nullptr;
  // Key indices start at 1 and stop at the first index the document does not fill.
  for (int i = 1; IniDocKeyNameAt(doc_, section.c_str(), i, &name) == 1; ++i) out->push_back(name);
  return mgNoErr;
}

// --- the memory store ----------------------------------------------------------

namespace {
// Section and key are joined with a dot, as in "Net" and "Port" giving "Net.Port". An empty
// section gives just "Port".
std::string MapKey(std::string const &section, std::string const &key) {
  return section.empty() ? key : section + "." + key;
}
}  // namespace

MemoryMapConfigOperations::MemoryMapConfigOperations(std::string const &defaultSection)
    : defaultSection_(defaultSection) {
  if (MgErr err = ThMutexCreate(&lock_, nullptr)) ThrowVXExcept(err, "config memory lock", __FILE__, __LINE__);
}

MemoryMapConfigOperations::~MemoryMapConfigOperations() { ThMutexDestroy(lock_); }

std::string const &MemoryMapConfigOperations::DefaultSection() {
  Lock lock(lock_);
  return defaultSection_;
}

void MemoryMapConfigOperations::SetDefaultSection(std::string const &name) {
  Lock lock(lock_);
  defaultSection_ = name;
}

// Unlike the file store, an empty section is allowed and the memory store touches no file.
MgErr MemoryMapConfigOperations::GetValue(std::string const &section, std::string const &key, std::string *value) {
  if (key.empty() || !value) return mgArgErr;
  Lock lock(lock_);
  auto it = entries_.find(MapKey(section, key));
  if (it == entries_.end()) return mgCfgNotFoundErr;
  *value = it->second;
  return mgNoErr;
}

// Inserts the value or overwrites it. Line breaks are not checked here.
MgErr MemoryMapConfigOperations::SetValue(std::string const &section, std::string const &key, std::string const &value) {
  if (key.empty()) return mgArgErr;
  Lock lock(lock_);
  entries_[MapKey(section, key)] = value;
  return mgNoErr;
}

MgErr MemoryMapConfigOperations::RemoveKey(std::string const &section, std::string const &key) {
  if (key.empty()) return mgArgErr;
  Lock lock(lock_);
  // Unlike the file store, removing an absent key returns mgCfgNotFoundErr.
  return entries_.erase(MapKey(section, key)) ? mgNoErr : mgCfgNotFoundErr;
}

bool MemoryMapConfigOperations::HasKey(std::string const &section, std::string const &key) {
  if (key.empty()) return false;
  Lock lock(lock_);
  return entries_.count(MapKey(section, key)) != 0;
}

// Appends without clearing, once for each dotted key, so a section holding three keys appears
// three times. Keys with no dot give no section.
MgErr MemoryMapConfigOperations::ListSections(std::vector<std::string> *out) {
  if (!out) return mgArgErr;
  Lock lock(lock_);
  for (auto const &entry : entries_) {
    size_t dot = entry.first.find('.');
    if (dot != std::string::npos) out->push_back(entry.first.substr(0, dot));
  }
  return mgNoErr;
}

MgErr MemoryMapConfigOperations::ListKeys(std::string const &section, std::vector<std::string> *out) {
  if (!out) return mgArgErr;
  Lock lock(lock_);
  for (auto const &entry : entries_) {
    size_t dot = entry.first.find('.');
    // The text before the first dot must match the whole section. For section "Net", "Net.Port"
    // gives "Port", while "Network.Port" does not match because its dot is not at index 3.
    if (dot != std::string::npos && entry.first.compare(0, dot, section) == 0 && dot == section.size())
      out->push_back(entry.first.substr(dot + 1));
  }
  return mgNoErr;
}

// --- naming ------------------------------------------------------------------------

std::string GetConfigFileName() {
  MGAppInterface *app = MGApp();
  char const *name = app ? app->GetConfigName() : nullptr;
  // With no application or no name, the failure is reported and the bare ".ini" is used.
  if (!name || !*name) {
    Report(0x1F257E31u, "The config filename was never assigned a value!");
    return ".ini";
  }
  return std::string(name) + ".ini";
}

PathRef GetDefaultConfigFilePath() {
  // The application folder fills the absolute-root path, and then the file name is appended to it.
  PathRef folder(PathRef::kAbsoluteRoot);
  GetApplicationFolder(&folder);
  folder.Append(GetConfigFileName());
  return folder;
}

std::string GetRuntimeName() {
  MGAppInterface *app = MGApp();
  if (!app) return std::string();
  auto text = [](char const *s) { return std::string(s ? s : ""); };
  // The first query that is true decides the name, in the order 16, 13, 14, 15. A NULL string
  // counts as empty, so a product "X" under query 14 gives "XRT".
  if (app->AppQuery16()) return "vxrt";
  if (app->AppQuery13()) return text(app->GetConfigName());
  if (app->AppQuery14()) return text(app->GetProductName()) + "RT";
  if (app->AppQuery15()) return text(app->GetProductName()) + "FFRT";
  return text(app->GetAppName());
}
