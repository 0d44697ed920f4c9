// fundo/DebugStream.h - one diagnostic message of the core runtime.
//
// Built at the reporting site, filled with Append/ToDebugStream, and handed to
// the debug output by Process. Levels 0-2 are recorded nowhere; level 3 writes
// "ERR <id>: <file>(<line>): <text>" to the debugger output; level 4 does the
// same and ends the process with exit code 1.
#pragma once

#include <cstdint>

#include "FundoTypes.h"

enum _DebugOutputLevel : int32_t {
  kDebugLevel0 = 0,
  kDebugLevel1 = 1,
  kDebugLevel2 = 2,
  kDebugSerious = 3,
  kDebugFatal = 4,
};

struct DebugStreamSlot;
class DebugStream;

class DbgFmtToDebugStream {
 public:
  virtual void ToDebugStream(DebugStream &stream) const = 0;
  virtual ~DbgFmtToDebugStream() = default;
};

class DebugStream {
 public:
  DebugStream(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level);
  ~DebugStream();
  DebugStream(const DebugStream &) = delete;
  DebugStream &operator=(const DebugStream &) = delete;

  void SetMessageId(uint32_t id) { id_ = id; }
  void Append(char const *text);
  void AppendChar(char c);
  void Process() const;

  char const *Text() const { return start_; }

 private:
  char const *file_;
  int32_t line_;
  char const *sourceId_;
  _DebugOutputLevel level_;
  uint32_t id_ = 0;
  char *start_ = nullptr;
  char *cursor_ = nullptr;
  char *end_ = nullptr;
  DebugStreamSlot *slot_ = nullptr;
  int32_t flags_ = 0;
  mutable bool processed_ = false;
};

// Numbers in the 32-bit sense of the design: int32_t "%d", uint32_t "%u".
void ToDebugStream(DebugStream &s, int32_t value);
void ToDebugStream(DebugStream &s, uint32_t value);
void ToDebugStream(DebugStream &s, int16_t value);
void ToDebugStream(DebugStream &s, uint16_t value);
void ToDebugStream(DebugStream &s, long long value);
void ToDebugStream(DebugStream &s, char const *text);
void ToDebugStream(DebugStream &s, DbgFmtToDebugStream const &formatter);

// The debug output every message goes through.
void DebugOutput(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level,
                 uint32_t id, char const *text, int32_t flags);
void DebugOutputCore(char const *text);
[[noreturn]] void DebugTerminateProcess();

// A one-line report: DEBUG_REPORT(kDebugSerious, 0x1234u, "text").
#define FUNDO_DEBUG_REPORT(level, id, text)                      \
  do {                                                           \
    DebugStream fundoDs_(__FILE__, __LINE__, "", (level));       \
    fundoDs_.SetMessageId(id);                                   \
    fundoDs_.Append(text);                                       \
    fundoDs_.Process();                                          \
  } while (0)
