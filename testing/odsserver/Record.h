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
struct Failure {
  enum Kind { kAo, kSystem, kNil } kind = kAo;
  int code = 0;          // ErrorCode ordinal for kAo
  std::string name;      // system exception name for kSystem
  std::string reason;
};

class Failures {
 public:
  // "Interface::operation=<failure>"; false with `error` when malformed.
  bool Add(const std::string &spec, std::string &error);
  const Failure *Find(const std::string &operation) const;

 private:
  std::map<std::string, Failure> rules_;
};

// ErrorCode ordinal for its name, -1 when unknown; the name for an ordinal.
int ErrorCodeFromName(const std::string &name);
const char *ErrorCodeName(int code);

}  // namespace odsserver
