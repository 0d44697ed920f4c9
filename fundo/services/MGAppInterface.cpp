// fundo/services/MGAppInterface.cpp - application object, program name and command line.
#include "fundo/services/MGAppInterface.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "oslayer/debugout.h"
#include "oslayer/module.h"
#include "oslayer/text.h"

namespace {

MGAppInterface *g_app = nullptr;
MGModule g_moduleHandle = nullptr;
int32_t g_storedArgc = 0;
char const *const *g_storedArgv = nullptr;
char const *g_presetPrefFile = nullptr;

constexpr uint32_t kModuleNameBufferSize = 260;

// The module's file name into `buffer`, as the platform's module-file and
// long-path calls would give it (native names are already long names).
// False with the platform's message when there is none or it does not fit.
bool ModuleFileName(MGModule module, char *buffer, uint32_t size) {
  std::string name = module ? std::string() : oslayer::module::programFileName();
  if (name.empty() || name.size() >= size) {
    oslayer::dbg::output("failed to get module filename\n");
    if (size) buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One pass of the command-line rules. With `split`, ends each argument in
// place with a NUL and stores its start into argv[1..]; answers the count.
int32_t ScanArguments(char *text, char **argv, bool split) {
  int32_t count = 0;
  char *p = text;
  while (*p) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    char *start;
    char *end;
    if (*p == '"') {
      start = p + 1;
      end = start;
      while (*end && *end != '"') ++end;
    } else {
      start = p;
      end = start;
      while (*end && !IsBlank(*end)) ++end;
    }
    ++count;
    if (split) argv[count] = start;
    if (!*end) break;
    // The ending blank or closing quote becomes the argument's NUL; whatever
    // follows a closing quote directly is the next argument.
    if (split) *end = '\0';
    p = end + 1;
  }
  return count;
}

}  // namespace

MGAppInterface *MGApp() { return g_app; }
void MGSetApp(MGAppInterface *app) { g_app = app; }
MGModule MGModuleHandle() { return g_moduleHandle; }

void MGModuleBaseName(char const *fileName, char *out) {
  out[0] = '\0';
  size_t length = std::strlen(fileName);
  if (length <= 6) return;
  size_t stemLength = length - 4;
  char const *base = fileName;
  for (char const *p = fileName; p < fileName + stemLength && *p; p = oslayer::text::charNext(p)) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  size_t baseLength = static_cast<size_t>(fileName + stemLength - base);
  std::memcpy(out, base, baseLength);
  out[baseLength] = '\0';
}

void MGModuleName(MGModule module, char *out) {
  char fileName[kModuleNameBufferSize];
  if (!ModuleFileName(module, fileName, sizeof fileName)) {
    out[0] = '\0';
    return;
  }
  MGModuleBaseName(fileName, out);
}

uint32_t GetModuleFilePath(MGModule module, char *buffer, uint32_t size) {
  if (!buffer || !size) return 0;
  if (!ModuleFileName(module, buffer, size)) return 0;
  return static_cast<uint32_t>(std::strlen(buffer));
}

void SplitCommandLine(char const *commandLine, char const *programName, int32_t *argc,
                      char ***argv) {
  if (!commandLine) commandLine = "";
  size_t textLength = std::strlen(commandLine);

  // Counting works on a private copy so the caller's text stays untouched.
  std::string counting(commandLine);
  int32_t count = ScanArguments(counting.data(), nullptr, false);

  size_t entries = static_cast<size_t>(count) + 1;
  size_t vectorBytes = entries * sizeof(char *);
  auto *block = static_cast<char **>(std::malloc(vectorBytes + textLength + 1));
  if (!block) {
    *argc = 0;
    *argv = nullptr;
    return;
  }
  char *copy = reinterpret_cast<char *>(block) + vectorBytes;
  std::memcpy(copy, commandLine, textLength + 1);
  block[0] = const_cast<char *>(programName);
  ScanArguments(copy, block, true);
  *argc = count + 1;
  *argv = block;
}

void FreeCommandLine(int32_t argc, char **argv) { std::free(argv); }

void MGSetStoredCommandLine(int32_t argc, char const *const *argv) {
  g_storedArgc = argv ? argc : 0;
  g_storedArgv = argv;
}

void MGSetPresetPrefFile(char const *name) { g_presetPrefFile = name; }

char const *UserCommandLineGetPref() {
  if (g_presetPrefFile) return g_presetPrefFile;
  char const *pref = nullptr;
  for (int32_t i = 0; i < g_storedArgc; ++i) {
    char const *argument = g_storedArgv[i];
    if (!argument) continue;
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "-pref") == 0 && i + 1 < g_storedArgc && g_storedArgv[i + 1] &&
        std::strcmp(g_storedArgv[i + 1], "--") != 0) {
      pref = g_storedArgv[i + 1];
      ++i;
    }
  }
  return pref;
}
