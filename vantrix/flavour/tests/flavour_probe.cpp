// Started by the core-library choice tests with a command line and a
// preferences file of their making: reports whether the type library
// installed its pre-load hook, which file a load of the core library's
// designed name opens from the probe's own folder, and the guard-byte
// settings in its environment.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oslayer/module.h"
#include "vantrix/flavour/CoreLibraryFlavor.h"

int main() {
  std::printf("hook=%d\n", oslayer::module::loadHook() ? 1 : 0);
  std::printf("substitute=%s\n", CoreLibraryDelayLoadTable()[0].substitute);
  std::string error;
  void *module = oslayer::module::loadDesignName(oslayer::module::programFolder(), "fundo_SH_19_0.dll", &error);
  std::string file = module ? oslayer::module::fileName(module) : "none";
  std::printf("file=%s\n", file.substr(file.rfind('/') + 1).c_str());
  for (char const *setting : kGuardByteSettings) {
    char const *value = std::getenv(setting);
    std::printf("%s=%s\n", setting, value ? value : "(unset)");
  }
  return 0;
}
