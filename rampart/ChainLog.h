// rampart/ChainLog.h - the bootstrapper's UTF-16LE log.
//
// One process-wide log. A new file starts with the byte-order mark; every
// run that writes to it appends the banner and the OS version line, then
// lines of "yyyy-mm-dd @hh:mm:ss-" + text + CR LF, each piece flushed. Callers
// test LoggingOn() before they build a line.
#pragma once

#include <cstdint>
#include <mutex>

#include "rampart/Text.h"

namespace rampart {

class ChainLog {
 public:
  static ChainLog &Instance();

  // Takes the path when no file is open yet (a path text; relative to the
  // current folder when the first line is written).
  void SetPath(TextView path);
  void WriteLine(TextView text);
  void Close();

 private:
  ChainLog();
  bool Open();
  void WriteRaw(TextView text);

  std::mutex lock_;
  Text path_;
  Text banner_;
  int fd_ = -1;
};

bool LoggingOn();
void SetLoggingOn(bool on);

// Writes a line when logging is on.
void Log(TextView text);

// The system's text of a Win32 error number as it comes (with its line end),
// or the number in decimal when the system has none; for "... Error:" lines.
Text SystemErrorText(uint32_t code);

// The reason for an error number of the downloads and launches in words
// ("the server's certificate is not trusted", "HTTP 404 Not Found"); empty
// for a number the system's text already tells, or one without a reason.
Text ErrorReason(uint32_t code);

// Writes `line` followed by the system text of `code` as one line, then,
// when the number has one, its reason on the next ("Reason:" + words).
void LogError(TextView line, uint32_t code);

}  // namespace rampart
