// Command lines and preferences text for the core-library choice: byte 0
// sizes the output buffer, the text up to the first NUL is the command line
// (its blank-separated words also serve as arguments), the rest is the
// preferences file. No reader may write past the buffer it is given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantrix/flavour/CoreLibraryFlavor.h"

namespace {

// Every byte past the size given to a reader is preset to this value. Finding any other value
// there afterwards means something wrote past the end, and the fuzzer aborts.
constexpr char kCanary = '\x5A';

// The file is made once and removed at exit, and each input overwrites its contents.
std::string const &PreferencesPath() {
  static std::string path = [] {
    char name[] = "/tmp/vantrix_flavour_fuzz_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    std::string made = name;
    std::atexit([] { ::unlink(PreferencesPath().c_str()); });
    return made;
  }();
  return path;
}

void CheckCanary(std::vector<char> const &buffer, size_t size) {
  for (size_t i = size; i < buffer.size(); ++i)
    if (buffer[i] != kCanary) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The size ranges from 0 to 63; for example, byte 0 of 0x45 (69) gives 5. The buffer carries 16
  // extra canary bytes beyond that.
  size_t bufferSize = data[0] % 64;
  std::string rest(reinterpret_cast<char const *>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string commandLine = rest.substr(0, nul);
  // Without a NUL the whole rest is the command line, and the preferences text is empty.
  std::string preferences = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

  std::vector<char> buffer(bufferSize + 16, kCanary);
  for (char const *name : {"VX_USE_MALLOC", "VX_ALLOC_TRACKER", "fundo", "VXGuardBytes"}) {
    std::memset(buffer.data(), kCanary, buffer.size());
    // A setting reported as found must end with a NUL inside the given size.
    if (GetCommandLineSetting(commandLine.c_str(), name, buffer.data(), bufferSize) &&
        std::strlen(buffer.data()) >= bufferSize)
      std::abort();
    CheckCanary(buffer, bufferSize);
  }
  AllocatorOptions options;
  ReadAllocatorOptionsFromCommandLine(commandLine.c_str(), &options);

  std::vector<std::string> arguments{"prog"};
  size_t start = 0;
  // Words are split on single spaces. Because of the <= test, an empty line still yields one empty
  // word. "a b" yields "a" and "b", and a double space yields an empty word between them.
  while (start <= commandLine.size()) {
    size_t end = commandLine.find(' ', start);
    if (end == std::string::npos) end = commandLine.size();
    arguments.push_back(commandLine.substr(start, end - start));
    start = end + 1;
  }
  std::memset(buffer.data(), kCanary, buffer.size());
  FindPreferencesFile(arguments, "/nonexistent/prog.exe", buffer.data(), bufferSize);
  CheckCanary(buffer, bufferSize);

  FILE *file = std::fopen(PreferencesPath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(preferences.data(), 1, preferences.size(), file);
  std::fclose(file);
  // The table ends with an all-null entry, and the substitute field starts zeroed.
  DelayLoadEntry table[] = {{"fundo", "_19_0", "fundo_SH_19_0.dll", {0}}, {nullptr, nullptr, nullptr, {0}}};
  for (char const *section : {"prog", "Vexlor"}) {
    ReadDllNameOverrides(PreferencesPath(), section, &options, table);
    // After each section is read, the substitute must still hold a NUL within its storage.
    if (std::memchr(table[0].substitute, '\0', sizeof table[0].substitute) == nullptr) std::abort();
  }
  return 0;
}
