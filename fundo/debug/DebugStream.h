// fundo/debug/DebugStream.h - one diagnostic message of the core runtime.
//
// Built at the reporting site, filled with Append/ToDebugStream, and handed to
// the debug output by Process. Every message is counted per level and shown to
// the stand-in layer's observers; levels 0-2 write nothing; level 3 writes the
// line "ERR <id>: <file>(<line>): <text>" to the debugger output and stops in
// an attached debugger; level 4 does the same and ends the process with exit
// code 1.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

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
void ToDebugStream(DebugStream &s, unsigned long long value);
// 8-bit values as decimal numbers, not characters.
void ToDebugStream(DebugStream &s, unsigned char value);
void ToDebugStream(DebugStream &s, signed char value);
// Native 64-bit long and size_t; printed with all their bits.
void ToDebugStream(DebugStream &s, long value);
void ToDebugStream(DebugStream &s, unsigned long value);
void ToDebugStream(DebugStream &s, char const *text);
void ToDebugStream(DebugStream &s, DbgFmtToDebugStream const &formatter);

// A number formatted with one printf conversion into at most 31 characters;
// "__DbgFmtType: Bad Format__" when the format does not hold exactly one.
class DbgFmtNum : public DbgFmtToDebugStream {
 public:
  DbgFmtNum(char const *format, double value);
  void ToDebugStream(DebugStream &stream) const override;
  char const *Text() const { return text_; }

 protected:
  DbgFmtNum() = default;
  char text_[32] = {};
};

// "0x%08x" of a 32-bit value.
class DbgFmtHex : public DbgFmtNum {
 public:
  explicit DbgFmtHex(int32_t value);
  explicit DbgFmtHex(uint32_t value);
  // "0x%04x" of a 16-bit value.
  explicit DbgFmtHex(int16_t value);
  explicit DbgFmtHex(uint16_t value);
  // "0x%02x" of an 8-bit value.
  explicit DbgFmtHex(unsigned char value);
};

// A native pointer as "0x" and 16 hex digits.
class DbgFmtPtr : public DbgFmtToDebugStream {
 public:
  explicit DbgFmtPtr(void const *pointer) : pointer_(pointer) {}
  void ToDebugStream(DebugStream &stream) const override;

 private:
  void const *pointer_;
};

// A C string (NUL-terminated); NULL appends nothing.
class DbgFmtCStr : public DbgFmtToDebugStream {
 public:
  explicit DbgFmtCStr(unsigned char const *text) : text_(text) {}
  void ToDebugStream(DebugStream &stream) const override;

 private:
  unsigned char const *text_;
};

// A Pascal string (length byte, then the characters); NULL appends nothing.
class DbgFmtPStr : public DbgFmtToDebugStream {
 public:
  explicit DbgFmtPStr(unsigned char const *text) : text_(text) {}
  void ToDebugStream(DebugStream &stream) const override;

 private:
  unsigned char const *text_;
};

// A four-character code in memory order; control bytes show as blanks.
class DbgFmtQuadChar : public DbgFmtToDebugStream {
 public:
  explicit DbgFmtQuadChar(int32_t code) : code_(code) {}
  void ToDebugStream(DebugStream &stream) const override;

 private:
  int32_t code_;
};

// Exactly one '%' conversion ("%%" pairs do not count).
bool VerifySingleFormatSpecifier(char const *format);

// A pool buffer of the "DebugStream_Service": busy word and 2048 characters.
struct DebugStreamSlot {
  int32_t busy;
  char text[2048];
};
constexpr int32_t kDebugStreamSlotCount = 4;
constexpr int32_t kDebugStreamTextSize = 2048;

// A free pool slot, or NULL (service not active, or all busy: counted as a
// failed checkout and the call chain is recorded for the clash file).
DebugStreamSlot *CheckOutDebugStreamBuffer();
// Failed checkouts since the service was made (0 when it does not run).
int32_t DebugStreamFailedCheckouts();

// The debug output every message goes through.
void DebugOutput(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level,
                 uint32_t id, char const *text, int32_t flags);
void DebugOutputCore(char const *text);
// Messages of a level (0-4) that went through DebugOutput in this process.
int32_t DebugOutputCount(int32_t level);
[[noreturn]] void DebugTerminateProcess();

// The host's output hook: receives every message that goes through
// DebugOutput (level, file, line, id, text). While one is installed, level 4
// does not end the process: the host decides. NULL removes it.
using DebugOutputHostHook = void (*)(void *context, int32_t level, char const *file, int32_t line,
                                     uint32_t id, char const *text);
void SetDebugOutputHostHook(DebugOutputHostHook hook, void *context);

// A one-line report: FUNDO_DEBUG_REPORT(kDebugSerious, 0x1234u, "text").
#define FUNDO_DEBUG_REPORT(level, id, text)                      \
  do {                                                           \
    DebugStream fundoDs_(__FILE__, __LINE__, "", (level));       \
    fundoDs_.SetMessageId(id);                                   \
    fundoDs_.Append(text);                                       \
    fundoDs_.Process();                                          \
  } while (0)

FUNDO_API_END

// A report made of parts, each appended as ToDebugStream appends it:
// FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, 0x1234u, "count ", n, " at ", DbgFmtPtr(p)).
#define FUNDO_DEBUG_REPORT_PARTS(level, id, ...) \
  DebugReportAt(__FILE__, __LINE__, "", (level), (id) __VA_OPT__(, ) __VA_ARGS__)

// Text held in a string class goes in as its characters.
template <class Part>
void AppendDebugReportPart(DebugStream &stream, Part const &part) {
  if constexpr (requires { part.c_str(); })
    stream.Append(part.c_str());
  else
    ToDebugStream(stream, part);
}

// The same for a site named by the caller (a relayed report, or a source id).
// Outside the export markers: each library keeps its own copies hidden.
template <class... Parts>
void DebugReportAt(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level, uint32_t id,
                   Parts const &...parts) {
  DebugStream stream(file, line, sourceId, level);
  stream.SetMessageId(id);
  (AppendDebugReportPart(stream, parts), ...);
  stream.Process();
}
