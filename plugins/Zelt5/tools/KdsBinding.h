// plugins/Zelt5/tools/KdsBinding.h - loading, counting and unloading the
// storage-interface library, and the thin wrappers over its entry points.
//
// One binding per process: a statically initialised mutex for the first load
// and the last unload, and an atomic use count. Callers pair every Startup()
// with exactly one Shutdown(), also when Startup() answered false.
//
//   if (qor::kds::Startup()) {
//     qor::kds::IEnvironment *env = qor::kds::GetEnvironment(108, u"", 0x3800000);
//     ...
//   }
//   qor::kds::Shutdown();
#pragma once

#include <cstdint>

#include "plugins/Zelt5/tools/KdsInterfaces.h"
#include "qor/kelp/StringBase.h"

namespace qor::kds {

// Takes one use of the library, loading it on the first use. True when all
// six entry points are resolved; the use is taken even when false.
bool AcquireLibrary();
// Gives back one use; the last use unloads the library.
void ReleaseLibrary();
// AcquireLibrary(), then Init() when that answered true.
bool Startup();
// Cleanup() when it is resolved, then ReleaseLibrary().
void Shutdown();
// The library's full path: the folder of the "binDir" setting followed by
// the library's file name; empty when that setting is missing or empty (the
// library is then not looked for anywhere else).
qor::kelp::StringBase GetLibraryPath();

// The wrappers: Exception(-1006, "kds not correctly initialized") when the
// entry point is not resolved, Exception(error, "") when the library reports
// an error.
IEnvironment *GetEnvironment(int32_t version, const qor::kelp::StringBase &text, int32_t flags);
IValueContainer *CreateContainer();

// The current use count (for tests and diagnostics).
int32_t UseCount();

}  // namespace qor::kds

namespace Zelt5utils {

// A folder from a text value under the local-machine hive, ending in the
// native separator; empty when the key or value is missing or the value is
// longer than 2000 bytes.
qor::kelp::StringBase ReadRegistryDirectory(const qor::kelp::StringBase &keyPath,
                                            const qor::kelp::StringBase &valueName);

// The property set of a library object; null for a null object or when the
// object refuses.
qor::kds::IPropertySet *QueryKdsObjectInterface(qor::kds::IObject *object);

// "&", "<" and ">" as XML entities; every other unit unchanged.
qor::kelp::StringBase XmlEscape(const qor::kelp::StringBase &text);
// "<filename>" + XmlEscape(path) + "</filename>".
qor::kelp::StringBase MakeFileNameOption(const qor::kelp::StringBase &path);

}  // namespace Zelt5utils
