// rampart - the installer bootstrapper.
//
// Reads the INI file beside it (the program's base name with ".ini"),
// decides which prerequisites are missing, logs what it found and removes
// its own files at exit. The command line is not read.
#include "rampart/ChainLog.h"
#include "rampart/ChainerApp.h"

int main() {
  int32_t exitCode = 0;
  {
    rampart::ChainerApp app;
    app.Run();
    exitCode = app.exitCode;
  }  // the clean-up batch files start here
  if (rampart::LoggingOn()) {
    // Only the low 8 bits reach the parent: the log keeps the full value.
    if (exitCode < 0 || exitCode > 255) rampart::Log(u"Exit code=" + rampart::fromInt(exitCode));
    rampart::ChainLog::Instance().WriteLine(u"=====================End of Log=====================\r\n");
  }
  rampart::ChainLog::Instance().Close();
  return exitCode & 0xFF;
}
