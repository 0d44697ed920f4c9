// odsfetch: opens an ODS session from a stringified object reference and
// runs one function of the ODS function runner on it with its own command
// line. The exit code is the function's status or the program's own
// negative set-up code (on Linux only its low 8 bits survive, so the full
// value is always logged as well).
#include <cwchar>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "odsfetch/internal/CommandLine.h"
#include "oslayer/file.h"
#include "oslayer/module.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/tools/Zelt5utils.h"
#include "qor/args/MainArg.h"
#include "qor/log/AdditionalOutputETW.h"
#include "qor/log/LogImp.h"

namespace {

namespace ods = org::asam::ods;
using qor::util::file::log::ILogImp;
// Source name passed with every log entry of this file.
constexpr const char *kSource = "odsfetch";

// {613A9A5F-A60A-4B46-A128-D6B1456A52DD}
const oslayer::etw::ProviderId kProvider = {
    0x613A9A5F, 0xA60A, 0x4B46, {0xA1, 0x28, 0xD6, 0xB1, 0x45, 0x6A, 0x52, 0xDD}};

// The process-wide ORB, released (never destroyed) at exit.
CORBA::ORB_var &Orb() {
  // Run assigns it once, and every later use in Run reads this same reference.
  static CORBA::ORB_var orb;
  return orb;
}

// The session in use; one the program made is closed when the run ends.
class OwnedSession {
 public:
  OwnedSession() = default;
  OwnedSession(const OwnedSession &) = delete;
  OwnedSession &operator=(const OwnedSession &) = delete;
  // Closes only a session this program created (factory session or co-session); a found session is
  // left open for its other users. Exceptions from close are swallowed because this runs while Run
  // is returning or unwinding.
  ~OwnedSession() {
    if (owned_ && !CORBA::is_nil(session_)) {
      try {
        session_->close();
      } catch (...) {
      }
    }
    owned_ = false;
  }
  // The _var takes over the reference; owned only decides whether the destructor calls close().
  void Set(ods::AoSession_ptr session, bool owned) {
    session_ = session;
    owned_ = owned;
  }
  // Borrowed pointer, valid only while this object lives; callers must not release it.
  ods::AoSession_ptr Get() const { return session_.in(); }

 private:
  ods::AoSession_var session_;
  bool owned_ = false;
};

std::u16string Wide(const std::string &utf8) {
  std::u16string out;
  Zelt5::MultiByteToWide(out, utf8.c_str(), 65001);
  return out;
}

std::string Utf8(const std::u16string &text) {
  std::string out;
  Zelt5::MakeUtf8(out, text);
  return out;
}

// Starts the ORB, resolves "/sessionurl" to a factory or a session, gets the session to work on
// and hands it to ExecuteFunctions. Set-up failures return their own negative code (-100 no ORB,
// -17 missing url or auth, -18 not a session, -19 nil session, -1002 to -1006 by exception kind);
// otherwise the function's status comes back.
int Run(ILogImp &log, qor::util::str::MainArg &args) {
  log.Info(kSource, 123, 1u) << u" CORBA::ORB_init";
  try {
    // ORB_init takes argc by reference and may remove the -ORB options it consumes, so a local
    // count is passed.
    int argc = static_cast<int>(args.NarrowCount());
    Orb() = CORBA::ORB_init(argc, args.NarrowVector(), "");
  } catch (...) {
    // A malformed -ORB option or configuration: no ORB to work with.
    Orb() = CORBA::ORB::_nil();
  }
  if (CORBA::is_nil(Orb())) {
    log.Error(kSource, 126) << u"Initialize orb failed";
    return -100;
  }
  // Every early exit returns its own code, so this is only the value ExecuteFunctions gave.
  int status = 0;
  try {
    const char16_t *url = args.GetValue(u"/sessionurl");
    if (url == nullptr) {
      log.Error(kSource, 134) << u"no url given";
      return -17;
    }
    // A reference pasted from a file keeps its line end; the ORB refuses it.
    const std::u16string reference = Zelt5::TrimReferenceText(url);
    log.Info(kSource, 139, 2u) << u"  ORB::string_to_object('" << reference.c_str() << u"')";
    // A malformed reference raises a CORBA system exception, caught below as -1003.
    CORBA::Object_var object = Orb()->string_to_object(Utf8(reference).c_str());
    // Declared inside the try so its destructor, and with it the close of an owned session, runs
    // before any catch handler does.
    OwnedSession session;
    const char16_t *auth = args.GetValue(u"/auth");
    // A factory is tried first: it needs "/auth" to open a new session, which is then owned.
    ods::AoFactory_var factory = ods::AoFactory::_narrow(object.in());
    if (!CORBA::is_nil(factory)) {
      log.Info(kSource, 146, 2u) << u"  Determined AoFactory object";
      if (auth == nullptr) {
        log.Error(kSource, 150) << u"factory need auth string";
        return -17;
      }
      log.Info(kSource, 154, 2u) << u"  Call AoFactory::newSession";
      session.Set(factory->newSession(Utf8(auth).c_str()), true);
    } else {
      ods::AoSession_var found = ods::AoSession::_narrow(object.in());
      if (CORBA::is_nil(found)) {
        log.Error(kSource, 160) << u"is no session";
        return -18;
      }
      log.Info(kSource, 164, 2u) << u"  Determined AoSession object";
      // "COSESSION" in any case asks the found session for a co-session, owned and closed at the
      // end; any other "/auth" value, or none, uses the found session itself without closing it.
      if (auth != nullptr && qor::kelp::StringBase(auth).CompareNoCase(u"COSESSION") == 0) {
        log.Info(kSource, 167, 2u) << u"    AoSession::createCoSession";
        session.Set(found->createCoSession(), true);
      } else {
        // _retn hands the reference over without duplicating it and leaves found nil.
        session.Set(found._retn(), false);
      }
    }
    if (CORBA::is_nil(session.Get())) {
      log.Error(kSource, 176) << u"no session found";
      return -19;
    }
    log.Info(kSource, 180, 1u) << u" Run function on session";
    status = Zelt5utils::ExecuteFunctions(log, args, session.Get());
    log.Info(kSource, 182, 0u) << u"Leave odsfetch with status " << status;
  } catch (const ods::AoException &e) {
    qor::util::file::log::ILogOut out = log.Error(kSource, 186);
    // The exception's trace is written only when the entry has a line to write to.
    if (out.Line()) Zelt5::TraceAoException(*out.Line(), e);
    return -1002;
  } catch (const CORBA::SystemException &e) {
    log.Error(kSource, 189) << u"\"CORBA::SystemException\":{\"minor\":" << static_cast<int>(e.minor())
                            << u",\"complete\":" << static_cast<int>(e.completed()) << u"}";
    return -1003;
  } catch (const CORBA::Exception &e) {
    log.Error(kSource, 192) << u"\"CORBA::Exception\":{\"name\":" << e._name() << u",\"_rep_id\":" << e._rep_id()
                            << u"}";
    return -1004;
  } catch (const omniORB::fatalException &e) {
    log.Error(kSource, 195) << u"\"omniORB::fatalException\":{\"file\":" << e.file() << u",\"line\":"
                            << static_cast<int>(e.line()) << u",\"errmsg\":" << e.errmsg() << u"}";
    return -1005;
  } catch (...) {
    log.Error(kSource, 198) << "failed with unhandled exception";
    return -1006;
  }
  return status;
}

}  // namespace

// Sets up the log first, joins argv into one line, builds the ORB options from what lies beside
// the program, and lets "/cfg" and "/loglevel" reconfigure the log before Run.
int main(int argc, char **argv) {
  static qor::util::file::log::AdditionalOutputETWImpl &etw =
      qor::util::file::log::AdditionalOutputETWImpl::GetInstance(kProvider);
  ILogImp log(nullptr, u"KFD0", 0u, &etw);
  log.Info(kSource, 78, 0u) << u"Enter odsfetch";

  // The arguments as one command line for the option reader.
  std::u16string commandLine;
  size_t refused = 0;
  // argv[0] is left out, so the 1-based refused indexes argv directly: refused 1 is argv[1].
  if (!odsfetch::JoinArguments(std::vector<std::string>(argv + 1, argv + argc), commandLine, refused)) {
    log.Error(kSource, 60) << u"argument " << static_cast<int>(refused)
                           << u" holds a double quote and cannot be passed on: " << argv[refused];
    return -17;
  }

  // The native char code set is always UTF-8; a configuration file or a message size limit is
  // added only when the program's folder is known.
  std::u16string orbOptions = u"-ORBnativeCharCodeSet UTF-8";
  const std::string folder = oslayer::module::programFolder();
  if (!folder.empty()) {
    const std::string config = folder + "/odsplug_omniorb.cfg";
    // A missing configuration file is logged but not fatal; the ORB gets a fixed GIOP message size
    // limit instead.
    if (oslayer::file::attributes(config) == oslayer::file::Attr::kInvalid) {
      log.Error(kSource, 96) << u"OmniOrb config file '" << config.c_str()
                             << u"' not accessible. Use default configuration.";
      orbOptions += u" -ORBgiopMaxMsgSize 262144000";
    } else {
      // Quoted so that a folder with blanks stays one value for the option reader.
      orbOptions += u" -ORBconfigFile \"" + Wide(config) + u"\"";
    }
  }
  qor::util::str::MainArg args(u"odsfetch.exe", orbOptions.c_str(), commandLine.c_str());
  if (const char16_t *cfg = args.GetValue(u"/cfg")) log.SetFileName(cfg);
  // Applied before Run, so each entry Run writes follows the requested file and mask; "0x7" reads
  // as 7.
  if (const char16_t *level = args.GetValue(u"/loglevel")) log.SetInfoMask(static_cast<unsigned>(odsfetch::ReadMask(level)));
  return Run(log, args);
}
