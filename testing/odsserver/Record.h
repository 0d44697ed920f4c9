// testing/odsserver/Record.h - the server's call record and programmed
// failures, apart from CORBA so they can grow with new interfaces.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace odsserver {

// One line per received call, written through at once so a test reads it
// while the server still runs.
class CallRecord {
 public:
  bool Open(const std::string &path);
  ~CallRecord();
  void Line(const std::string &text);

 private:
  std::mutex mutex_;
  FILE *file_ = nullptr;
};

// A string argument as the record shows it: in double quotes, with quote,
// backslash, LF, CR and tab escaped by a backslash; other bytes unchanged.
std::string Quote(const char *text);

// What a call named "Interface::operation" answers instead of its work:
//   ao:<ErrorCode name or ordinal>[:<reason>]   an AoException (severity ERROR)
//   sys:<name>                                  a CORBA system exception
//   nil                                         a nil reference
//   stall:<milliseconds>                        answers normally after the wait
//   exit                                        the server process ends at once
// "<N>*" before any of them applies it to the first N calls only; later
// calls do their work. "<K>+" before that lets the first K calls do their
// work first ("2+exit": the third call ends the server). The interface part may name one object as the record
// shows it ("ApplicationElement[Odd]::getName"); such a rule wins over the
// interface's.
struct Failure {
  enum Kind { kAo, kSystem, kNil, kStall, kExit } kind = kAo;
  int code = 0;          // ErrorCode ordinal for kAo
  std::string name;      // system exception name for kSystem
  std::string reason;
  int milliseconds = 0;  // kStall
  int remaining = -1;    // calls still to fail; -1 for all
  int skip = 0;          // calls still to do their work before the failure applies
};

class Failures {
 public:
  // "Interface::operation=<failure>"; false with `error` when malformed.
  bool Add(const std::string &spec, std::string &error);
  const Failure *Find(const std::string &operation) const;
  // Copies the failure a call is to answer now into `out` (the object's rule
  // first, then the interface's), counting it against its first-N limit;
  // false when the call is to do its work.
  bool Take(const std::string &objectOperation, const std::string &operation, Failure &out);

 private:
  std::map<std::string, Failure> rules_;
  std::mutex mutex_;
};

// ErrorCode ordinal for its name, -1 when unknown; the name for an ordinal.
int ErrorCodeFromName(const std::string &name);
const char *ErrorCodeName(int code);

}  // namespace odsserver
