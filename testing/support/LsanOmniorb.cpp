// Built into every program of ours that runs omniORB (the test ODS server,
// the test host, tests that are CORBA clients). omniORB keeps a few objects
// of its own past ORB::destroy; these lines, the same as testing/lsan.supp,
// travel inside the program, so they hold in child processes and whatever
// environment the program was started with. Leaks of ours still fail.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libomniORB4.so\nleak:libomnithread.so\n";
}
