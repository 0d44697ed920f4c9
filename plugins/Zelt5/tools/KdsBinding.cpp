#include "plugins/Zelt5/tools/KdsBinding.h"

#include <atomic>
#include <mutex>
#include <string>

#include "oslayer/module.h"
#include "oslayer/registry.h"
#include "qor/kelp/NarrowString.h"

namespace qor::kds {
namespace {

// The installation writes the folder of the library here.
constexpr const char16_t *kKdsKey = u"Software\\Tarnwell\\Common\\KDS";
constexpr const char16_t *kBinDirValue = u"binDir";
constexpr const char *kLibraryDesignName = "kdsex.dll";

struct Binding {
  std::mutex lock;  // guards the first load and the last unload
  std::atomic<int32_t> uses{0};
  void *module = nullptr;
  // Written before the count first leaves 0 and emptied only after it has
  // returned to 0, both under the lock, so a holder of a use reads them
  // without it.
  std::atomic<InitFn> init{nullptr};
  std::atomic<CleanupFn> cleanup{nullptr};
  std::atomic<GetEnvironmentFn> getEnvironment{nullptr};
  std::atomic<CreateContainerFn> createContainer{nullptr};
  std::atomic<CreateListFn> createInstList{nullptr};
  std::atomic<CreateListFn> createContainerList{nullptr};

  bool complete() const {
    return init.load() && cleanup.load() && getEnvironment.load() && createContainer.load() &&
           createInstList.load() && createContainerList.load();
  }
  void clearEntries() {
    init = nullptr;
    cleanup = nullptr;
    getEnvironment = nullptr;
    createContainer = nullptr;
    createInstList = nullptr;
    createContainerList = nullptr;
  }
};

Binding &binding() {
  static Binding b;
  return b;
}

template <typename Fn>
Fn resolve(void *module, const char *name) {
  return reinterpret_cast<Fn>(oslayer::module::symbol(module, name));
}

void loadLocked(Binding &b) {
  const std::string path = qor::kelp::Utf8String(GetLibraryPath()).CStr();
  // Only a full path from the installation's setting: never a search by bare name.
  if (path.empty()) return;
  b.module = oslayer::module::load(path);
  if (b.module == nullptr) return;
  b.init = resolve<InitFn>(b.module, kInitName);
  b.cleanup = resolve<CleanupFn>(b.module, kCleanupName);
  b.getEnvironment = resolve<GetEnvironmentFn>(b.module, kGetEnvironmentName);
  b.createContainer = resolve<CreateContainerFn>(b.module, kCreateContainerName);
  b.createInstList = resolve<CreateListFn>(b.module, kCreateInstListName);
  b.createContainerList = resolve<CreateListFn>(b.module, kCreateContainerListName);
}

[[noreturn]] void throwNotInitialized() {
  throw Exception(-1006, qor::kelp::StringBase(u"kds not correctly initialized"));
}

}  // namespace

bool AcquireLibrary() {
  Binding &b = binding();
  // Fast path: a use can be added without the lock only while another use is
  // held, so the library cannot be unloaded between the test and the add.
  int32_t current = b.uses.load();
  while (current > 0) {
    if (b.uses.compare_exchange_weak(current, current + 1)) return b.complete();
  }
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.uses.load() == 0 && b.module == nullptr) loadLocked(b);
  b.uses.fetch_add(1);
  return b.complete();
}

void ReleaseLibrary() {
  Binding &b = binding();
  if (b.uses.fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.uses.load() != 0 || b.module == nullptr) return;
  b.clearEntries();
  oslayer::module::unload(b.module);
  b.module = nullptr;
}

bool Startup() {
  if (!AcquireLibrary()) return false;
  binding().init.load()();
  return true;
}

void Shutdown() {
  if (CleanupFn cleanup = binding().cleanup.load()) cleanup();
  ReleaseLibrary();
}

qor::kelp::StringBase GetLibraryPath() {
  qor::kelp::StringBase folder = Zelt5utils::ReadRegistryDirectory(kKdsKey, kBinDirValue);
  if (folder.IsEmpty()) return folder;
  folder += oslayer::module::nativeFileName(kLibraryDesignName).c_str();
  return folder;
}

IEnvironment *GetEnvironment(int32_t version, const qor::kelp::StringBase &text, int32_t flags) {
  GetEnvironmentFn fn = binding().getEnvironment.load();
  if (fn == nullptr) throwNotInitialized();
  int32_t error = 0;
  IEnvironment *environment = fn(version, text, flags, &error);
  if (error != 0) throw Exception(error, qor::kelp::StringBase());
  return environment;
}

IValueContainer *CreateContainer() {
  CreateContainerFn fn = binding().createContainer.load();
  if (fn == nullptr) throwNotInitialized();
  int32_t error = 0;
  IValueContainer *container = fn(&error);
  if (error != 0) throw Exception(error, qor::kelp::StringBase());
  return container;
}

int32_t UseCount() { return binding().uses.load(); }

}  // namespace qor::kds

namespace Zelt5utils {

qor::kelp::StringBase ReadRegistryDirectory(const qor::kelp::StringBase &keyPath,
                                            const qor::kelp::StringBase &valueName) {
  namespace reg = oslayer::reg;
  constexpr uint32_t kMaxBytes = 2000;
  reg::Key key = nullptr;
  if (reg::openKey(reg::hiveKey(reg::Hive::LocalMachine), qor::kelp::Utf8String(keyPath).CStr(),
                   reg::Access::kRead, &key) != reg::Error::kSuccess) {
    return {};
  }
  uint8_t data[kMaxBytes + 1] = {};
  uint32_t length = kMaxBytes;
  const uint32_t err = reg::queryValue(key, qor::kelp::Utf8String(valueName).CStr(), nullptr, data, &length);
  // A key opened for reading has nothing to lose when closing fails.
  (void)reg::closeKey(key);
  if (err != reg::Error::kSuccess) return {};
  data[kMaxBytes] = 0;
  qor::kelp::StringBase folder(reinterpret_cast<const char *>(data));
  if (folder.IsEmpty()) return folder;
  const char16_t last = *folder[folder.Length() - 1];
  if (last != u'/') folder += u'/';
  return folder;
}

qor::kds::IPropertySet *QueryKdsObjectInterface(qor::kds::IObject *object) {
  if (object == nullptr) return nullptr;
  void *result = nullptr;
  // Only the pointer tells: an object that refuses leaves it null.
  (void)object->QueryInterface(qor::kds::kPropertySetId, &result);
  return static_cast<qor::kds::IPropertySet *>(result);
}

qor::kelp::StringBase XmlEscape(const qor::kelp::StringBase &text) {
  qor::kelp::StringBase out;
  for (const char16_t *p = text.Begin(); p != text.End(); ++p) {
    switch (*p) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

qor::kelp::StringBase MakeFileNameOption(const qor::kelp::StringBase &path) {
  qor::kelp::StringBase out(u"<filename>");
  out += XmlEscape(path);
  out += u"</filename>";
  return out;
}

}  // namespace Zelt5utils
