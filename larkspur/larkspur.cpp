// larkspur/larkspur.cpp - registers the core runtime's DLL builds with the
// allocator's per-application skip list.
//
//   larkspur [-majorVer N] [-minorVer N] -appPath <application file>
//
// writes, under HKLM "SOFTWARE\MicroQuill\SmartHeap\Apps\<path with '/'>\SkipDLLs",
// one "File<n>" value (REG_SZ) per DLL name that is not listed yet and the
// value "FileCount" (REG_DWORD). Without -appPath nothing is written. The exit
// code is 0, or the registry error of creating the top key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fundo/services/MGAppInterface.h"
#include "fundo/services/PlainAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/strings/StringUtils.h"
#include "oslayer/debugout.h"
#include "oslayer/module.h"
#include "oslayer/registry.h"
#include "oslayer/text.h"

namespace reg = oslayer::reg;

namespace {

constexpr char kTopKey[] = "SOFTWARE\\MicroQuill\\SmartHeap\\Apps";
constexpr size_t kPathBufferSize = 1024;
constexpr size_t kDllNameBufferSize = 256;
constexpr uint32_t kInitialNameLength = 127;
constexpr size_t kMaxValueDataLength = 1024;

struct SkipDllEntry {
  char const *name;
  bool missing;
};

// The first failure's text is the one reported.
void SetErrorText(char const **slot, char const *text) {
  if (!*slot) *slot = text;
}

}  // namespace

// Counts the REG_SZ values whose name begins with "File" and marks every entry
// whose DLL name one of them holds. The name buffer is made here when it does
// not exist yet; the caller frees it.
int ScanSkipDLLEntries(reg::Key key, SkipDllEntry *entries, uint32_t *nameLength, char **nameBuffer,
                       char const **errorText) {
  uint32_t values = 0;
  uint32_t longestName = 0;
  uint32_t longestData = 0;
  if (reg::queryInfoKey(key, nullptr, nullptr, &values, &longestName, &longestData) != 0) return 0;

  if (!*nameBuffer) {
    *nameLength = std::max(longestName, kInitialNameLength) + 1;
    *nameBuffer = static_cast<char *>(std::malloc(*nameLength + 1));
    if (!*nameBuffer) {
      SetErrorText(errorText, "Unable to get process memory heap.");
      return 0;
    }
  }
  uint32_t dataSize = longestData + 1;
  auto *data = static_cast<uint8_t *>(std::malloc(dataSize));
  if (!data) {
    SetErrorText(errorText, "Unable to get process memory heap.");
    return 0;
  }

  int count = 0;
  // Bounded by the value count as well, so a key that keeps failing cannot
  // hold the scan forever.
  for (uint32_t index = 0; index < values; ++index) {
    // Both lengths are in/out: each call starts from the full buffers, or a
    // longer value after a shorter one would not fit.
    uint32_t nameChars = *nameLength;
    uint32_t dataBytes = dataSize - 1;
    uint32_t type = 0;
    uint32_t err = reg::enumValue(key, index, *nameBuffer, &nameChars, &type, data, &dataBytes);
    if (err == reg::Error::kNoMoreItems) break;
    if (err != 0 || type != reg::Type::kSz) continue;
    if (nameChars < 4 || oslayer::text::compareNoCase(*nameBuffer, 4, "File", 4) != 0) continue;
    data[std::min(dataBytes, dataSize - 1)] = '\0';
    ++count;
    for (SkipDllEntry *entry = entries; entry->name; ++entry) {
      if (oslayer::text::compareNoCase(entry->name, -1, reinterpret_cast<char const *>(data), -1) == 0)
        entry->missing = false;
    }
  }
  std::free(data);
  return count;
}

// Puts the next usable "File<n>" name, from *searchIndex on, into the buffer:
// a free name, or one whose value is not REG_SZ (it gets overwritten).
bool FindFreeFileValue(reg::Key key, char *nameBuffer, uint32_t nameLength, int32_t *searchIndex,
                       char const **errorText) {
  for (int32_t n = *searchIndex;; ++n) {
    int written = std::snprintf(nameBuffer, nameLength + 1, "File%d", n);
    if (written < 0 || static_cast<uint32_t>(written) >= nameLength + 1) {
      SetErrorText(errorText, "Unable to create SkipDLLs entry name.");
      return false;
    }
    uint32_t type = 0;
    uint32_t err = reg::queryValue(key, nameBuffer, &type, nullptr, nullptr);
    if (err == reg::Error::kFileNotFound || (err == 0 && type != reg::Type::kSz)) {
      *searchIndex = n + 1;
      return true;
    }
    if (err != 0) {
      SetErrorText(errorText, "Unexpected registry error occurred.");
      return false;
    }
    if (n == INT32_MAX) {
      SetErrorText(errorText, "Unable to create SkipDLLs entry name.");
      return false;
    }
  }
}

// Writes every missing DLL name into a free "File<n>" value, then "FileCount".
void WriteSkipDLLEntries(reg::Key key, int count, SkipDllEntry *entries, uint32_t nameLength,
                         char **nameBuffer, char const **errorText) {
  if (!*nameBuffer) {
    *nameBuffer = static_cast<char *>(std::malloc(nameLength + 1));
    if (!*nameBuffer) {
      SetErrorText(errorText, "Unable to get process memory heap.");
      return;
    }
  }
  uint32_t total = static_cast<uint32_t>(count);
  int32_t searchIndex = 0;
  for (SkipDllEntry *entry = entries; entry->name; ++entry) {
    if (!entry->missing) continue;
    if (!FindFreeFileValue(key, *nameBuffer, nameLength, &searchIndex, errorText)) continue;
    size_t length = strnlen(entry->name, kMaxValueDataLength);
    // The allocator reads the name back as counted text: no terminating NUL.
    if (length < kMaxValueDataLength &&
        reg::setValue(key, *nameBuffer, reg::Type::kSz, reinterpret_cast<uint8_t const *>(entry->name),
                      static_cast<uint32_t>(length)) == 0) {
      ++total;
      entry->missing = false;
    } else {
      SetErrorText(errorText, "Unable to assign SkipDLLs registry entry.");
    }
  }
  uint8_t countBytes[4] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                           static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 24)};
  if (reg::setValue(key, "FileCount", reg::Type::kDword, countBytes, sizeof countBytes) != 0)
    SetErrorText(errorText, "Failed to update memory manager skip list count.");
}

// Lists the core runtime's DLL builds (names ending in `suffix`, "_19_0"
// when NULL) in the skip list of `appPath` (the program's own file when
// NULL). Answers the registry error of creating the top key; every later
// failure only goes to the debugger output.
int32_t PatchSkipDLLs(char const *appPath, char const *suffix) {
  reg::Key topKey = nullptr;
  reg::Key appKey = nullptr;
  reg::Key skipKey = nullptr;
  char const *errorText = nullptr;

  uint32_t result =
      reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), kTopKey, 0, reg::Access::kCreateSubKey, &topKey, nullptr);

  char appKeyName[kPathBufferSize];
  if (appPath) {
    size_t length = strnlen(appPath, kPathBufferSize - 1);
    std::memcpy(appKeyName, appPath, length);
    appKeyName[length] = '\0';
  } else {
    std::string own = oslayer::module::programFileName();
    size_t length = std::min(own.size(), kPathBufferSize - 1);
    std::memcpy(appKeyName, own.data(), length);
    appKeyName[length] = '\0';
  }
  std::replace(appKeyName, appKeyName + std::strlen(appKeyName), '\\', '/');

  // The application key also needs the right to create "SkipDLLs" below it:
  // with query and set alone, a first run could never make that key.
  constexpr uint32_t kAppKeyAccess = reg::Access::kQueryValue | reg::Access::kSetValue | reg::Access::kCreateSubKey;
  if (result != 0 || reg::createKey(topKey, appKeyName, 0, kAppKeyAccess, &appKey, nullptr) != 0) {
    SetErrorText(&errorText, "Unable to create or access memory manager registry settings.");
  } else {
    char sharedName[kDllNameBufferSize];
    char trackerName[kDllNameBufferSize];
    if (!suffix) suffix = "_19_0";
    std::snprintf(sharedName, sizeof sharedName, "fundo_SH%s.dll", suffix);
    std::snprintf(trackerName, sizeof trackerName, "fundo_AT_SH%s.dll", suffix);
    SkipDllEntry entries[] = {{sharedName, true}, {trackerName, true}, {nullptr, false}};

    if (reg::createKey(appKey, "SkipDLLs", 0, reg::Access::kQueryValue | reg::Access::kSetValue, &skipKey,
                       nullptr) != 0) {
      SetErrorText(&errorText, "Unable to create SkipDLLs registry entry.");
    } else {
      // The scan and the writes are one step of the store: a run that read
      // the list between another run's writes would list the same names again.
      reg::StoreTransaction transaction;
      if (transaction.error() != 0) {
        SetErrorText(&errorText, "Unable to assign SkipDLLs registry entry.");
      } else {
        uint32_t nameLength = kInitialNameLength;
        char *nameBuffer = nullptr;
        int count = ScanSkipDLLEntries(skipKey, entries, &nameLength, &nameBuffer, &errorText);
        WriteSkipDLLEntries(skipKey, count, entries, nameLength, &nameBuffer, &errorText);
        std::free(nameBuffer);
        if (transaction.commit() != 0) SetErrorText(&errorText, "Unable to assign SkipDLLs registry entry.");
      }
    }
  }

  // Closing keys opened above cannot fail, and the answer is already decided.
  if (skipKey) (void)reg::closeKey(skipKey);
  if (appKey) (void)reg::closeKey(appKey);
  if (topKey) (void)reg::closeKey(topKey);

  if (errorText) {
    oslayer::dbg::output("new/delete leak checking may not be enabled\n");
    oslayer::dbg::output(errorText);
  }
  return static_cast<int32_t>(result);
}

// The utility's application object: it registers itself for the run and
// stops the runtime when it goes away.
class FundoSHPatchAppInterface : public PlainAppInterface {
 public:
  FundoSHPatchAppInterface() : PlainAppInterface("fundo SmartHeap Registry Patch Utility", 0x19008000u) {
    MGSetApp(this);
  }
  ~FundoSHPatchAppInterface() override {
    // The run is over: a runtime that fails to stop leaves nothing for us to do.
    static_cast<void>(FundoDeinit());
    static_cast<void>(FundoStopServices());
    // Nothing may reach this object through MGApp once it is gone.
    if (MGApp() == this) MGSetApp(nullptr);
  }

  // Texts handed out through this slot are copied; the other slots answer as
  // the plain object does.
  FUNDO_NODISCARD MgErr AppCopyPStr(int32_t, unsigned char *destination, unsigned char const *source) override {
    PStrCpy(destination, source);
    return mgNoErr;
  }

  // Reads -majorVer, -minorVer and -appPath (names ignoring case). An
  // option's value is also compared with the options after it in the table.
  // True exactly when -appPath was given a value.
  bool ParsePatchOptions(int32_t argc, char **argv) {
    static char const *const kOptions[] = {"-majorVer", "-minorVer", "-appPath"};
    bool havePath = false;
    for (int32_t i = 0; i < argc; ++i) {
      if (!argv[i]) continue;
      for (int j = 0; j < 3; ++j) {
        if (oslayer::text::compareNoCase(argv[i], kOptions[j]) != 0) continue;
        if (++i >= argc) return havePath;
        char const *value = argv[i];
        if (!value) break;
        switch (j) {
          case 0:
            if (value[0] >= '1' && value[0] <= '9') majorVersion_ = oslayer::text::toIntLeadingDigits(value);
            break;
          case 1:
            if (value[0] >= '0' && value[0] <= '9') minorVersion_ = oslayer::text::toIntLeadingDigits(value);
            break;
          default:
            if (value[0]) {
              appPath_ = value;
              havePath = true;
            }
            break;
        }
      }
    }
    return havePath;
  }

  FUNDO_NODISCARD MgErr Status() const { return status_; }
  char const *AppPath() const { return appPath_; }
  void FormatSuffix(char *buffer, size_t size) const {
    std::snprintf(buffer, size, "_%d_%d", majorVersion_, minorVersion_);
  }

 private:
  MgErr status_ = mgNoErr;
  int32_t majorVersion_ = 19;
  int32_t minorVersion_ = 0;
  char const *appPath_ = nullptr;
};

int WinMain(void *instance, void *previousInstance, char *commandLine, int showMode) {
  int32_t result = 0;
  {
    FundoSHPatchAppInterface app;
    // A failed start is not reported; the patch runs regardless and the
    // services that did start are stopped with the application object.
    if (FundoStartServices() == mgNoErr) static_cast<void>(FundoInit());

    char programName[kPathBufferSize];
    MGModuleName(nullptr, programName);

    int32_t argc = 0;
    char **argv = nullptr;
    SplitCommandLine(commandLine, programName, &argc, &argv);
    if (argv && app.Status() == mgNoErr && app.ParsePatchOptions(argc, argv)) {
      char suffix[32];
      app.FormatSuffix(suffix, sizeof suffix);
      result = PatchSkipDLLs(app.AppPath(), suffix);
    }
    FreeCommandLine(argc, argv);
  }
  return result;
}

namespace {

// The command line without the program itself, as the entry function of the
// design receives it: the first argument (quoted or up to a blank) and the
// blanks after it are dropped.
std::string ArgumentsAfterProgram(const std::string &line) {
  size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p < line.size() && line[p] == '"') {
    size_t close = line.find('"', p + 1);
    p = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
  }
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  return line.substr(p);
}

}  // namespace

int main() {
  std::string arguments = ArgumentsAfterProgram(oslayer::module::commandLine());
  int32_t result = WinMain(nullptr, nullptr, arguments.data(), 0);
  // Only the low 8 bits survive as the exit status; the full code goes to the log.
  if (result < 0 || result > 255) {
    std::string line = "larkspur: exit code " + std::to_string(result) + "\n";
    oslayer::dbg::output(line.c_str());
  }
  return result & 0xFF;
}
