// plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h - the connection to the ASAM ODS
// server and its session.
//
// A connection finds the server's object by one of five methods (name
// service by host and port, name-service URL, locator, IOR file, reference
// or URL given directly) and obtains the session from it: a new session
// from the factory, or the given session, or a co-session of it. The
// session lives as long as the connection; destroying the connection closes
// it unless the parameters say it stays open.
//
// The session is handed out as the plain pointer type of the generated
// stubs (org::asam::ods::AoSession_ptr), so this header needs no ORB header.
#pragma once

#include <string>

#include "qor/kelp/StringBase.h"

namespace org::asam::ods {
class _objref_AoSession;
}
namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

struct PluginParameters;
using DeviceParameters = PluginParameters;

class IConnect {
 public:
  // The open session, not duplicated; throws DataCache::cErrCodeDa 60 when none.
  virtual org::asam::ods::_objref_AoSession *GetSession() = 0;
  // The session as a stringified reference.
  virtual qor::kelp::StringBase GetSessionIOR() = 0;
  // Destroys the object.
  virtual void Release() = 0;

 protected:
  ~IConnect() = default;
};

// Connects at once; throws DataCache::cErrCodeDa 60 when no session could be
// had, DataCache::ToIntMsgDa for the server's refusals and the token tool.
IConnect *CreateConnection(const DeviceParameters &parameters, qor::util::file::log::ILog &log);

}  // namespace Zelt5
