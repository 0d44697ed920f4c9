// plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h - the host's view of a
// CORBA naming service.
//
// The host gets one from the plug-in's export INameServiceTreeFactory, lists
// the bindings of the root context or of a context below it, resolves names
// to stringified references, and destroys it. Paths and names are
// stringified CosNaming names ("ods/factory", "a.kind/b").
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"
#include "qor/kelp/Vector.h"

namespace CORBA {
class ORB;
class Object;
}  // namespace CORBA
namespace qor::util::file::log {
class ILog;
}

namespace Zelt5::corba {

class INameServiceTree {
 public:
  // kinds[i] is 1 when names[i] is a naming context, else 0. Both vectors
  // are emptied first.
  virtual void ListNames(const qor::kelp::StringBase &path, qor::kelp::Vector<qor::kelp::StringBase> &names,
                         qor::kelp::Vector<uint32_t> &kinds) = 0;
  // The stringified reference bound to path; empty when there is none.
  virtual qor::kelp::StringBase ResolveIor(const qor::kelp::StringBase &path) = 0;
  virtual void Destroy() = 0;

 protected:
  ~INameServiceTree() = default;
};

// A new browser of the naming service the reference text names, or null
// (CORBA and naming failures, logged); throws DataCache::ToIntMsgDa 60 when
// the text yields no object or no naming context.
INameServiceTree *CreateNameServiceTree(const qor::kelp::StringBase &reference, qor::util::file::log::ILog &log);

// The object bound to name in the naming service the reference text names;
// owned by the caller. Every failure is thrown.
CORBA::Object *ResolveName(qor::util::file::log::ILog &log, CORBA::ORB *orb, const char *reference, const char *name);

}  // namespace Zelt5::corba
