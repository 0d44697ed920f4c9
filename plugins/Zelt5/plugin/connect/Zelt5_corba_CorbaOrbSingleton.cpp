/*
 * Builds the single omniORB ORB of the process on the first Instance call through a function-local
 * static. The constructor, when SSL is asked for, loads the ORB library once more and then the SSL
 * transport from the same folder; it then chooses the configuration file or a fixed fallback
 * option, pins the plug-in and calls ORB_init with a built argument line. A throw during
 * construction releases whatever was taken through ReleaseAll before it propagates. The destructor
 * destroys the ORB, records how that went, and releases the ORB reference and both libraries.
 */
#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_CorbaOrbSingleton.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <omniORB4/CORBA.h>

#include "oslayer/file.h"
#include "oslayer/module.h"
#include "oslayer/releases.h"
#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_Config.h"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5::corba {
namespace {

constexpr const char *kCorbaOrbSingletonSource = "Zelt5_corba_CorbaOrbSingleton";
// The file name of the SSL transport, appended to the folder SslFolder gives.
constexpr const char *kSslLibrary = "libomnisslTP4.so.2";

// The folder searched for the SSL transport: beside the ORB library, or
// where a test points it.
std::string SslFolder(const std::string &orbLibraryPath) {
#ifdef SUITE_TEST_SEAMS
  // Only in test builds; the trailing "/" is needed because the library name is appended directly.
  if (const char *folder = std::getenv("ZELT5_TEST_SSL_FOLDER")) return std::string(folder) + "/";
#endif
  std::u16string drive, directory, name, extension;
  // Only the drive and directory parts are kept; the name and extension of the ORB library are
  // dropped.
  SplitPath(FromUtf8Text(orbLibraryPath), drive, directory, name, extension);
  return ToUtf8Text(drive + directory);
}

// The status carries this file's source name, the line and the code, and is thrown by value.
[[noreturn]] void CorbaOrbSingletonFail(int line, DataCache::cErrCodeDa code, const char16_t *text) {
  DataCache::ToIntMsgDa status;
  status.Set(kCorbaOrbSingletonSource, line, code);
  status << text;
  throw status;
}

}  // namespace

void PinAnchor() {}

CorbaOrbSingleton &CorbaOrbSingleton::Instance(qor::util::file::log::ILog &log, bool withSsl) {
  // Constructed once; a constructor that throws leaves it unconstructed, so the next call
  // constructs again, and the arguments of later calls are ignored.
  static CorbaOrbSingleton instance(log, withSsl);
  return instance;
}

CorbaOrbSingleton::CorbaOrbSingleton(qor::util::file::log::ILog &log, bool withSsl) {
  try {
    if (withSsl) {
      log.Info(kCorbaOrbSingletonSource, __LINE__, 3u) << u"Try to initialize ssliop transport system";
      // The plug-in links the ORB library: this finds the loaded copy and
      // counts one more reference to it.
      std::string orbPath = oslayer::module::modulePathOf(reinterpret_cast<const void *>(&CORBA::ORB_init));
      // An empty path means the lookup failed, and no load is tried.
      orbLibrary_ = orbPath.empty() ? nullptr : oslayer::module::load(orbPath);
      if (!orbLibrary_) {
        log.Error(kCorbaOrbSingletonSource, __LINE__) << u"'" << u"omniORB421_vc14_rt.dll" << u"' is not attached to process!";
        CorbaOrbSingletonFail(__LINE__, DataCache::eInterfaceDataErrorDa, u"Omniorb dll not found!");
      }
      const std::string sslPath = SslFolder(orbPath) + kSslLibrary;
      // A missing or unloadable SSL transport is only logged; the ORB is still initialised without
      // it.
      if (::access(sslPath.c_str(), F_OK) != 0) {
        log.Error(kCorbaOrbSingletonSource, __LINE__) << u"'" << sslPath.c_str()
                                     << u"' ssliop transport system is not installed! SSL stack not initialized";
      } else if (!(sslLibrary_ = oslayer::module::load(sslPath))) {
        log.Info(kCorbaOrbSingletonSource, __LINE__, 3u)
            << u"'" << sslPath.c_str()
            << u"' is installed but can not be attached to process. openSSL components not installed!";
      }
    }
    // The configuration file is looked up whether or not SSL was asked for.
    const std::u16string configFile = GetConfigFile(log);
    std::string native;
    // The file is used only when it is named, converts to a native path and is readable.
    const bool accessible = !configFile.empty() && oslayer::file::nativePath(ToUtf8Text(configFile), native) &&
                            ::access(native.c_str(), R_OK) == 0;
    std::u16string option;
    if (!accessible) {
      log.Error(kCorbaOrbSingletonSource, __LINE__) << u"OmniOrb config file '" << configFile
                                   << u"' not accessible. Use default configuration.";
      // The fallback carries the same giopMaxMsgSize as the embedded resource.
      option = u"-ORBgiopMaxMsgSize 262144000";
    } else {
      option = u"-ORBconfigFile \"" + FromUtf8Text(native) + u"\"";
    }
    // Failing to pin is logged and initialisation goes on.
    if (!oslayer::module::pinModuleOf(reinterpret_cast<const void *>(&PinAnchor))) {
      log.Error(kCorbaOrbSingletonSource, __LINE__)
          << u"Unable to pin plugin dll in memory because omnithread does not survive multi initialization";
    }
    // The first argument stands in argv[0], so ORB_init sees the two options after it.
    qor::util::str::MainArg args(u"Client.exe", u"-ORBnativeCharCodeSet UTF-8", option.c_str());
    log.Info(kCorbaOrbSingletonSource, __LINE__, 0u) << u"CORBA::ORB_init(" << args.FullLine() << u")";
    int argc = static_cast<int>(args.NarrowCount());
    // The empty third argument selects the default ORB id.
    CORBA::ORB_var orb = CORBA::ORB_init(argc, args.NarrowVector(), "");
    if (CORBA::is_nil(orb)) {
      log.Error(kCorbaOrbSingletonSource, __LINE__) << u"!!CorbaLib: Error: Unable to initialize orb!";
      CorbaOrbSingletonFail(__LINE__, DataCache::eInterfaceNoConnectionDa, u"Unable to initialize Orb");
    }
    // _retn moves ownership to orb_, so the var's destructor does not release it.
    orb_ = orb._retn();
  } catch (...) {
    // A failed static construction never runs the destructor, so the partial state is released
    // here before rethrowing.
    ReleaseAll();
    throw;
  }
}

// orb_ is released here only after a successful destroy; after a failed destroy, ReleaseAll still
// releases it.
CorbaOrbSingleton::~CorbaOrbSingleton() {
  bool destroyed = false;
  try {
    if (orb_) orb_->destroy();
    destroyed = true;
  } catch (...) {
  }
  oslayer::releases::note(destroyed ? "ORB" : "ORB (destroy failed)");
  if (destroyed) {
    try {
      CORBA::release(orb_);
      orb_ = nullptr;
    } catch (...) {
    }
  }
  ReleaseAll();
}

// Each member is reset to null after its release, so a later call releases nothing twice.
void CorbaOrbSingleton::ReleaseAll() {
  if (orb_) CORBA::release(orb_);
  orb_ = nullptr;
  oslayer::module::unload(sslLibrary_);
  sslLibrary_ = nullptr;
  oslayer::module::unload(orbLibrary_);
  orbLibrary_ = nullptr;
}

}  // namespace Zelt5::corba
