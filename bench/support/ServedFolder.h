// bench/support/ServedFolder.h - the test server a benchmark program keeps
// for its whole run, with the folder it works in.
//
// It lives in static storage, so the program's exit stops the server and
// removes the folder. The CORBA objects a benchmark keeps beside it stay in a
// fixture that is never freed: the plug-in destroys the process ORB at exit,
// and releasing references after that is not safe.
#pragma once

#include <memory>

#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace bench_support {

struct ServedFolder {
  suite_testing::TempDir folder;
  std::unique_ptr<odsserver::ServerProcess> process;
};

inline ServedFolder &TheServedFolder() {
  static ServedFolder served;
  return served;
}

}  // namespace bench_support
