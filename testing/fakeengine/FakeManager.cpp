// testing/fakeengine/FakeManager.cpp - a stand-in of the engine's run-time
// manager: LoadExactRTE and LoadLatestCompatibleRTE load the engine its
// settings name. Settings ("<file>.script"):
//   tag=NAME          first word of each journal line (default "manager")
//   engine=PATH       the engine file to load (native full path)
//   error=N           the error reported when no engine is named (1157)
// Built without its entries when FAKEMANAGER_WITHOUT_ENTRIES is defined.
#include <algorithm>
#include <cstring>
#include <string>

#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "testing/fakeengine/FakeJournal.h"

#define FAKEMANAGER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int anchor;

const fakeengine::Settings &settings() {
  static const fakeengine::Settings s(&anchor);
  return s;
}

[[maybe_unused]] void *loadEngine(const char *entry, int32_t *error, const char *engineFileName,
                                  const char *version, char *pathOut, bool flag) {
  fakeengine::journal(settings().text("tag", "manager"),
                      std::string(entry) + " file=" + (engineFileName ? engineFileName : "(null)") +
                          " version=" + (version ? version : "(null)") + " flag=" + (flag ? "1" : "0"));
  const std::string engine = settings().text("engine", "");
  if (engine.empty()) {
    *error = static_cast<int32_t>(settings().number("error", 1157));
    return nullptr;
  }
  void *module = oslayer::module::load(engine);
  *error = module ? 0 : static_cast<int32_t>(oslayer::lasterror::get());
  if (pathOut) {
    const size_t n = std::min<size_t>(engine.size(), 259);
    std::memcpy(pathOut, engine.data(), n);
    pathOut[n] = '\0';
  }
  return module;
}

}  // namespace

#ifndef FAKEMANAGER_WITHOUT_ENTRIES
FAKEMANAGER_EXPORT void *LoadExactRTE(int32_t *error, const char *engineFileName, const char *version,
                                      char *pathOut, bool flag) {
  return loadEngine("LoadExactRTE", error, engineFileName, version, pathOut, flag);
}

FAKEMANAGER_EXPORT void *LoadLatestCompatibleRTE(int32_t *error, const char *engineFileName, const char *version,
                                                 char *pathOut, bool flag) {
  return loadEngine("LoadLatestCompatibleRTE", error, engineFileName, version, pathOut, flag);
}
#endif
