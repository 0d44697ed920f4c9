// plugins/Zelt5/plugin/connect/internal/Zelt5_corba_CorbaOrbSingleton.h - the one ORB of the
// process.
//
// The first Instance() call loads omniORB's SSL transport when it is
// installed beside the ORB library, chooses the configuration file, pins
// the plug-in in memory (omniORB's thread library survives only one
// initialisation per process) and initialises the ORB; the ORB is destroyed
// at process exit. A construction that throws leaves no instance, and the
// next call tries again.
//
// omniORB's headers are not included here: the ORB is handed out as its
// plain pointer type, which is what CORBA::ORB_ptr is.
#pragma once

namespace CORBA {
class ORB;
}
namespace qor::util::file::log {
class ILog;
}

namespace Zelt5::corba {

class CorbaOrbSingleton {
 public:
  // Later calls ignore their arguments.
  static CorbaOrbSingleton &Instance(qor::util::file::log::ILog &log, bool withSsl);
  // Not duplicated: callers never release it.
  CORBA::ORB *GetOrb() const { return orb_; }

  CorbaOrbSingleton(const CorbaOrbSingleton &) = delete;
  CorbaOrbSingleton &operator=(const CorbaOrbSingleton &) = delete;

 private:
  CorbaOrbSingleton(qor::util::file::log::ILog &log, bool withSsl);
  ~CorbaOrbSingleton();
  void ReleaseAll();

  void *orbLibrary_ = nullptr;
  void *sslLibrary_ = nullptr;
  CORBA::ORB *orb_ = nullptr;
};

// An address inside the plug-in, by which the plug-in pins its own module.
void PinAnchor();

}  // namespace Zelt5::corba
