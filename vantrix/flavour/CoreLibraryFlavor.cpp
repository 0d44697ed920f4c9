// The core-library build chosen at load.
#include "vantrix/flavour/CoreLibraryFlavor.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "oslayer/file.h"

namespace {

// Each entry holds a key, a version suffix, the default name and a substitute buffer; the null key
// ends every loop over the table. The default is what BuildCoreLibraryDllName yields with both
// options 0: "fundo" + "_SH" + "_19_0" + ".dll".
DelayLoadEntry gTable[] = {
    {"fundo", "_19_0", "fundo_SH_19_0.dll", {0}},
    {nullptr, nullptr, nullptr, {0}},
};

// InstallHook calls setLoadHook at most once, so this keeps the hook that was there before ours,
// and our hook passes every notice on to it.
oslayer::module::LoadHook gPreviousHook = nullptr;
bool gHookInstalled = false;

// The fallback section when the program's own section gives nothing; guard values are cut to
// kGuardValueChars characters.
constexpr char kSharedSection[] = "Vexlor";
constexpr size_t kGuardValueChars = 7;

// The text needs room for its terminator as well: with size 4, three characters fit and four do
// not. On failure out is left untouched.
bool CopyIfFits(std::string const &text, char *out, size_t size) {
  if (!out || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// A value of a section, cut to `chars` characters as a fixed buffer of the
// design would; empty when the key is missing or empty.
std::string ProfileValue(std::string const &iniFile, char const *section, char const *key, size_t chars) {
  // With no file or section nothing is read and the answer is empty.
  if (iniFile.empty() || !section) return std::string();
  std::string value = oslayer::file::privateProfileString(section, key, "", iniFile);
  if (value.size() > chars) value.resize(chars);
  return value;
}

// Only a regular file counts; a directory or a failing stat gives false.
bool FileExists(std::string const &path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program's file name without folder and extension.
std::string BaseName(std::string const &programFile) {
  // Only '/' separates folders: "/opt/app/tool.bin" gives "tool".
  size_t slash = programFile.rfind('/');
  std::string base = slash == std::string::npos ? programFile : programFile.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

void InstallHook() {
  if (gHookInstalled) return;
  gHookInstalled = true;
  gPreviousHook = oslayer::module::setLoadHook(&CoreLibraryDelayLoadHook);
}

}  // namespace

char const *const kGuardByteSettings[5] = {"VXGuardBytes", "VXGuardBytes_Handle", "VXGuardBytes_Ptr",
                                           "VXGuardBytes_NewDelete", "VXHandleCheck"};

DelayLoadEntry *CoreLibraryDelayLoadTable() { return gTable; }

// Only text before "--" is searched, for "name=". A value starting with '0' or '1' yields that one
// character, so "=1x" gives "1"; any other value runs to the next space. A value too long for out
// returns false and writes nothing.
bool GetCommandLineSetting(char const *commandLine, char const *name, char *out, size_t size) {
  if (!commandLine || !name || !*name || !out || size == 0) return false;
  std::string_view line(commandLine);
  size_t limit = line.find("--");
  std::string pattern = std::string(name) + "=";
  size_t at = line.find(pattern);
  if (at == std::string_view::npos || (limit != std::string_view::npos && at >= limit)) return false;
  std::string_view value = line.substr(at + pattern.size());
  if (!value.empty() && (value[0] == '0' || value[0] == '1')) {
    if (size < 2) return false;
    out[0] = value[0];
    out[1] = '\0';
    return true;
  }
  size_t end = value.find(' ');
  if (end != std::string_view::npos) value = value.substr(0, end);
  if (value.size() >= size) return false;
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return true;
}

// The buffer holds one character and its terminator, so a longer value is rejected; a setting that
// is absent leaves its option as it was. Returns true if either setting was found.
bool ReadAllocatorOptionsFromCommandLine(char const *commandLine, AllocatorOptions *options) {
  if (!options) return false;
  char value[2];
  bool found = false;
  if (GetCommandLineSetting(commandLine, "VX_USE_MALLOC", value, sizeof value)) {
    options->useMalloc = value[0] - '0';
    found = true;
  }
  if (GetCommandLineSetting(commandLine, "VX_ALLOC_TRACKER", value, sizeof value)) {
    options->allocTracker = value[0] - '0';
    found = true;
  }
  return found;
}

// Each value is cut to one character before use, unlike the command-line path, which rejects
// longer values.
bool ReadAllocatorOptionsFromIni(AllocatorOptions *options, std::string const &iniFile, char const *section) {
  if (!options) return false;
  bool found = false;
  std::string value = ProfileValue(iniFile, section, "VX_USE_MALLOC", 1);
  if (!value.empty()) {
    options->useMalloc = value[0] - '0';
    found = true;
  }
  value = ProfileValue(iniFile, section, "VX_ALLOC_TRACKER", 1);
  if (!value.empty()) {
    options->allocTracker = value[0] - '0';
    found = true;
  }
  return found;
}

// out is cleared first, so an empty result means no file was chosen. A "-pref" path that exists
// wins, but if it is too long the search stops and the default is used. The default swaps the
// extension for ".ini" only when the last dot follows the last slash: "/a.b/tool" gives
// "/a.b/tool.ini". Whether the default exists is not checked.
void FindPreferencesFile(std::vector<std::string> const &arguments, std::string const &programFile, char *out,
                         size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "-pref" && i + 1 < arguments.size() && FileExists(arguments[i + 1])) {
      if (CopyIfFits(arguments[i + 1], out, size)) return;
      break;
    }
  }
  if (programFile.empty()) return;
  size_t slash = programFile.rfind('/');
  size_t dot = programFile.rfind('.');
  std::string ini = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                        ? programFile.substr(0, dot) + ".ini"
                        : programFile + ".ini";
  CopyIfFits(ini, out, size);
}

// With the tracker on and useMalloc on, "fundo" becomes "fundo_AT_19_0.dll". A name that does not
// fit leaves the substitute empty, and the hook then leaves the load alone.
void BuildCoreLibraryDllName(DelayLoadEntry *entry, AllocatorOptions const &options) {
  if (!entry || !entry->key) return;
  std::string name = std::string(entry->key) + (options.allocTracker ? "_AT" : "") + (options.useMalloc ? "" : "_SH") +
                     (entry->versionSuffix ? entry->versionSuffix : "") + ".dll";
  if (!CopyIfFits(name, entry->substitute, sizeof entry->substitute)) entry->substitute[0] = '\0';
}

// The options are read first, so the names built for entries with no explicit name use this
// section's options; an explicit name is cut to fit the buffer. Returns true if any option or name
// was found.
bool ReadDllNameOverrides(std::string const &iniFile, char const *section, AllocatorOptions *options,
                          DelayLoadEntry *table) {
  bool found = ReadAllocatorOptionsFromIni(options, iniFile, section);
  for (DelayLoadEntry *entry = table; entry && entry->key; ++entry) {
    std::string name = ProfileValue(iniFile, section, entry->key, sizeof entry->substitute - 1);
    if (!name.empty()) {
      CopyIfFits(name, entry->substitute, sizeof entry->substitute);
      found = true;
    } else {
      BuildCoreLibraryDllName(entry, options ? *options : AllocatorOptions());
    }
  }
  return found;
}

// A load whose design name equals an entry's default is pointed at the substitute, which lives in
// gTable for the life of the process, but only when the substitute is set and differs. Every
// notice still goes to the previous hook, if there is one.
void *CoreLibraryDelayLoadHook(uint32_t notification, oslayer::module::LoadNotice *notice) {
  if (notification == oslayer::module::kPreLoadLibrary && notice && notice->designName) {
    for (DelayLoadEntry *entry = gTable; entry->key; ++entry) {
      if (std::strcmp(entry->defaultName, notice->designName) != 0) continue;
      if (entry->substitute[0] && std::strcmp(entry->substitute, entry->defaultName) != 0)
        notice->designName = entry->substitute;
      break;
    }
  }
  return gPreviousHook ? gPreviousHook(notification, notice) : nullptr;
}

// Command-line settings come first, and when any are found the preferences file supplies no names
// or options, only guard settings. Without a preferences file the function returns before the
// guard settings are read. The program's own section is tried before the shared one. The hook goes
// in only when something chose a name; otherwise every load keeps its default.
void SelectCoreLibraryFlavor() {
  AllocatorOptions options;
  std::string commandLine = oslayer::module::commandLine();
  bool fromCommandLine = ReadAllocatorOptionsFromCommandLine(commandLine.c_str(), &options);
  for (DelayLoadEntry *entry = gTable; entry->key; ++entry) {
    if (GetCommandLineSetting(commandLine.c_str(), entry->key, entry->substitute, sizeof entry->substitute)) {
      fromCommandLine = true;
    } else {
      BuildCoreLibraryDllName(entry, options);
    }
  }
  std::string programFile = oslayer::module::programFileName();
  char preferences[1024];
  FindPreferencesFile(oslayer::module::arguments(), programFile, preferences, sizeof preferences);
  if (!preferences[0]) {
    if (fromCommandLine) InstallHook();
    return;
  }
  std::string section = BaseName(programFile);
  bool fromFile = false;
  if (!fromCommandLine) {
    if (!section.empty()) fromFile = ReadDllNameOverrides(preferences, section.c_str(), &options, gTable);
    if (!fromFile) fromFile = ReadDllNameOverrides(preferences, kSharedSection, &options, gTable);
  }
  for (char const *setting : kGuardByteSettings) {
    std::string value;
    if (!section.empty()) value = ProfileValue(preferences, section.c_str(), setting, kGuardValueChars);
    if (value.empty()) value = ProfileValue(preferences, kSharedSection, setting, kGuardValueChars);
    // The environment keeps its own copy of the text.
    if (!value.empty()) ::setenv(setting, value.c_str(), 1);
  }
  if (fromCommandLine || fromFile) InstallHook();
}

namespace {
// Runs when the library comes into the process, before anything calls the
// core library by its chosen name.
struct SelectAtLoad {
  // The constructor of this global object runs during static initialization of the library.
  SelectAtLoad() { SelectCoreLibraryFlavor(); }
} gSelectAtLoad;
}  // namespace
