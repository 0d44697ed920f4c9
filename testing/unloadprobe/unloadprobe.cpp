// unloadprobe - the plug-in's process-wide objects at unload.
//
//   unloadprobe <plug-in file> <factory IOR> <log file> [--dlclose] [--tree-first] [--load-only]
//
// Loads the plug-in by full path, creates a driver object, connects it to
// the server, sets "UTILS" once (an unknown mode, so only the runner's
// binding is made), deletes the driver and returns from main; with
// --dlclose it frees the plug-in first. With --tree-first the name-service
// tree obtains the ORB before any driver object exists. The releases the
// plug-in runs are noted where OSLAYER_RELEASES names. --load-only loads
// and frees the plug-in without using it. Exit code 0 when
// every step answered, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/LogImp.h"

namespace {

using DataCache::ToIntMsgDa;
using Driver = void *;

// The context factory interface of a driver object.
const DataCache::InterfaceIdDa kContextFactory = {
    0x86E1EEAB, 0x4FBE, 0x457C, {0xAB, 0xBD, 0x91, 0x4C, 0x10, 0x67, 0x00, 0xA1}};

template <typename Fn>
Fn Entry(void *plugin, const char *name) {
  return reinterpret_cast<Fn>(oslayer::module::symbol(plugin, name));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: unloadprobe <plug-in> <IOR> <log> [--dlclose] [--tree-first]\n");
    return 2;
  }
  bool dlclose = false, treeFirst = false, loadOnly = false;
  for (int i = 4; i < argc; ++i) {
    loadOnly = loadOnly || std::strcmp(argv[i], "--load-only") == 0;
    dlclose = dlclose || std::strcmp(argv[i], "--dlclose") == 0;
    treeFirst = treeFirst || std::strcmp(argv[i], "--tree-first") == 0;
  }
  std::string error;
  void *plugin = oslayer::module::load(argv[1], &error);
  if (!plugin) {
    std::printf("load failed: %s\n", error.c_str());
    return 1;
  }
  if (loadOnly) {
    oslayer::module::unload(plugin);
    std::printf("probe: done\n");
    return 0;
  }
  void *self = oslayer::module::programModule();
  DcPluginLib::BindHostAllocator(self);
  ToIntMsgDa status;
  Entry<void (*)(void **, int16_t, ToIntMsgDa *)>(plugin, "KDS_102_DriverInit")(&self, 0, &status);
  bool ok = true;
  qor::util::file::log::ILogImp treeLog(nullptr, u"", 0u, nullptr);
  if (treeFirst) {
    // The tree obtains the ORB on its first use, before any driver object.
    using TreeFactoryFn = Zelt5::corba::INameServiceTree *(*)(const qor::kelp::StringBase &,
                                                              qor::util::file::log::ILog &);
    auto treeFactory = Entry<TreeFactoryFn>(plugin, "INameServiceTreeFactory");
    ok = ok && treeFactory != nullptr;
    try {
      Zelt5::corba::INameServiceTree *tree =
          treeFactory ? treeFactory(qor::kelp::StringBase(argv[2]), treeLog) : nullptr;
      if (tree) tree->Destroy();
    } catch (...) {
      // A reference that names no name service still made the ORB.
    }
  }
  Driver driver = nullptr;
  Entry<void (*)(Driver *, ToIntMsgDa *)>(plugin, "KDS_102_CreateDriverObject")(&driver, &status);
  ok = ok && driver != nullptr;
  const std::string parameters = std::string("<cfg loglevel='3'>") + argv[3] + "</cfg><corba>" + argv[2] +
                                 "</corba><user>anna</user><pwd>geheim</pwd>";
  qor::kelp::StringBase text(parameters.c_str());
  Entry<void (*)(Driver, const qor::kelp::StringBase *, ToIntMsgDa *)>(plugin, "KDS_102_SetParameter")(driver, &text,
                                                                                                       &status);
  Entry<void (*)(Driver, ToIntMsgDa *)>(plugin, "KDS_102_Initialize")(driver, &status);
  ok = ok && status.GetCode() == 0;
  void *pointer = nullptr;
  ToIntMsgDa queried;
  Entry<void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *)>(plugin, "KDS_102_QueryInterface")(
      driver, &kContextFactory, &pointer, &queried);
  auto *factory = static_cast<DataCache::plugin::IContextFactory *>(pointer);
  auto *context = factory ? static_cast<DataCache::plugin::IContext *>(factory->Create(301)) : nullptr;
  ok = ok && context != nullptr;
  if (context) {
    try {
      DataCache::ToNamedValueDa entry(qor::kelp::StringBase("UTILS"), 0, 0);
      entry.Values() = qor::kelp::StringBase("/mode none");
      DataCache::ToNamedValueDa *entryPointer = &entry;
      context->Set(1, &entryPointer);
    } catch (...) {
      ok = false;
    }
    context->Release();
  }
  if (factory) factory->Release();
  Entry<void (*)(Driver)>(plugin, "KDS_102_DeleteDriverObject")(driver);
  if (dlclose) oslayer::module::unload(plugin);
  std::printf("probe: %s\n", ok ? "done" : "a step failed");
  std::fflush(stdout);
  return ok ? 0 : 1;
}
