/*
 * Implements IConnect over CORBA. The constructor takes the process-wide ORB and connects at once,
 * throwing eInterfaceNoConnectionDa when Connect reports no session. ConnectBody resolves a server
 * object by the configured method. It then either takes that object directly as a session, for the
 * session-IOR method optionally swapped for a co-session, or narrows it to a factory and opens a
 * new session with the user, the password or tool token, and the options. The class sits in an
 * unnamed namespace, so other files get one only through CreateConnection.
 */
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"

#include <new>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5AuthToken.h"
#include "plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h"
#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_CorbaOrbSingleton.h"
#include "plugins/Zelt5/plugin/core/Zelt5ClientInfo.h"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/core/Zelt5ParameterTree.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/log/Log.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

constexpr const char *kIConnectImpSource = "Zelt5IConnectImp";
using qor::util::file::log::ILog;

// The ODS exception the plug-in raises itself: AO_CONNECT_FAILED, severity
// error, the reason followed by its source position.
[[noreturn]] void ThrowConnectFailed(const char *reason, int line) {
  // For example, ThrowConnectFailed("X", 689) raises the text "X (Zelt5IConnectImp, 689)".
  std::string text = std::string(reason) + " (" + kIConnectImpSource + ", " + std::to_string(line) + ")";
  throw ods::AoException(ods::AO_CONNECT_FAILED, ods::ERROR, 0, text.c_str());
}

class IConnectImp final : public IConnect {
 public:
  IConnectImp(const DeviceParameters &parameters, ILog &log)
      : closeOnDestruction_(parameters.closeSessionOnClose),
        log_(log),
        orb_(&corba::CorbaOrbSingleton::Instance(log, true)) {
    // A false result means no object could be resolved. Failures the server reports arrive as
    // exceptions that Connect has already translated.
    if (!Connect(parameters)) throw DataCache::eInterfaceNoConnectionDa;
  }
  virtual ~IConnectImp();

  ods::AoSession_ptr GetSession() override {
    if (CORBA::is_nil(session_)) throw DataCache::eInterfaceNoConnectionDa;
    // in() hands out the pointer without duplicating it. session_ keeps ownership, so the pointer
    // is valid only while this connection lives.
    return session_.in();
  }
  qor::kelp::StringBase GetSessionIOR() override {
    ods::AoSession_ptr session = GetSession();
    CORBA::String_var ior = orb_->GetOrb()->object_to_string(session);
    return qor::kelp::StringBase(ior.in());
  }
  // Release is how the object is destroyed, because IConnect's destructor is protected.
  void Release() override { delete this; }

 private:
  bool Connect(const DeviceParameters &parameters);
  bool ConnectBody(const DeviceParameters &parameters);

  ods::AoSession_var session_;
  bool closeOnDestruction_;
  ILog &log_;
  corba::CorbaOrbSingleton *orb_;
};

bool IConnectImp::Connect(const DeviceParameters &parameters) {
  try {
    // Every exception from ConnectBody, CORBA and ODS ones included, is passed to
    // TranslateServerFailure with eInterfaceNoConnectionDa as the code.
    return ConnectBody(parameters);
  } catch (...) {
    TranslateServerFailure(log_, kIConnectImpSource, __LINE__, DataCache::eInterfaceNoConnectionDa);
  }
}

bool IConnectImp::ConnectBody(const DeviceParameters &p) {
  CORBA::ORB_ptr orb = orb_->GetOrb();
  CORBA::Object_var object;
  switch (p.corbaMethod) {
    case kNameServer:
    case kNameServerUrl:
    case kLocator: {
      ParameterTree corba(p.corbaText, true);
      std::u16string server = corba.GetValue(u"server");
      std::u16string url = server;
      // For the name-server and locator methods the URL is built from the server host and port.
      // For kNameServerUrl the server value already is the URL.
      if (p.corbaMethod != kNameServerUrl) {
        AttributeMap attributes = corba.GetAttributeMap(u"server");
        auto port = attributes.find(u"port");
        // A missing port attribute is passed on as an empty string.
        url = BuildNameServiceUrl(p.corbaMethod, server, port == attributes.end() ? u"" : port->second);
      }
      std::u16string path = corba.GetValue(u"path");
      log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to resolve nameserver:'" << url << u"' context:'" << path << u"'";
      object = corba::ResolveName(log_, orb, ToUtf8Text(TrimReferenceText(url)).c_str(), ToUtf8Text(path).c_str());
      break;
    }
    case kIorFile: {
      ParameterTree corba(p.corbaText, true);
      std::u16string file = corba.GetValue(u"path");
      std::u16string text;
      if (!ReadTextFile(ToUtf8Text(file), text)) {
        log_.Error(kIConnectImpSource, __LINE__) << u"Unable to open IOR file '" << file << u"'!";
      } else {
        log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to resolve IOR from file '" << file << u"'";
        // If the file cannot be read, object stays nil, and the nil check after the switch returns
        // false.
        object = orb->string_to_object(ToUtf8Text(TrimReferenceText(text)).c_str());
      }
      break;
    }
    case kSessionIor: {
      std::u16string reference;
      if (!ParameterTree::HasTag(p.corbaText, u"path")) {
        reference = p.corbaText;
      } else {
        std::u16string file = ParameterTree(p.corbaText, true).GetValue(u"path");
        // An unreadable file leaves the reference empty instead of raising here.
        if (!ReadTextFile(ToUtf8Text(file), reference)) reference.clear();
      }
      reference = TrimReferenceText(reference);
      log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to resolve IOR or URL ('" << reference << u"')";
      object = orb->string_to_object(ToUtf8Text(reference).c_str());
      if (CORBA::is_nil(object)) ThrowConnectFailed("Unable to AoSession via IOR!", __LINE__);
      session_ = ods::AoSession::_narrow(object);
      // The object is not a session, so the code leaves the switch with object still set and takes
      // the factory path below.
      if (CORBA::is_nil(session_)) break;  // not a session: treat it as the factory
      if (p.createCoSession) {
        log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to receive cosession";
        ods::AoSession_var co = session_->createCoSession();
        if (CORBA::is_nil(co)) ThrowConnectFailed("Unexpected NULL received as when creating cosession!", __LINE__);
        // _retn hands co's ownership to session_. The assignment releases the session it was
        // created from.
        session_ = co._retn();
      } else {
        log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Session IOR was successfully resolved";
      }
      return true;
    }
    default:
      // object stays nil here, so the nil check after the switch returns false and the constructor
      // throws.
      log_.Error(kIConnectImpSource, __LINE__) << u"Unknown connection method!";
  }
  if (CORBA::is_nil(object)) {
    log_.Error(kIConnectImpSource, __LINE__) << u"Unable to connect to corba object!";
    return false;
  }
  log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to receive Asam ODS Api 5.x AoFactory!";
  ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
  if (CORBA::is_nil(factory)) ThrowConnectFailed("Unexpected NULL received as AoFactory object!", __LINE__);
  // A configured token argument string makes the tool's token replace the stored password.
  std::u16string password = p.authToken.empty() ? p.password : GetAuthToken(p.authToken, log_);
  std::u16string token = p.addClientInfoToken ? ClientInfo().ToToken() : u"";
  SessionText text = BuildSessionText(p.user, password, BuildSessionOptions(p), token);
  // logText is logged while text is sent to the server, so the logged form can differ from what
  // the server receives.
  log_.Info(kIConnectImpSource, __LINE__, 0u) << u"Try to connect session with parameter string '" << text.logText << u"'";
  ods::AoSession_var session = factory->newSession(ToUtf8Text(text.text).c_str());
  if (CORBA::is_nil(session)) ThrowConnectFailed("Unexpected NULL received as AoSession object!", __LINE__);
  // Ownership passes to session_ only after the nil check, so a failed connect leaves session_
  // nil.
  session_ = session._retn();
  return true;
}

IConnectImp::~IConnectImp() {
  if (!CORBA::is_nil(session_)) {
    try {
      if (!closeOnDestruction_) {
        log_.Info(kIConnectImpSource, __LINE__, 0u) << u" AoSession stays open on plugin close like configured";
      } else {
        log_.Info(kIConnectImpSource, __LINE__, 0u) << u" AoSession::close";
        session_->close();
      }
    } catch (...) {
      // The inner try keeps any exception from leaving the destructor. An exception escaping a
      // destructor calls std::terminate.
      try {
        SwallowServerFailure(log_, kIConnectImpSource, __LINE__, true);
      } catch (...) {
        // Nothing of a failed close may leave the destructor.
      }
    }
  }
  // Assigning nil releases the reference here, before the final log line, whether or not the close
  // succeeded.
  session_ = ods::AoSession::_nil();
  log_.Info(kIConnectImpSource, __LINE__, 1u) << u" leave IConnectImp::~IConnectImp";
}

}  // namespace

IConnect *CreateConnection(const DeviceParameters &parameters, ILog &log) {
  // With nothrow, a failed allocation gives null, which becomes eMemoryAllocError. Exceptions from
  // the constructor still propagate, and the memory is freed by the language.
  auto *connection = new (std::nothrow) IConnectImp(parameters, log);
  if (!connection) throw DataCache::eMemoryAllocError;
  return connection;
}

}  // namespace Zelt5
